/*
 * Checks a configuration against the ranges the virtual transmitter can serve, and derives its
 * clock and the minute of its newest row. validate returns the text of the first rule that fails,
 * or an empty string when all hold. The checks on row timing apply only to generated rows; preset
 * rows are checked only against the ring's size.
 */
#include "emulatorconfig.h"

#include "loggercontent.h"

namespace quentry::emulator {

QString TEmulatorConfig::validate() const
{
    if (pollingAddress > 15) return QStringLiteral("the polling address must be 0..15");
    if (deviceId > 0xFFFFFF) return QStringLiteral("the device id has 24 bits");
    if (replyPreambles < 2 || replyPreambles > 20) return QStringLiteral("reply preambles must be 2..20");
    if (pages < 1 || pages > kMaxPages) return QStringLiteral("pages must be 1..%1").arg(kMaxPages);
    // Generated rows must fit the stamp range, either forward from startMinute or backward from
    // the newest row's minute.
    if (presetRows.empty()) {
        if (rows < 0 || rows > capacity())
            return QStringLiteral("rows must be 0..%1 for %2 pages").arg(capacity()).arg(pages);
        if (wrapped && rows < 1) return QStringLiteral("a wrapped ring needs at least one row after the turn");
        if (startMinute && endMinute) return QStringLiteral("a logger starts or ends at a given moment, not both");
        // written() counts the extra turn: with pages 2, rows 5 and wrapped set, it is 5 + 12 =
        // 17, and 17 rows from the start must end by LastStampMinute.
        if (startMinute && (*startMinute < 0 || *startMinute + StoryMinutes(written()) > LastStampMinute()))
            return QStringLiteral("%1 rows from that start would run past 2099, the last year the virtual "
                                  "transmitter writes")
                .arg(written());
        // The newest minute must also leave room for all written rows before it, so the first row
        // does not fall before minute 0.
        if (!startMinute && (newestRowMinute() > LastStampMinute() || newestRowMinute() < StoryMinutes(written())))
            return QStringLiteral("%1 rows ending then would not fit between 2001 and 2099").arg(written());
    } else if (int(presetRows.size()) > capacity()) {
        return QStringLiteral("more preset rows than the ring holds");
    } else if (wrapped && int(presetRows.size()) <= (pages - 1) * 6) {
        // A ring that has gone round holds all its pages but the part of the newest one not yet written.
        return QStringLiteral("a wrapped ring holds more than %1 preset rows").arg((pages - 1) * 6);
    }
    if (turnaroundMs < 0 || turnaroundMs > 10000) return QStringLiteral("turnaround must be 0..10000 ms");
    if (chunkBytes < 0 || chunkBytes > 4096) return QStringLiteral("chunk size must be 0..4096 bytes");
    if (chunkGapMs < 0 || chunkGapMs > kMaxChunkGapMs)
        return QStringLiteral("chunk gap must be 0..%1 ms").arg(kMaxChunkGapMs);
    if (segmentBytes < 0 || segmentBytes > 4096) return QStringLiteral("segment size must be 0..4096 bytes");
    if (segmentGapMs < 0 || segmentGapMs > kMaxSegmentGapMs)
        return QStringLiteral("segment gap must be 0..%1 ms").arg(kMaxSegmentGapMs);
    return {};
}

// A negative clockOffsetSeconds moves the clock back.
QDateTime TEmulatorConfig::clockNow() const { return QDateTime::currentDateTime().addSecs(clockOffsetSeconds); }

// When endMinute is unset, the result follows the current clock, so it changes from one call to
// the next.
qint64 TEmulatorConfig::newestRowMinute() const { return endMinute.value_or(MinuteOf(clockNow())); }

} // namespace quentry::emulator
