// The record stays true through what happens on site: one table of field events (a clock
// set back or forward, a logger cleared by this program or by something else, another
// transmitter's logger under the named key, the index wrapping after 65535, HART and FAST
// visits of one transmitter), each a run of visits against the virtual transmitter, on
// every history backend. Afterwards the record holds every row once in the order the
// logger wrote it, every hole with its cause and every clock step, and each visit brought
// across the line exactly the rows it should.
#include "historybackend.h"
#include "loggercommands.h"
#include "loggerrow.h"
#include "revisitread.h"
#include "sessionrig.h"
#include "waiting.h"

#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::emulator;
using namespace quentry::test;

namespace {

// Every visit is recorded under this key, and expectRecord reads the record back by it.
const TDeviceKey kKey{0x60, 0x51, 0x012345};
// Event codes written into the logger rows: kClear opens a Fresh logger, kClockSet marks a clock
// command.
constexpr quint8 kScheduled = 7, kClear = 1, kClockSet = 23;

// One write of the logger: its index, its stamp in minutes from 2020-01-01 00:00, a
// content variant (another transmitter's rows differ in it), its event.
struct TWrite
{
    // minute counts from 2020-01-01 00:00 UTC; variant is added to PV, which is how expectRecord
    // tells one transmitter's rows from another's.
    int index = 0, minute = 0, variant = 0;
    quint8 event = kScheduled;
};
using TWrites = std::vector<TWrite>;

// Writes from..to (indexes wrap after 65535), five minutes apart from `minute`.
TWrites Run(int from, int to, int minute, int variant = 0)
{
    TWrites w;
    // The index wraps with i % 65536 while the minute keeps counting, so Run(65533, 65537, 1000)
    // gives indexes 65533, 65534, 65535, 0, 1 at minutes 1000 to 1020.
    for (int i = from; i <= to; ++i) w.push_back({i % 65536, minute + (i - from) * 5, variant, kScheduled});
    return w;
}
TWrites operator+(TWrites a, const TWrites& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A logger cleared at `minute`: its clear row and `more` rows after it.
TWrites Fresh(int minute, int more) { return TWrites{{0, minute, 0, kClear}} + Run(1, more, minute + 5); }

TLogRowBytes rowBytes(const TWrite& w)
{
    // The stamp is built in UTC, so no local zone or daylight change moves a row's minute.
    const QDateTime t = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(w.minute) * 60);
    TLogRowValues v;
    v.year = t.date().year();
    v.month = t.date().month();
    v.day = t.date().day();
    v.hour = t.time().hour();
    v.minute = t.time().minute();
    v.index = quint16(w.index);
    v.event = w.event;
    // Only PV differs between variants; level, temperature and status are the same in every row.
    v.pv = 10.0f + float(w.variant);
    v.level = 0.25f;
    v.temperatureTenths = 200;
    v.status = 1 << 14;
    return EncodeRecordRow(v);
}

enum class TAct { Read, ReadNew, Clear };

// One visit of the table: what the logger holds and what the read must report; each builder
// returns a changed copy, so table entries chain.
struct TVisit
{
    TAct act = TAct::Read;
    TProtokoll protocol = prt_HART;
    TWrites logger;          // what it holds, oldest first
    bool wrapped = false;    // its ring went round
    bool joinAnyway = false;
    // rowsRead counts rows that crossed the line, added those joined to the record.
    int rowsRead = 0, added = 0;
    bool refused = false;
    QString says;            // in the result line

