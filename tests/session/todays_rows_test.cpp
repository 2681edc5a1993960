// A transmitter read today, over HART and FAST, as the window and the command line read it:
// a logger written up to now gives its rows at the times they were written, in the rows
// delivered, in the image saved from them and in the site history, whose visit says what
// they were placed against; a logger read in May 2021 whose rows run across the month
// byte's first wrap shows no clock step there, and after the clock check everything is
// placed against the transmitter's clock.
#include "clockcheck.h"
#include "imagefile.h"
#include "loggercontent.h"
#include "revisitread.h"
#include "sessionrig.h"
#include "sqlhistorystore.h"
#include "waiting.h"
#include "wire/date3.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::emulator;
using quentry::test::TSessionRig;

namespace {

const TDeviceKey kKey{0x60, 0x51, 0x012345};

// When a held row was written, worked out from its bytes and what is known of the logger:
// its rows were all written in the `days` before `end`.
QDateTime writtenAt(const TLogRowBytes& b, const QDateTime& end, int days)
{
    const int w = b[1] << 8 | b[2];
    for (int months = b[0]; months < 12 * 100; months += 256) {
        const QDate day(2000 + months / 12, months % 12 + 1, w / 1440);
        const QDateTime t(day, QTime(w % 1440 / 60, w % 60));
        if (day.isValid() && t <= end && t > end.addDays(-days)) return t;
    }
    return {};
}

class TodaysRows : public ::testing::TestWithParam<TProtokoll>
{
protected:
    void SetUp() override
    {
        QString error;
        history = TSqlHistoryStore::OpenFile(dir.filePath("history.sqlite"), error);
        ASSERT_TRUE(history) << qPrintable(error);
    }

    TEmulatorConfig config(int pages, int rows) const
    {
        TEmulatorConfig c;
        c.protocol = GetParam() == prt_MODE3 ? TEmuProtocol::Fast : TEmuProtocol::Hart;
        c.turnaroundMs = 0;
        c.pages = pages;
        c.rows = rows;
        return c;
    }

    // Detects, checks the clock and reads everything into the history and `rows`, as the
    // window does; the transmitter's rows as it holds them.
    std::vector<TLogRowBytes> read(const TEmulatorConfig& c, TLogStore& rows)
    {
        TSessionRig rig(c, GetParam());
        EXPECT_TRUE(rig.found);
        EXPECT_TRUE(rig.detection.RtcRead);
        TRevisitRead read(rig.access, rig.reader);
        TRevisitRead::TOptions o;
        o.history = history.get();
        o.visit.device = kKey;
        o.visit.started = QDateTime::currentDateTimeUtc();
        o.visit.protocol = GetParam() == prt_MODE3 ? "fast" : "hart";
        o.visit.adapter = "none";
        o.visit.programVersion = "test";
        // The clock check after detection: what is decoded from then on is placed against it.
        o.visit.clock = CheckClock(rig.access, rig.detection.RtcRead, rig.settings.RtcValue, nullptr, std::nullopt, 60, {})
                            .reading;
        EXPECT_TRUE(o.visit.clock);
        checkedClock = toQDateTime(rig.device.StampReference());
        read.OnRow = [&rows](const THART_PAS_LOG_Row& row, int) { rows.Log_AddToArray(row); };
        EXPECT_TRUE(read.Start(o));
        EXPECT_TRUE(WaitUntil([&] { return !read.Active(); }, 60000));
        EXPECT_EQ(read.Result().end, TReadEnd::Completed);
        return rig.transmitter.loggerRows();
    }

    std::vector<TStoredRow> stored()
    {
        std::vector<TStoredRow> out;
        EXPECT_TRUE(history->Rows(kKey, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), nullptr,
                                  1000, out))
            << qPrintable(history->LastError());
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<THistoryStore> history;
    QDateTime checkedClock; // the device's reference after the clock check
};

} // namespace

