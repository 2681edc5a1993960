/*
 * Streams a transmitter's rows for a day period as a CSV download. StreamRows sets the attachment
 * name from DownloadName and registers a chunked provider that httplib calls repeatedly. On its
 * first call the provider opens the period on the answering thread; it sends the header once, then
 * up to kRowsPerChunk rows per call, and ends the stream when Next gives no row.
 */
#include "rowscsv.h"

#include "csvexport.h"
#include "historyperiod.h"
#include "logrecord.h"

#include <QDateTime>
#include <memory>

namespace quentry::web {
namespace {

// Rows per provider call, which bounds the size of one chunk.
constexpr int kRowsPerChunk = 512;

qint64 dayStart(const QDate& d) { return DateTimeToStamp(QDateTime(d, QTime(0, 0), Qt::UTC)); }

} // namespace

std::string DownloadName(const QString& stem, const TDayPeriod& period, const char* extension)
{
    // Stem X with a one-day period gives X_<day>_<day>.csv, with both days in ISO form.
    return QStringLiteral("%1_%2_%3.%4")
        .arg(stem, period.from.toString(Qt::ISODate), period.to.toString(Qt::ISODate), QLatin1String(extension))
        .toStdString();
}

void StreamRows(const THistoryReaders& history, const TDeviceKey& key, const TDayPeriod& period, httplib::Response& res)
{
    struct TState
    {
        std::unique_ptr<THistoryPeriod> rows;
        bool headerSent = false;
    };
    // Shared so the reader and header flag outlive StreamRows and persist between provider calls.
    auto state = std::make_shared<TState>();
    const qint64 from = dayStart(period.from), to = dayStart(period.to.addDays(1)) - 1;
    res.set_header("Content-Disposition", "attachment; filename=\"" + DownloadName(key.text(), period, "csv") + '"');
    res.set_chunked_content_provider(
        "text/csv; charset=iso-8859-1", [&history, key, from, to, state](size_t, httplib::DataSink& sink) {
            // Read on the worker that answers, through its own connection.
            if (!state->rows) {
                QString error;
                THistoryStore* store = history.ForThisThread(error);
                if (!store) return false;
                state->rows = std::make_unique<THistoryPeriod>(*store, key, from, to);
            }
            QByteArray text;
            if (!state->headerSent) {
                text = CsvHeaderLine() + "\r\n";
                state->headerSent = true;
            }
            int n = 0;
            const THART_PAS_LOG_Row* row = nullptr;
            for (; n < kRowsPerChunk && (row = state->rows->Next()); ++n) {
                text += CsvLine(LogRecordFromRow(*row));
                text += "\r\n";
            }
            // Returning false aborts the response part-way.
            if (!state->rows->Error().isEmpty()) return false;
            if (!text.isEmpty() && !sink.write(text.constData(), size_t(text.size()))) return false;
            // A null row means the period is exhausted; a full chunk leaves row non-null, and the
            // provider is called again.
            if (!row) sink.done();
            return true;
        });
}

} // namespace quentry::web