    TVisit Wrapped() const { TVisit v = *this; v.wrapped = true; return v; }
    TVisit Anyway() const { TVisit v = *this; v.joinAnyway = true; return v; }
    TVisit Crossing(int read, int add) const { TVisit v = *this; v.rowsRead = read; v.added = add; return v; }
    // A refused visit still reads its rows but adds none.
    TVisit Refused(int read) const { TVisit v = Crossing(read, 0); v.refused = true; return v; }
    TVisit Says(const char* text) const { TVisit v = *this; v.says = QString::fromUtf8(text); return v; }
};
TVisit Visit(TAct act, TProtokoll p, TWrites w)
{
    TVisit v;
    v.act = act;
    v.protocol = p;
    v.logger = std::move(w);
    return v;
}
TVisit All(TProtokoll p, TWrites w) { return Visit(TAct::Read, p, std::move(w)); }
TVisit New(TProtokoll p, TWrites w) { return Visit(TAct::ReadNew, p, std::move(w)); }
// The engineer clears the logger, as it holds w, with this program.
TVisit Clear(TProtokoll p, TWrites w) { return Visit(TAct::Clear, p, std::move(w)); }

// Index and variant of a held row; the record must match the case's list in order.
struct THeld
{
    int index, variant;
    bool operator==(const THeld&) const = default;
};
std::vector<THeld> Held(const TWrites& w)
{
    std::vector<THeld> h;
    for (const TWrite& x : w) h.push_back({x.index, x.variant});
    return h;
}
struct TGap
{
    int from, to;
    TGapCause cause;
    bool operator==(const TGap&) const = default;
};
// A clock step between two indexes with its size in seconds; before is -1 when the store gives
// none.
struct TStep
{
    int after, before;
    qint64 seconds;
    bool operator==(const TStep&) const = default;
};

struct TCase
{
    const char* what;
    std::vector<TVisit> visits;
    std::vector<THeld> held; // in the order the logger wrote them
    std::vector<TGap> gaps;
    std::vector<TStep> steps;
};

// F is MODE3, which visit() reports as "fast".
constexpr TProtokoll H = prt_HART, F = prt_MODE3;
const TGapCause Overwritten = TGapCause::Overwritten, Cleared = TGapCause::Cleared;

// The table of field events, built once and shared by every backend instance.
const std::vector<TCase>& Cases()
{
    // Step sizes are the new stamp minus the last before it: in the first case index 9 sits at
    // minute 1045 and index 10 at 1005, a step of -40 min; in the wrap case index 1 sits at 1020
    // and index 2 at 990. A revisit reads the row it joins at again, so reading 9 to 15 crosses 7
    // rows and adds 6. A clear by this program records rows never read as a cleared hole, here 10
    // to 12.
    static const std::vector<TCase> cases = {
        {"clock set back by less than the record spans: each revisit joins at the newest row written, not at the "
         "newest stamp",
         {All(H, Run(0, 9, 1000)).Crossing(10, 10),
          New(H, Run(0, 9, 1000) + Run(10, 15, 1005)).Crossing(7, 6).Says("joined at index 9"),
          New(F, Run(0, 9, 1000) + Run(10, 20, 1005)).Crossing(6, 5).Says("joined at index 15")},
         Held(Run(0, 20, 0)), {}, {{9, 10, -40 * 60}}},
        {"clock set back by more than the record spans",
         {All(F, Run(0, 9, 1000)).Crossing(10, 10),
          New(F, Run(0, 9, 1000) + Run(10, 15, 400)).Crossing(7, 6),
          New(H, Run(0, 9, 1000) + Run(10, 19, 400)).Crossing(5, 4).Says("joined at index 15")},
         Held(Run(0, 19, 0)), {}, {{9, 10, (400 - 1045) * 60}}},
        {"clock set back, then the ring overwrote rows never read: a hole the record names",
         {All(H, Run(0, 9, 1000)).Crossing(10, 10),
          New(H, Run(20, 40, 450)).Wrapped().Crossing(21, 21).Says("10 row(s) overwritten before they were read (index "
                                                                    "10 - 19)")},
         Held(Run(0, 9, 0) + Run(20, 40, 0)), {{10, 19, Overwritten}}, {}},
        {"clock set forward by a command the rows show",
         {All(F, Run(0, 9, 1000)).Crossing(10, 10),
          New(F, Run(0, 9, 1000) + TWrites{{10, 1200, 0, kClockSet}} + Run(11, 14, 1205)).Crossing(6, 5)},
         Held(Run(0, 14, 0)), {}, {{9, 10, (1200 - 1045) * 60}}},
        {"cleared by this program with rows never read: a new stretch, the rows it took a hole 'cleared'",
         {All(F, Run(0, 9, 1000)).Crossing(10, 10), Clear(F, Run(0, 12, 1000)),
          New(F, Fresh(1100, 4)).Crossing(5, 5).Says("the logger was cleared on")},
         Held(Run(0, 9, 0) + Run(0, 4, 0)), {{10, 12, Cleared}}, {}},
        {"cleared by this program right after a read: nothing lost",
         {All(H, Run(0, 9, 1000)).Crossing(10, 10), Clear(H, Run(0, 9, 1000)),
          All(H, Fresh(1100, 5)).Crossing(6, 6).Says("the logger was cleared on")},
         Held(Run(0, 9, 0) + Run(0, 5, 0)), {}, {}},
        {"cleared by something else, over HART: the transmitter is proven, its fresh logger joins",
         {All(H, Run(0, 9, 1000)).Crossing(10, 10),
          New(H, Fresh(1100, 4)).Crossing(5, 5).Says("the logger was cleared since the last visit")},
         Held(Run(0, 9, 0) + Run(0, 4, 0)), {}, {}},
        {"cleared by something else, over FAST: nothing says whose rows they are, unless the engineer does",
         {All(F, Run(0, 9, 1000)).Crossing(10, 10), New(F, Fresh(1100, 4)).Refused(5),
          New(F, Fresh(1100, 6)).Anyway().Crossing(7, 7)},
         Held(Run(0, 9, 0) + Run(0, 6, 0)), {}, {}},
        {"another transmitter's logger over FAST, its rows at the record's times and indexes",
         {All(F, Run(0, 9, 1000)).Crossing(10, 10), New(F, Run(0, 15, 1000, 1)).Refused(16),
          All(F, Run(0, 15, 1000, 1)).Refused(16)},
         Held(Run(0, 9, 0)), {}, {}},
        {"another transmitter's logger over FAST, later than the record",
         {All(F, Run(0, 9, 1000)).Crossing(10, 10), New(F, Run(100, 110, 3000, 2)).Refused(11)},
         Held(Run(0, 9, 0)), {}, {}},
        {"the index wraps after 65535 inside the record and across a clock step",
         {All(H, Run(65533, 65537, 1000)).Crossing(5, 5),
          New(F, Run(65533, 65537, 1000) + Run(65538, 65542, 990)).Crossing(6, 5).Says("joined at index 1")},
         Held(Run(65533, 65542, 0)), {}, {{1, 2, (990 - 1020) * 60}}},
        {"HART, then FAST, then HART again: each row held once",
         {All(H, Run(0, 9, 1000)).Crossing(10, 10), New(F, Run(0, 12, 1000)).Crossing(4, 3),
          All(H, Run(0, 15, 1000)).Crossing(16, 3)},
         Held(Run(0, 15, 0)), {}, {}},
    };
    return cases;
}

class JoinCasesTest : public ::testing::TestWithParam<TBackendMaker>
{
protected:
    void SetUp() override
    {
        backend = GetParam().make();
        if (const QString why = backend->Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    }

    // Pages are the rows divided by six, rounded up; a wrapped ring gets exactly those, otherwise
    // one spare and at least four, so 10 unwrapped rows get 4 pages and 21 wrapped rows 4.
    static TEmulatorConfig loggerOf(const TVisit& v)
    {
        TEmulatorConfig c;
        c.protocol = v.protocol == prt_HART ? TEmuProtocol::Hart : TEmuProtocol::Fast;
        c.turnaroundMs = 0;
        const int rows = int(v.logger.size());
        c.pages = v.wrapped ? (rows + 5) / 6 : qMax(4, (rows + 5) / 6 + 1);
        for (const TWrite& w : v.logger) c.presetRows.push_back(rowBytes(w));
        c.wrapped = v.wrapped;
        c.rows = rows;
        return c;
    }

    void visit(const TVisit& v, THistoryStore& history)
    {
        TSessionRig rig(loggerOf(v), v.protocol);
        ASSERT_TRUE(rig.found);
        // A clear reads nothing: it must succeed without error and leave the emulated logger
        // empty.
        if (v.act == TAct::Clear) {
            const TRecordedClear r = ClearLoggerOfRecord(rig.access, rig.reader, history, kKey, QStringLiteral("test"));
            EXPECT_TRUE(r.cleared) << qPrintable(r.error);
            EXPECT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
            EXPECT_TRUE(rig.transmitter.loggerRows().empty());
            return;
        }
        TRevisitRead read(rig.access, rig.reader);
        TRevisitRead::TOptions o;
        o.kind = v.act == TAct::ReadNew ? TRevisitRead::TKind::NewRows : TRevisitRead::TKind::All;
        o.history = &history;
        o.visit.device = kKey;
        o.visit.started = QDateTime::currentDateTimeUtc();
        o.visit.protocol = v.protocol == prt_HART ? "hart" : "fast";
        o.visit.adapter = "none";
        o.visit.programVersion = "test";
        o.joinAnyway = v.joinAnyway;
        // When Start returns false its history error is printed; otherwise the read runs on and is
        // waited for up to 60000 ms until it is no longer active.
        ASSERT_TRUE(read.Start(o)) << qPrintable(read.Result().historyError);
        ASSERT_TRUE(WaitUntil([&] { return !read.Active(); }, 60000));
        const TRevisitRead::TResult& r = read.Result();
        EXPECT_EQ(r.end, TReadEnd::Completed);
        EXPECT_EQ(r.rowsRead, v.rowsRead) << "rows that crossed the line; " << qPrintable(r.line);
        EXPECT_EQ(r.join.added, v.added) << qPrintable(r.line);
        EXPECT_EQ(r.refused, v.refused) << qPrintable(r.line);
        // A refused read must say the rows are not this record's; any other read must have kept
        // its rows in the history.
        if (v.refused)
            EXPECT_EQ(r.join.note, NotThisRecordText(kKey.text()));
        else
            EXPECT_TRUE(r.historyKept) << qPrintable(r.historyError);
        if (!v.says.isEmpty()) {
            EXPECT_TRUE(r.line.contains(v.says)) << qPrintable(r.line);
        }
    }

    // Reads the whole record in pages of 50 over the full time range, each page starting after the
    // last row of the page before.
    void expectRecord(const TCase& c, THistoryStore& history)
    {
        std::vector<THeld> held;
        std::vector<TStoredRow> page;
        const TStoredRow* after = nullptr;
        TStoredRow last;
        do {
            ASSERT_TRUE(history.Rows(kKey, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), after,
                                     50, page))
                << qPrintable(history.LastError());
            // PV - 10 gives back the variant rowBytes wrote.
            for (const TStoredRow& r : page) held.push_back({r.index, int(r.row.PV - 10.0)});
            if (!page.empty()) {
                last = page.back();
                // after points at a copy, because the next call refills page and a pointer into it
                // would no longer be valid.
                after = &last;
            }
        } while (page.size() == 50);
        // The message gives the count and first index held, enough to place the difference.
        EXPECT_TRUE(held == c.held) << "rows held: " << held.size() << ", wanted " << c.held.size()
                                    << (held.empty() ? "" : ", first " + std::to_string(held.front().index));

        std::vector<TGapRecord> gaps;
        ASSERT_TRUE(history.Gaps(kKey, 0, 100, gaps));
        std::vector<TGap> got;
        for (const TGapRecord& g : gaps) got.push_back({g.fromIndex, g.toIndex, g.cause});
        EXPECT_TRUE(got == c.gaps) << got.size() << " gap(s)" << (got.empty() ? "" : ", first from " + std::to_string(got[0].from));

        std::vector<TClockStep> steps;
        ASSERT_TRUE(history.ClockSteps(kKey, 0, 100, steps));
        std::vector<TStep> gotSteps;
        for (const TClockStep& s : steps) gotSteps.push_back({s.afterIndex, s.beforeIndex.value_or(-1), s.stepSeconds});
        EXPECT_TRUE(gotSteps == c.steps) << gotSteps.size() << " clock step(s)"
                                         << (gotSteps.empty() ? "" : ", first " + std::to_string(gotSteps[0].seconds));
    }

    std::unique_ptr<THistoryBackend> backend;
};

TEST_P(JoinCasesTest, TheRecordHoldsEveryRowOnceAndNamesEveryHole)
{
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        QString error;
        // Each case opens a store through the backend, runs its visits in order and then checks
        // the record.
        std::unique_ptr<THistoryStore> history = backend->Open(error);
        ASSERT_TRUE(history) << qPrintable(error);
        for (size_t i = 0; i < c.visits.size(); ++i) {
            SCOPED_TRACE("visit " + std::to_string(i + 1));
            // visit() asserts inside a helper; ASSERT_NO_FATAL_FAILURE stops the case at the first
            // fatal failure of a visit.
            ASSERT_NO_FATAL_FAILURE(visit(c.visits[i], *history));
        }
        expectRecord(c, *history);
    }
}

// One instance per backend from HistoryBackends, named by its name; SetUp skips any backend whose
// Unavailable gives a reason.
INSTANTIATE_TEST_SUITE_P(Backends, JoinCasesTest, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& p) { return p.param.name; });

} // namespace