TEST_P(TodaysRows, ALoggerWrittenUpToNowIsReadAtItsTrueTimes)
{
    const bool fast = GetParam() == prt_MODE3;
    TLogStore rows;
    const QDateTime before = QDateTime::currentDateTime();
    const std::vector<TLogRowBytes> held = read(config(fast ? 30 : 4, fast ? 170 : 20), rows);
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(rows.LogCount(), int(held.size()));
    const QDateTime newest = writtenAt(held.back(), after, 60);
    EXPECT_GT(newest, before.addSecs(-6 * 60)) << "the newest row was written in the last five minutes";

    // The rows read, and the same rows from an image saved and loaded again.
    const QString image = dir.filePath("today.img");
    ASSERT_TRUE(SaveImage(image, rows, {}).ok);
    TLogStore loaded;
    ASSERT_TRUE(LoadImage(image, loaded, {}).ok);
    ASSERT_EQ(loaded.LogCount(), rows.LogCount());
    for (int i = 0; i < rows.LogCount(); ++i) {
        SCOPED_TRACE(i);
        const QDateTime want = writtenAt(held[size_t(i)], after, 60);
        ASSERT_TRUE(want.isValid());
        EXPECT_EQ(toQDateTime(rows.Row(i).datetime), want);
        EXPECT_EQ(toQDateTime(loaded.Row(i).datetime), want);
    }

    // The history holds them at those times, in the compact form, and the visit says what
    // they were placed against: the transmitter's clock as it was read.
    const std::vector<TStoredRow> kept = stored();
    ASSERT_EQ(kept.size(), held.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(StampToDateTime(kept[i].stamp).toString(Qt::ISODate),
                  QDateTime(writtenAt(held[i], after, 60).date(), writtenAt(held[i], after, 60).time(), Qt::UTC)
                      .toString(Qt::ISODate));
    std::vector<TVisitRecord> visits;
    ASSERT_TRUE(history->Visits(kKey, 0, 10, visits));
    ASSERT_EQ(visits.size(), 1u);
    ASSERT_TRUE(visits[0].reference);
    EXPECT_EQ(visits[0].reference->source, TReferenceSource::Transmitter);
    EXPECT_LE(std::abs(StampToDateTime(visits[0].reference->stamp).secsTo(
                  QDateTime(after.date(), after.time(), Qt::UTC))),
              120);
    TTransmitterSummary s;
    ASSERT_TRUE(history->Transmitter(kKey, s));
    ASSERT_TRUE(s.last);
    EXPECT_EQ(StampToDateTime(*s.last).date(), newest.date());
}

TEST_P(TodaysRows, ALoggerReadAcrossTheFirstWrapShowsNoClockStep)
{
    const bool fast = GetParam() == prt_MODE3;
    // Read in May 2021 by a transmitter whose clock said so: its rows run from late April
    // into May, where the month byte went from 255 to 0.
    const QDateTime end(QDate(2021, 5, 1), QTime(fast ? 6 : 0, 40));
    TEmulatorConfig c = config(fast ? 60 : 4, fast ? 300 : 20);
    c.endMinute = MinuteOf(end);
    c.clockOffsetSeconds = QDateTime::currentDateTime().secsTo(end.addSecs(20 * 60));
    TLogStore rows;
    const std::vector<TLogRowBytes> held = read(c, rows);
    EXPECT_LE(std::abs(checkedClock.secsTo(end.addSecs(20 * 60))), 120) << qPrintable(checkedClock.toString(Qt::ISODate));
    ASSERT_EQ(rows.LogCount(), int(held.size()));
    EXPECT_EQ(held.front()[0], 255);
    EXPECT_EQ(held.back()[0], 0);
    for (int i = 0; i < rows.LogCount(); ++i)
        EXPECT_EQ(toQDateTime(rows.Row(i).datetime), writtenAt(held[size_t(i)], end, 5)) << i;
    std::vector<TClockStep> steps;
    ASSERT_TRUE(history->ClockSteps(kKey, 0, 10, steps));
    EXPECT_TRUE(steps.empty()) << steps.size() << " step(s), the first of " << (steps.empty() ? 0 : steps[0].stepSeconds)
                               << " s";
    TTransmitterSummary s;
    ASSERT_TRUE(history->Transmitter(kKey, s));
    EXPECT_EQ(StampToDateTime(*s.first).date().month(), 4);
    EXPECT_EQ(StampToDateTime(*s.last).date(), QDate(2021, 5, 1));
}

INSTANTIATE_TEST_SUITE_P(Protocols, TodaysRows, ::testing::Values(prt_HART, prt_MODE3),
                         [](const auto& p) { return std::string(p.param == prt_HART ? "HART" : "FAST"); });
