/*
 * Finds images whose rows were dated in the wrong era and moves their rows. DatedEarly compares
 * the newest row that Date3Of accepts with the file's own time. PlaceRowsAnew runs every row's
 * time through PlaceAnew at one read time, which ParseReadAt takes from the user's text.
 */
#include "imagedates.h"

#include "wire/date3.h"

namespace quentry {

std::optional<QDateTime> DatedEarly(const TLogStore& store, const QDateTime& fileTime)
{
    std::optional<TDateTime> newest;
    for (int i = 0; i < store.LogCount(); ++i)
        if (Date3Of(store.Row(i).datetime) && (!newest || store.Row(i).datetime > *newest))
            newest = store.Row(i).datetime;
    if (!newest) return std::nullopt;
    const QDateTime t = toQDateTime(*newest);
    // For example, a file written 21 years after its newest row gives back that row's time. One
    // written exactly 20 years after gives back nothing, since >= counts that as in range.
    if (!fileTime.isValid() || t.addYears(kDatedEarlyYears) >= fileTime) return std::nullopt;
    return t;
}

int PlaceRowsAnew(TLogStore& store, TDateTime readAt)
{
    int moved = 0;
    for (int i = 0; i < store.LogCount(); ++i) {
        THART_PAS_LOG_Row& row = store.Row(i);
        const TDateTime placed = PlaceAnew(row.datetime, readAt);
        // Only rows whose time PlaceAnew actually changes are counted as moved.
        if (placed == row.datetime) continue;
        row.datetime = placed;
        ++moved;
    }
    return moved;
}

std::optional<TDateTime> ParseReadAt(const QString& text)
{
    const QString t = text.trimmed();
    const QDate day = QDate::fromString(t, Qt::ISODate);
    // A bare date is tried first, so it stands for 23:59 on that day.
    if (day.isValid()) return fromQDateTime(QDateTime(day, QTime(23, 59)));
    const QDateTime at = QDateTime::fromString(t, Qt::ISODate);
    if (!at.isValid()) return std::nullopt;
    // The value is rebuilt from the date and time alone, so any offset in the text is dropped and
    // the wall-clock reading is kept.
    return fromQDateTime(QDateTime(at.date(), at.time()));
}

} // namespace quentry
