#pragma once
// What the site history holds about a transmitter: its key, its visits and the holes in
// its record, as plain values that every store backend and every caller shares.
#include "operationrecords.h"
#include "pasrecords.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace quentry {

// The transmitter a record belongs to, by the identity detection shows: manufacturer id,
// device type id and device id, written in decimal as "M-T-D" (for example "96-81-74565").
struct TDeviceKey
{
    quint8 manufacturer = 0;
    quint8 deviceType = 0;
    quint32 deviceId = 0; // 24 bits

    QString text() const;
    // "M-T-D" with decimal numbers in range; empty for anything else.
    static std::optional<TDeviceKey> Parse(const QString& text);
    static TDeviceKey FromIdentity(const THART_PAS_UniqueID& id);
    auto operator<=>(const TDeviceKey&) const = default;
};

// Why the record lacks a span of rows.
enum class TGapCause {
    Missing,     // the logger has no row with those indexes (it skipped them)
    Unreadable,  // rows the logger has never came back readable
    Overwritten, // the ring went round before anyone read them
    Cleared,     // the logger was cleared before anyone read them
};
constexpr int kGapCauses = 4;
QString GapCauseToken(TGapCause c); // "missing", "unreadable", "overwritten", "cleared"
// "missing from the logger", "unreadable", "overwritten before it was read", "cleared before it was read"
QString GapCauseText(TGapCause c);
std::optional<TGapCause> GapCauseFromToken(const QString& token);

// A read of everything the logger holds, a read of what is new, or an image joined in.
enum class TVisitKind { All, New, Import };
QString VisitKindToken(TVisitKind k); // "all", "new", "import"
std::optional<TVisitKind> VisitKindFromToken(const QString& token);

// How the read of a visit ended; Unfinished while it runs, and for good when the program
// died under it.
enum class TVisitEnd { Unfinished, Completed, Stopped, CutShort, Interrupted };
QString VisitEndToken(TVisitEnd e); // "unfinished", "completed", "stopped", "cut short", "interrupted"
std::optional<TVisitEnd> VisitEndFromToken(const QString& token);

// The transmitter's clock against this PC's at one detection.
struct TClockReading
{
    double offsetSeconds = 0;  // transmitter minus PC, to a tenth
    int resolutionSeconds = 1; // 1 when the clock was read to the second, 60 to the minute
    QDateTime pcTime;          // UTC, the middle of the request that read it
};

// Seconds since 1899-12-30 00:00 of a row's time stamp (the transmitter's own time, no
// time zone): the key rows are ordered and selected by.
qint64 RowStamp(const THART_PAS_LOG_Row& row);
qint64 StampOf(TDateTime time);
QDateTime StampToDateTime(qint64 stamp); // Qt::UTC, standing for the transmitter's time
qint64 DateTimeToStamp(const QDateTime& t);

// What the time stamps of a visit's rows were placed against (wire/date3.h), recorded with
// the visit so that they can be placed anew: the transmitter's clock read at the visit,
// this computer's clock when the transmitter's did not read, or the day an image's rows
// were read as the engineer stated it. An image joined with its dates as stored has none.
enum class TReferenceSource { Transmitter, Computer, Stated };
QString ReferenceSourceToken(TReferenceSource s); // "transmitter", "computer", "stated"
std::optional<TReferenceSource> ReferenceSourceFromToken(const QString& token);

struct TStampReference
{
    qint64 stamp = 0; // the transmitter's time, counted as row stamps are
    TReferenceSource source = TReferenceSource::Computer;
    TDateTime time() const;
    bool operator==(const TStampReference&) const = default;
};
// The reference of a read that starts at `nowUtc`: the transmitter's clock then, as the
// clock reading's offset says, or this computer's local time when there is none.
TStampReference ReadReference(const std::optional<TClockReading>& clock, const QDateTime& nowUtc);

