/*
 * Builds the text lines and the percentages shown while a logger is read and a table is converted.
 * Each function works only from its arguments.
 */
#include "logtexts.h"

#include <QStringList>
#include <cmath>

namespace quentry {

QString TotalRecText(int totalRecordCount, int filePointerPos, int lastIndex)
{
    return QStringLiteral("Total: %1, Current: %2, Last Index: %3").arg(totalRecordCount).arg(filePointerPos).arg(lastIndex);
}

QString ResultRecText(int records) { return QStringLiteral("Result: %1 record(s) readed.").arg(records); }

// For example, a last position of 99 with rows delivered gives 100. With no rows delivered it
// gives 0, whatever the position.
int ReadResultRecords(int filePointerPos, int rowsDelivered) { return rowsDelivered > 0 ? filePointerPos + 1 : 0; }

QString ConvertingText() { return QStringLiteral("Converting ..."); }

std::optional<int> ReadGaugePercent(int filePointerPos, int totalRecordCount)
{
    if (totalRecordCount == 0) return std::nullopt;
    // Adds 1 because the position counts from zero: position 0 of 4 gives 25, and position 0 of 8
    // gives 12.5, which rounds to 12.
    return int(std::nearbyint((double(filePointerPos) + 1) / double(totalRecordCount) * 100));
}

double ReadFinishedPercent(int filePointerPos, int totalRecordCount)
{
    if (totalRecordCount == 0) return 0;
    // Unlike the gauge, this adds no 1 and does no rounding: position 1 of 8 gives 12.5.
    return double(filePointerPos) / double(totalRecordCount) * 100;
}

QString DurationText(qint64 seconds)
{
    if (seconds < 0) seconds = -seconds;
    // For example, 93 s gives "1 min 33 s", 3600 gives "1 h" because zero parts are left out, 0
    // gives "0 s", and 90061 gives "1 day 1 h 1 min 1 s".
    const qint64 days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60,
                 secs = seconds % 60;
    QStringList parts;
    if (days > 0) parts << (days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days));
    if (hours > 0) parts << QStringLiteral("%1 h").arg(hours);
    if (minutes > 0) parts << QStringLiteral("%1 min").arg(minutes);
    if (secs > 0 || parts.isEmpty()) parts << QStringLiteral("%1 s").arg(secs);
    return parts.join(QLatin1Char(' '));
}

} // namespace quentry
