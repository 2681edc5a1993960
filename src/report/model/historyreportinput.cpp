/*
 * Gathers what a service report of a site-history period needs from the history store.
 * ReportInputFromHistory counts the period's rows first and turns down an empty or oversized
 * period before reading anything. It then finds the latest visit that is not an import and the
 * period's recorded gaps, and only then reads the rows, reporting progress after each page and
 * honoring a stop. Visits and gaps are read in pages of kPage until a short page ends the walk.
 * Any failure leaves ok false with a reason in error and no rows kept.
 */
#include "historyreportinput.h"

#include "historyperiod.h"
#include "historytexts.h"
#include "visitlink.h"

#include <cmath>

namespace quentry {
namespace {

constexpr int kPage = 500; // visits and gaps asked for at a time

TDateTime stampDays(qint64 stamp)
{
    // Seconds become days as a fraction: 129600 s gives 1.5.
    return double(stamp) / 86400.0;
}

// The newest visit that read the transmitter (an import knows no link and no clock).
bool latestRead(THistoryStore& store, const TDeviceKey& key, std::optional<TVisitRecord>& out)
{
    std::vector<TVisitRecord> page;
    for (int offset = 0;; offset += kPage) {
        if (!store.Visits(key, offset, kPage, page)) return false;
        for (const TVisitRecord& v : page)
            if (v.kind != TVisitKind::Import) out = v;
        // A short page ends the walk; a last page of exactly kPage costs one more call that comes
        // back empty.
        if (int(page.size()) < kPage) return true;
    }
}

void describeVisit(const TVisitRecord& v, TReportVisit& visit)
{
    VisitLinkTexts(v, visit.protocol, visit.adapter);
    if (!v.clock) return;
    TReportClockCheck c;
    c.pc = v.clock->pcTime.toLocalTime();
    // The offset is kept to a tenth; a clock read to the minute stays that coarse.
    c.transmitter = c.pc.addMSecs(qint64(std::llround(v.clock->offsetSeconds * 1000.0)));
    // A resolution of 1 s or less is shown as the tenth the offset is kept to; coarser ones stand
    // as read.
    c.resolutionSeconds = v.clock->resolutionSeconds > 1 ? double(v.clock->resolutionSeconds) : 0.1;
    c.driftSecondsPerDay = v.driftSecondsPerDay;
    visit.clock = c;
}

} // namespace

void VisitLinkTexts(const TVisitRecord& v, QString& protocol, QString& adapter)
{
    protocol.clear();
    adapter.clear();
    const std::optional<TProtokoll> p = ProtocolFromToken(v.protocol);
    if (p) protocol = ProtocolText(*p);
    // When the protocol token is not known, the adapter text is made as for HART.
    if (const auto a = VisitAdapterOf(v.adapter)) adapter = AdapterText(AdapterTypeOf(*a), IrDATypeOf(*a), p.value_or(prt_HART));
    // The link is appended only to an adapter text, never shown on its own.
    if (const QString link = VisitLinkOf(v.adapter); !link.isEmpty() && !adapter.isEmpty()) adapter += QStringLiteral(" via ") + link;
}

bool ReportGapsOfPeriod(THistoryStore& store, const TDeviceKey& key, qint64 from, qint64 to,
                        std::vector<TReportGap>& out)
{
    out.clear();
    std::vector<TGapRecord> page;
    for (int offset = 0;; offset += kPage) {
        if (!store.Gaps(key, offset, kPage, page)) return false;
        for (const TGapRecord& g : page) {
            // The hole lies between its two rows: one that ends where the period begins is
            // before it, one that starts where it ends after it.
            if (g.after && *g.after >= to) continue;
            if (g.before && *g.before <= from) continue;
            TReportGap r;
            r.fromIndex = g.fromIndex;
            r.toIndex = g.toIndex;
            // An end that is not known stays 0.0 in the report gap, and it also passed the test on
            // that side above.
            r.from = g.after ? stampDays(*g.after) : 0.0;
            r.to = g.before ? stampDays(*g.before) : 0.0;
            r.rows = g.rows();
            r.cause = GapCauseText(g.cause);
            out.push_back(r);
        }
        if (int(page.size()) < kPage) return true;
    }
}

THistoryReportInput ReportInputFromHistory(THistoryStore& store, const TDeviceKey& key, qint64 from,
                                           qint64 to, const THistoryReportOptions& options)
{
    THistoryReportInput in;
    THistoryPeriod period(store, key, from, to);
    qint64 count = 0;
    // Counting before reading means an oversized period is turned down without loading its rows.
    if (!period.Count(count)) {
        in.error = period.Error();
        return in;
    }
    if (count == 0) {
        in.error = QStringLiteral("the record of %1 holds no row in that period").arg(key.text());
        return in;
    }
    if (count > options.maxRows) {
        in.error =
            QStringLiteral(
                "the period holds %1 rows, and a service report takes at most %2: choose a shorter period")
                .arg(GroupedNumber(count), GroupedNumber(options.maxRows));
        return in;
    }

    std::optional<TVisitRecord> read;
    std::vector<TReportGap> gaps;
    if (!latestRead(store, key, read) || !ReportGapsOfPeriod(store, key, from, to, gaps)) {
        in.error = store.LastError();
        return in;
    }
    in.visit.identity = TReportIdentity{key.manufacturer, key.deviceType, key.deviceId, std::nullopt};
    in.visit.notRecorded = QStringLiteral("not recorded in the site history");
    if (read) describeVisit(*read, in.visit);
    in.visit.source = QStringLiteral("site history, exported %1")
                          .arg(options.exported.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    in.visit.gaps = std::move(gaps);

    // Every row that passes its check; one that fails is left out (the store names it).
    in.rows.reserve(size_t(count));
    // read counts the rows handed back, and progress is called after every kPageRows of them; qMin
    // keeps the figure reported no higher than the count.
    for (qint64 read = 1; const THART_PAS_LOG_Row* row = period.Next(); ++read) {
        in.rows.push_back(*row);
        const bool pageDone = read % THistoryPeriod::kPageRows == 0;
        if (pageDone && options.progress && !options.progress(qMin(read, count), count)) {
            in.error = QStringLiteral("stopped");
            in.rows.clear();
            return in;
        }
    }
    // A store error midway, or a period in which no row passed its check, throws away what was
    // read.
    if (!period.Error().isEmpty() || in.rows.empty()) {
        in.error = period.Error().isEmpty() ? QStringLiteral("no row of that period passes its check") : period.Error();
        in.rows.clear();
        return in;
    }
    // A closing call reports count of count, so the caller sees the end even when the count is not
    // a multiple of kPageRows.
    if (options.progress && !options.progress(count, count)) {
        in.error = QStringLiteral("stopped");
        in.rows.clear();
        return in;
    }
    in.ok = true;
    return in;
}

} // namespace quentry
