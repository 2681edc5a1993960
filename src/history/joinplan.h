#pragma once
// How the rows of a read stand against a transmitter's record, decided before the first
// row is added: from the record's newest written row, the logger's fill state and a few
// rows of the logger looked at beforehand. One verdict per logger state, whichever
// protocol read it; the only difference a protocol makes is whether it proves who the
// transmitter is (HART detection does, FAST does not).
#include "historytypes.h"
#include "historyrow.h"

#include <vector>

namespace quentry {

// A row of the logger looked at before the read, by its position from the oldest row.
struct TProbedRow
{
    int position = 0;
    THistoryRow row;
    TRowMatch match;
};

// What is known of the logger before it is read.
struct TLoggerView
{
    int rows = 0;                  // rows it holds readable
    std::optional<bool> wrapped;   // its ring went round since it was cleared (none: not told, as by an image)
    std::vector<TProbedRow> probes; // the rows looked at, the oldest (position 0) among them when needed
    std::optional<int> headAt;      // where the record's newest written row was found, whole
    bool image = false;             // rows without their logger: no place to look for a row at
};

// Where the first row of the read goes in the write order: by a row of the read with a
// known place, and how many rows the read can span (to tell a row before it from one after).
struct TSeqAnchor
{
    quint16 index = 0;
    qint64 seq = 0;
    int span = 0;
    // The place of a row of the read with that index.
    qint64 placeOf(quint16 rowIndex) const;
};

struct TJoinPlan
{
    enum class TVerdict : quint8 {
        FirstVisit, // the record holds nothing yet
        Empty,      // the logger holds nothing
        Join,       // the newest written row is where the logger should hold it
        Merge,      // not found there, but the logger holds rows of the record
        Overrun,    // the ring went round past the newest written row
        NewStretch, // the logger was cleared since the newest written row
        Older,      // rows written before the record's newest (an image of the past)
        Refuse,     // nothing shows these rows are the record's: they are not added
    };
    TVerdict verdict = TVerdict::FirstVisit;
    std::optional<TSeqAnchor> anchor;     // none: placed as a record's first rows
    std::vector<TGapRecord> leadingGaps;  // between the record and the read
    QString note;                         // what happened, in the engineer's words
    bool clearingFound = false;           // the read found a clearing the record did not know of
    bool joinedAnyway = false;            // added because the engineer said so
};

struct TJoinFacts
{
    std::optional<TStoredRow> head;      // the record's newest written row
    std::optional<TClearing> clearing;   // a clearing recorded since the newest written row
    bool provesIdentity = false;         // the protocol named the transmitter (HART)
    bool joinAnyway = false;             // the engineer says these rows are the record's
    QString device;                      // the transmitter's key, as messages name it
};

TJoinPlan DecideJoin(const TJoinFacts& facts, const TLoggerView& logger);

// The clearing a read may follow: the latest one recorded (and not failed) when the
// record's newest written row was `head`.
std::optional<TClearing> PendingClearing(const std::vector<TClearing>& clearings, const std::optional<TStoredRow>& head);

// "the logger holds none of the rows of KEY's record: it was cleared by something else, or it is another transmitter"
QString NotThisRecordText(const QString& device);

} // namespace quentry
