#include "stampplacing.h"

#include "imagerow.h"
#include "readgaps.h"
#include "wire/date3.h"

namespace quentry {
namespace {

// What an older program made of a stamp with the months of the year 2000, which the
// rows written from May 2021 to April 2022 carry.
qint64 invalidStamp() { return DateTimeToStamp(QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC)); }

// The last month before the month byte first wrapped.
bool beforeTheWrap(qint64 stamp)
{
    const QDate d = StampToDateTime(stamp).date();
    return d.year() == 2021 && d.month() == 4;
}

} // namespace

TStampReference RecordedReference(const TVisitRecord& visit)
{
    return visit.reference.value_or(ReadReference(visit.clock, visit.started));
}

qint64 PlaceStampAnew(qint64 stamp, TDateTime reference)
{
    return StampOf(PlaceAnew(fromQDateTime(StampToDateTime(stamp)), reference));
}

bool PlaceRowAnew(THistoryRow& row, TDateTime reference)
{
    const qint64 stamp = PlaceStampAnew(row.stamp, reference);
    if (stamp == row.stamp || row.image.size() != kImageRowSize) return false;
    row.stamp = stamp;
    SetImageRowTime(reinterpret_cast<quint8*>(row.image.data()), fromQDateTime(StampToDateTime(stamp)));
    row.digest = THistoryRow::DigestOf(row.image);
    return true;
}

bool PlaceGapAnew(TGapRecord& gap, TDateTime reference)
{
    const TGapRecord was = gap;
    if (gap.after) gap.after = PlaceStampAnew(*gap.after, reference);
    if (gap.before) gap.before = PlaceStampAnew(*gap.before, reference);
    return !(gap == was);
}

TStepFate PlaceStepAnew(TClockStep& step, TDateTime reference, std::optional<quint8> beforeEvent)
{
    if (step.setByCollector || !step.beforeStamp) return TStepFate::Kept;
    // Rows an older program read across the wrap: the later ones carry no valid date, and
    // the step between was the byte wrapping, not the clock.
    if (*step.beforeStamp == invalidStamp() && beforeTheWrap(step.afterStamp)) return TStepFate::NoStep;
    const qint64 after = PlaceStampAnew(step.afterStamp, reference);
    const qint64 before = PlaceStampAnew(*step.beforeStamp, reference);
    if (after == step.afterStamp && before == *step.beforeStamp) return TStepFate::Kept;
    // A row that set the clock is a step whichever way it went; where that is not known
    // the step stays.
    if (beforeEvent && !ShowsClockStep(after, before, *beforeEvent)) return TStepFate::NoStep;
    step.afterStamp = after;
    step.beforeStamp = before;
    step.stepSeconds = before - after;
    return TStepFate::Moved;
}

} // namespace quentry