// A row read out of the history that fails its check (its bytes no longer give its
// digest): left out of what the call returned.
struct TDamagedRow
{
    TDeviceKey device;
    qint64 stamp = 0;
    quint16 index = 0;
    // Rows stored together after a break in their bytes, from `stamp` on: not even their
    // stamps and indexes read (0: the one row named).
    int unread = 0;
    int count() const { return unread > 0 ? unread : 1; }
    auto operator<=>(const TDamagedRow&) const = default;
};
// The rows a list of damage stands for.
inline qint64 DamagedRowCount(const std::vector<TDamagedRow>& rows)
{
    qint64 n = 0;
    for (const TDamagedRow& r : rows) n += r.count();
    return n;
}

struct TVisitRecord
{
    qint64 id = 0;
    QDateTime started; // UTC
    QString protocol;  // "hart", "fast", "file"
    QString adapter;   // "none", "usb", ...; an import: the file name
    TVisitKind kind = TVisitKind::All;
    int rowsAdded = 0, rowsKnown = 0, rowsMissing = 0, rowsConflicting = 0;
    TVisitEnd ended = TVisitEnd::Unfinished;
    QString programVersion;
    std::optional<TClockReading> clock;
    std::optional<double> driftSecondsPerDay;
    std::optional<int> joinedIndex; // the row a revisit proved it joins at
    QString note;
    QString uid; // the visit's own name, the same in every history it is copied into
    // The engineer joined rows that the record could not prove to be this transmitter's.
    bool joinedAnyway = false;
    std::optional<TStampReference> reference;
    // The logger's ring as its layout showed it at this visit (pages times rows a page).
    std::optional<int> ringRows;
};

struct TGapRecord
{
    quint16 fromIndex = 0, toIndex = 0;   // inclusive, on the 16-bit index circle
    std::optional<qint64> after, before;  // stamps of the rows on either side, when known
    TGapCause cause = TGapCause::Missing;
    int rows() const { return int(quint16(toIndex - fromIndex)) + 1; }
    bool operator==(const TGapRecord&) const = default;
};

struct TTransmitterSummary
{
    TDeviceKey device;
    qint64 rows = 0;
    std::optional<qint64> first, last; // stamps of the oldest and newest row
    int visits = 0;
    QDateTime firstVisit; // UTC; invalid without visits
    int gaps = 0;
    qint64 gapRows[kGapCauses] = {}; // by TGapCause
};

// A row of the record: the decoded row and the keys it is held under. `seq` is its place
// in the order the logger wrote it (see THistoryRow).
struct TStoredRow
{
    qint64 stamp = 0;
    quint16 index = 0;
    qint64 digest = 0;
    qint64 seq = 0;
    THART_PAS_LOG_Row row;
};

// Where the stamps of two rows the logger wrote one after the other do not follow the time
// between them: the clock was set (back, or by a command that left its mark in the rows),
// or a collector set it. A reader of an export learns from it why stamps repeat or skip.
struct TClockStep
{
    quint16 afterIndex = 0;
    qint64 afterStamp = 0;
    std::optional<quint16> beforeIndex; // none: the clock was set after the newest row
    std::optional<qint64> beforeStamp;
    qint64 stepSeconds = 0;             // the later stamp less the earlier one, or the setting
    bool setByCollector = false;        // set by this program at a contact, not seen in rows
    bool operator==(const TClockStep&) const = default;
};

// A clearing of the logger this program did (recorded before it asked the transmitter) or
// one a read found. `afterIndex`..: the record's newest written row when it was cleared, so
// that a later read knows the fresh logger it finds follows this clearing.
enum class TClearingState { Asked, Done, Failed, Found };
QString ClearingStateToken(TClearingState s); // "asked", "done", "failed", "found"
std::optional<TClearingState> ClearingStateFromToken(const QString& token);

struct TClearing
{
    QString uid;
    QDateTime cleared;                // UTC, on this PC; invalid when found by a read
    TClearingState state = TClearingState::Asked;
    std::optional<quint16> atIndex;   // the index of the logger's newest row when it was cleared
    std::optional<qint64> atStamp;
    std::optional<TStoredRow> after;  // the record's newest written row then (stamp, index, digest)
    QString programVersion;
};

// Whether the record holds a row, one beside it (same stamp and index, other content), or
// neither; with its place in the write order when held.
struct TRowMatch
{
    enum class TKind : quint8 { Absent, Held, Other } kind = TKind::Absent;
    qint64 seq = 0;
};

} // namespace quentry
