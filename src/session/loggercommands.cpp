/*
 * Clears the transmitter's logger in three steps shown as progress: open, clear, close.
 * ClearLoggerOfRecord wraps that in the site history. It first notes the clearing as Asked,
 * together with the record's newest row and the logger's newest index, then clears, and finally
 * sets the clearing to Done or Failed.
 */
#include "loggercommands.h"

#include "loggerengine.h"
#include "loggerprobe.h"

#include <QUuid>

namespace quentry {

QString ClearLoggerQuestion() { return QStringLiteral("Are You sure to delete all records from the Device?"); }

bool ClearLogger(TDeviceAccess& access, const TLOGGEREngine& reader)
{
    // Nothing is sent while a read holds the logger.
    if (reader.Active()) return false;
    TProgressOptions o;
    o.caption = QStringLiteral("Clearing Logger");
    o.maximum = 3;
    auto progress = access.feedback().showProgress(o);
    progress->setPosition(1);
    progress->setText(QStringLiteral("Opening Logger ... "));
    TTXRXInfo d = access.addressing();
    THART_PAS_LOG_OpenClose open;
    open.mode = 1;
    const bool opened = access.device().Log_OpenClose(d, open) == FRERR_OK;
    if (opened) {
        progress->setPosition(2);
        progress->setText(QStringLiteral("Performing Clear."));
        THART_PAS_LOG_RdStatus status;
        if (access.device().Log_Clr(d, status) != FRERR_OK) return false;
    }
    progress->setPosition(3);
    progress->setText(QStringLiteral("Closing Logger ..."));
    THART_PAS_LOG_OpenClose close;
    close.mode = 0;
    // The close is sent even when the open failed, and its result is not checked.
    access.device().Log_OpenClose(d, close);
    // A logger that could not be opened was not cleared: no success to report.
    return opened;
}

TRecordedClear ClearLoggerOfRecord(TDeviceAccess& access, const TLOGGEREngine& reader, THistoryStore& history,
                                   const TDeviceKey& key, const QString& programVersion)
{
    TRecordedClear r;
    if (reader.Active()) return r;
    TClearing c;
    c.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.cleared = QDateTime::currentDateTimeUtc();
    c.state = TClearingState::Asked;
    c.programVersion = programVersion;
    TStoredRow head;
    // A false Head with no error means the record holds no row yet, so after stays empty; with an
    // error, the clearing is not attempted.
    if (history.Head(key, head)) c.after = head;
    else if (!history.LastError().isEmpty()) return r.error = history.LastError(), r;
    {
        // The index the logger is at: the rows after the record's newest go with the clearing.
        TLoggerProbe probe(access, access.addressing(), [] { return false; });
        // The probe lives in its own block, so its destructor closes the logger before ClearLogger
        // opens it again, and it is never asked to stop. When the logger is empty or its newest
        // row does not read, atIndex and atStamp stay unset.
        QString why;
        THART_PAS_LOG_Row newest;
        if (probe.Open(why) && probe.Rows() > 0 && probe.RowAt(probe.Rows() - 1, newest)) {
            const THistoryRow h = THistoryRow::From(newest);
            c.atIndex = h.index;
            c.atStamp = h.stamp;
        }
    }
    // The history must hold the clearing before anything is erased on the device.
    if (!history.RecordClearing(key, c)) {
        r.error = QStringLiteral("the site history did not take the clearing, so the logger was not cleared: ") +
                  history.LastError();
        return r;
    }
    r.cleared = ClearLogger(access, reader);
    // A failure to store the final state leaves cleared as it is and only adds the error.
    if (!history.SetClearingState(c.uid, r.cleared ? TClearingState::Done : TClearingState::Failed))
        r.error = QStringLiteral("the site history did not take how the clearing went: ") + history.LastError();
    return r;
}

} // namespace quentry
