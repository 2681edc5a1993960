#pragma once
// TLoggerProbe: looks at a few rows of the transmitter's logger before a read, by their
// position from the oldest row, over either protocol: its fill state (rows held, whether
// the ring went round), a row at a position, and where a read that starts at a position
// begins. What it reads is kept for the read that follows, so that no page or record is
// asked for twice.
#include "deviceaccess.h"
#include "loggerengine.h"

#include <functional>

namespace quentry {

class TLoggerProbe
{
public:
    // Reads a row that fails its check this often before giving up on it.
    static constexpr int kRereads = 3;

    // `known`: what an earlier look at the same logger read (taken while its layout holds).
    TLoggerProbe(TDeviceAccess& access, TTXRXInfo addressing, std::function<bool()> stopAsked, TKnownLogger known = {});
    ~TLoggerProbe();

    // Opens the logger and reads its fill state; false with the reason (the logger is
    // closed again).
    bool Open(QString& why);
    void Close();

    int Rows() const { return FRows; }
    std::optional<bool> Wrapped() const { return FWrapped; }
    // The ring its layout shows (pages times rows a page); none when the layout did not read.
    std::optional<int> Ring() const { return FRing; }
    // The row at a position (0: the oldest); false when it did not read whole.
    bool RowAt(int position, THART_PAS_LOG_Row& row);
    // Where a read that starts with the row at `position` begins.
    TReadStart StartAt(int position) const;
    // What the read may take without asking again.
    const TKnownLogger& Known() const { return FKnown; }

private:
    bool openPages(QString& why);
    bool openRecords(QString& why);
    bool pageRowAt(int position, THART_PAS_LOG_Row& row);
    bool recordAt(int position, THART_PAS_LOG_Row& row);

    TDeviceAccess& FAccess;
    TTXRXInfo FAddressing;
    std::function<bool()> FStopAsked;
    bool FPages = false;
    bool FOpen = false;
    int FRows = 0;
    std::optional<bool> FWrapped;
    std::optional<int> FRing;
    // Page mode: the ring's layout.
    int FPageCount = 0, FPerPage = 0, FCapacity = 0, FOldestSlot = 0;
    TKnownLogger FKnown;
};

} // namespace quentry
