// The site history in the window, against the virtual transmitter: a read joins the
// history and a later visit reads only what is new and says where it joined; a revisit
// after the ring went round shows the hole in the result line, the Site History dialog and
// the trend; a period of the record trended, exported and refused when too long; an
// overlapping image imported; the clock checked at detection; a FAST link named or left out;
// a team server away during a read, and the sync that takes the rows there later.
#include "controlsheet.h"
#include "csvexport.h"
#include "detectionpage.h"
#include "engineretries.h"
#include "historyopen.h"
#include "historyfeed.h"
#include "historyrows.h"
#include "imagefile.h"
#include "mainform.h"
#include "pdftext.h"
#include "pgserver.h"
#include "messageservice.h"
#include "quentrywindows.h"
#include "sitehistorydialog.h"
#include "smalldisk.h"
#include "sqlhistorystore.h"
#include "transmitterchoicedlg.h"
#include "trendform.h"
#include "virtualtransmitter.h"
#include "yesnodlg.h"
#include "waiting.h"

#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <cmath>

using namespace quentry;
using namespace quentry::emulator;
using namespace quentry::test;

namespace {

// The logger was cleared then; more rows with the same start and seed are the same logger later.
const qint64 kCleared = qint64(QDate(2001, 1, 1).daysTo(QDate(2020, 6, 1))) * 1440;
const TDeviceKey kKey{0x60, 0x51, 0x012345}; // the virtual transmitter's identity
const QString kKeyText = QStringLiteral("96-81-74565");

TEmulatorConfig Logger(TEmuProtocol protocol, int rows, bool wrapped = false)
{
    TEmulatorConfig c;
    c.protocol = protocol;
    c.turnaroundMs = 0;
    c.pages = 10; // a ring of 60 rows
    c.rows = rows;
    c.wrapped = wrapped;
    c.startMinute = kCleared;
    c.seed = 7;
    return c;
}

// The answer to "which transmitter is this": the key typed in, OK.
TMessageService::TDialogAnswer Name(const QString& key, QStringList* offered = nullptr)
{
    return [key, offered](QDialog& d) {
        auto& choice = dynamic_cast<TTransmitterChoiceDlg&>(d);
        if (offered) {
            auto* combo = choice.findChild<QComboBox*>("ComboBoxTransmitter");
            for (int i = 0; i < combo->count(); ++i) *offered << combo->itemText(i);
        }
        choice.SetKeyText(key);
        return choice.Key().isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted);
    };
}

class SiteHistoryWindowTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        windows.reset();
        transmitter.reset();
    }

    QString historyPath() const { return QDir(dir.path()).absoluteFilePath(historyFile); }

    void writeSettings(const QString& port, TEmuProtocol protocol, const QString& extra = {})
    {
        QFile f(dir.filePath("Quentry.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write(QStringLiteral("[Main]\nComPortName=%1\nProtocol=%2\nAdapter=0\nTimeOut=20\nHistoryFile=%4\n%3")
                    .arg(port)
                    .arg(protocol == TEmuProtocol::Fast ? int(prt_MODE3) : int(prt_HART))
                    .arg(extra, historyFile)
                    .toUtf8());
    }

    // A visit: the transmitter as its logger is now; the window opens on it the first time
    // and plugs into the new one after that.
    void visit(const TEmulatorConfig& c, const QString& extraSettings = {})
    {
        if (windows) main().COMEngine().CloseCom(true);
        transmitter = std::make_unique<TVirtualTransmitter>(c);
        const QString port = transmitter->start();
        ASSERT_FALSE(port.isEmpty()) << qPrintable(transmitter->errorString());
        if (!windows) {
            openWindow(port, c.protocol, extraSettings);
        } else {
            ASSERT_TRUE(main().COMEngine().OpenComByName(port));
        }
        main().COMEngine().SetTime_ByteGap(0);
        control<QPushButton>("ButtonRefresh")->click();
        WaitFor(30);
        ASSERT_TRUE(main().DeviceFound());
        main().ShowPage(TMainForm::kPageControlSheet);
    }

    // Presses a read button and waits for the read to end.
    void read(const char* button)
    {
        bool ended = false;
        auto c = QObject::connect(&main(), &TMainForm::ReadingChanged, [&ended](bool active) { ended = !active; });
        ASSERT_TRUE(control<QPushButton>(button)->isEnabled()) << button;
        control<QPushButton>(button)->click();
        ASSERT_TRUE(WaitUntil([&ended] { return ended; }, 60000));
        QObject::disconnect(c);
    }

    QStringList memo() { return main().DetectionPage().MemoLines(); }
    QString result() { return control<QLabel>("LabelTotalRec")->text(); }
    bool readNewEnabled() { return control<QPushButton>("ButtonReadNew")->isEnabled(); }

    // Program > Site History..., with `work` done on the dialog while it is open.
    void siteHistory(const std::function<void(TSiteHistoryDialog&)>& work)
    {
        bool shown = false;
        messages().queueDialogAnswer([&](QDialog& d) {
            auto* dialog = qobject_cast<TSiteHistoryDialog*>(&d);
            if (!dialog) return int(QDialog::Rejected);
            shown = true;
            work(*dialog);
            return int(QDialog::Accepted);
        });
        control<QAction>("SiteHistory1")->trigger();
        EXPECT_TRUE(shown) << "the Site History dialog did not open";
    }

    // Fills the history file directly: rows index from..to, five minutes apart, as one import.
    void importRows(int from, int to, const TDeviceKey& key = kKey)
    {
        QString error;
        auto store = TSqlHistoryStore::OpenFile(historyPath(), error);
        ASSERT_TRUE(store) << qPrintable(error);
        TVisitStart v;
        v.device = key;
        v.started = QDateTime::currentDateTimeUtc();
        v.kind = TVisitKind::Import;
        v.protocol = "file";
        v.adapter = "old.img";
        THistoryFeed feed(*store, v, TJoinPlan());
        feed.SetOneTransaction(true);
        ASSERT_TRUE(feed.Begin());
        for (int i = from; i <= to; ++i) feed.AddRow(HistoryRow(i, i * 5));
        ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, std::nullopt, {}));
    }

    // A window with no transmitter, on the history file.
    void openAtTheOffice() { openWindow(QStringLiteral("ttyUSB9"), TEmuProtocol::Hart); }

    void openWindow(const QString& port, TEmuProtocol protocol, const QString& extraSettings = {})
    {
        writeSettings(port, protocol, extraSettings);
        TSettingsLocation l;
        l.fallbackDir = dir.path();
        windows = std::make_unique<TQuentryWindows>(l, QStringList());
        messages().setScripted(true);
        main().show();
        WaitFor(30);
    }

    TMainForm& main() { return *windows->MainForm; }
    TMessageService& messages() { return *windows->Messages; }
    template <class T> T* control(const char* name) { return main().findChild<T*>(QLatin1String(name)); }

    QTemporaryDir dir;
    QString historyFile = QStringLiteral("history.sqlite"); // relative to the settings file's folder
    std::unique_ptr<TVirtualTransmitter> transmitter;
    std::unique_ptr<TQuentryWindows> windows;
};

} // namespace

TEST_F(SiteHistoryWindowTest, ReadNewRowsReadsOnlyWhatIsNewAndSaysWhereItJoined)
{
    visit(Logger(TEmuProtocol::Hart, 40));
    EXPECT_TRUE(memo().contains("Site history: nothing yet for this transmitter")) << qPrintable(memo().join('\n'));
    EXPECT_FALSE(readNewEnabled()) << "nothing to join yet";
    read("ButtonStart");
    EXPECT_EQ(result(), "Result: 40 new record(s); nothing missing.");
    EXPECT_EQ(main().LogStore().LogCount(), 40);
    EXPECT_TRUE(readNewEnabled());

    // Later: the same logger with 15 more rows.
    visit(Logger(TEmuProtocol::Hart, 55));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    EXPECT_TRUE(memo().contains(QStringLiteral("Site history: 1 visit since %1, 40 rows, no gaps").arg(today)))
        << qPrintable(memo().join('\n'));
    ASSERT_TRUE(readNewEnabled());
    const test::TEngineRetries retries(main().COMEngine());
    read("ButtonReadNew");
    const int joinIndex = main().LogStore().Row(0).index;
    EXPECT_EQ(result(), QStringLiteral("Result: 15 new record(s), joined at index %1; nothing missing.").arg(joinIndex));
    // The join row proved again, then only the new rows: into the store as a read puts them.
    ASSERT_EQ(main().LogStore().LogCount(), 16);
    EXPECT_EQ(main().LogStore().Row(15).index, quint16(joinIndex + 15));
    // The newest row and the join row looked at first, then the rows between: each row of
    // this read once, none of the rows held (but where the engine asked again).
    const TTransmitterStats stats = transmitter->stats();
    EXPECT_EQ(stats.hartLongCount(164) + stats.hartCount(164, 0), 16 + retries.of(164)) << "none for the rows held";
    EXPECT_TRUE(control<QPushButton>("ButtonSImage")->isEnabled()) << "the rows read can be saved";
    TTransmitterSummary s;
    siteHistory([&](TSiteHistoryDialog& d) {
        ASSERT_EQ(d.Transmitters().rowCount(), 1);
        s = d.Transmitters().At(0);
        ASSERT_EQ(d.Visits().rowCount(), 2);
        EXPECT_EQ(d.Visits().At(0).kind, TVisitKind::New) << "the newest visit first";
        EXPECT_EQ(d.Visits().At(0).joinedIndex, joinIndex);
        EXPECT_EQ(d.Gaps().rowCount(), 0);
    });
    EXPECT_EQ(s.rows, 55);
    EXPECT_EQ(s.visits, 2);
}

TEST_F(SiteHistoryWindowTest, ARevisitAfterTheRingWentRoundShowsTheHoleEverywhere)
{
    // Over FAST the transmitter does not tell who it is: the read asks, once.
    QStringList offered;
    visit(Logger(TEmuProtocol::Fast, 40));
    EXPECT_TRUE(memo().filter("over FAST the transmitter does not tell who it is").size() == 1)
        << qPrintable(memo().join('\n'));
    EXPECT_FALSE(readNewEnabled()) << "the history holds nobody yet";
    messages().queueDialogAnswer(Name(kKeyText, &offered));
    read("ButtonStart");
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(result(), "Result: 40 new record(s); nothing missing.");

    // The ring went round since: 50 rows written after a whole turn of 60.
    visit(Logger(TEmuProtocol::Fast, 50, true));
    ASSERT_TRUE(readNewEnabled());
    messages().queueDialogAnswer(Name(kKeyText, &offered));
    read("ButtonReadNew");
    EXPECT_EQ(offered, QStringList{kKeyText}) << "the known transmitters are offered";
    const QString line = result();
    EXPECT_TRUE(line.startsWith("Result: ")) << qPrintable(line);
    EXPECT_TRUE(line.contains(QRegularExpression("\\d+ row\\(s\\) overwritten before they were read \\(index \\d+ - \\d+\\)")))
        << qPrintable(line);
    EXPECT_TRUE(line.contains("the ring went round since the newest held row")) << qPrintable(line);

    siteHistory([&](TSiteHistoryDialog& d) {
        ASSERT_TRUE(d.SelectTransmitter(kKey));
        ASSERT_EQ(d.Gaps().rowCount(), 1);
        const TGapRecord gap = d.Gaps().At(0);
        EXPECT_EQ(gap.cause, TGapCause::Overwritten);
        EXPECT_EQ(d.Gaps().data(d.Gaps().index(0, TGapListModel::Cause), Qt::DisplayRole).toString(),
                  "overwritten before it was read");
        EXPECT_EQ(d.Visits().rowCount(), 2);
        EXPECT_EQ(d.Visits().data(d.Visits().index(0, TVisitListModel::Link), Qt::DisplayRole).toString(), "FAST (MODE3), none (FAST on the line itself)");

        // The whole record in the trend: the PV line breaks where the rows are missing.
        d.WholeRecordClick();
        bool trended = false;
        messages().queueDialogAnswer([&](QDialog& t) {
            auto* trend = qobject_cast<TTrendForm*>(&t);
            if (!trend) return int(QDialog::Rejected);
            trend->show();
            const TTrendPoints& pv = trend->Series().PV;
            int breaks = 0;
            for (int i = 0; i < pv.size(); ++i) {
                if (!std::isnan(pv.y[i])) continue;
                ++breaks;
                // Between the last row before the hole and the first after it.
                const int before = int(std::floor(pv.x[i]));
                EXPECT_EQ(d.TrendStore().Row(before - 1).index, gap.fromIndex - 1);
                EXPECT_EQ(d.TrendStore().Row(before).index, gap.toIndex + 1);
            }
            EXPECT_EQ(breaks, 1);
            trended = true;
            trend->hide();
            return int(QDialog::Accepted);
        });
        d.ShowTrendClick();
        EXPECT_TRUE(trended);

        // The service report of the record names the history, the latest read and the hole.
        const QString pdf = dir.filePath("record.pdf");
        messages().queueFileName(pdf);
        d.ServiceReportClick();
        const auto text = PdfText(pdf, {"-layout"});
        if (!text) GTEST_SKIP() << PdfTextMissing().toStdString();
        const QString t = text->simplified();
        for (const QString& s : {QStringLiteral("Source site history, exported"), QStringLiteral("Device id 74565"),
                                 QStringLiteral("Protocol FAST (MODE3)"), QStringLiteral("overwritten before it was read"),
                                 QStringLiteral("Rows missing %1").arg(gap.rows())})
            EXPECT_TRUE(t.contains(s)) << s.toStdString();
    });
}

TEST_F(SiteHistoryWindowTest, APeriodIsTrendedAndExportedWhileTooLongOnesAreRefused)
{
    importRows(0, 12999); // 13 000 rows, five minutes apart from 2020-01-01
    openAtTheOffice();
    siteHistory([&](TSiteHistoryDialog& d) {
        ASSERT_TRUE(d.SelectTransmitter(kKey));
        EXPECT_EQ(d.findChild<QLabel*>("LabelPeriodRows")->text(), "8929 row(s) in the period")
            << "a month proposed";
        d.WholeRecordClick();
        EXPECT_EQ(d.findChild<QLabel*>("LabelPeriodRows")->text(),
                  "13 000 row(s) in the period (a trend or an image takes 12 288)");

        messages().clearShown();
        d.ShowTrendClick();
        ASSERT_EQ(messages().shownMessages().size(), 1);
        EXPECT_EQ(messages().shownMessages()[0].text,
                  "The period holds 13 000 rows, and the trend shows at most 12 288: choose a shorter period.");
        d.ExportClick(TSiteHistoryDialog::TExport::Image);
        ASSERT_EQ(messages().shownMessages().size(), 2);
        EXPECT_TRUE(messages().shownMessages()[1].text.startsWith("The period holds 13 000 rows, and an image file"));
        EXPECT_TRUE(messages().shownFileDialogs().isEmpty()) << "refused before a file is asked for";

        // The whole record to CSV, a page at a time: every row, in order.
        const QString csv = dir.filePath("all.csv");
        messages().queueFileName(csv);
        d.ExportClick(TSiteHistoryDialog::TExport::Csv);
        EXPECT_EQ(messages().shownFileDialogs().last().fileName, kKeyText + "_2020-01-01_2020-02-15.csv");
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        ASSERT_GE(lines.size(), 13001);
        EXPECT_EQ(lines[0].trimmed(), CsvHeaderLine().trimmed());
        EXPECT_TRUE(lines[13000].contains("2020-02-15")) << lines[13000].constData();

        // One day: its 288 rows in the trend, and as an image.
        d.SetPeriod(QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC), QDateTime(QDate(2020, 1, 2), QTime(23, 59), Qt::UTC));
        EXPECT_EQ(d.findChild<QLabel*>("LabelPeriodRows")->text(), "288 row(s) in the period");
        int trendRows = 0;
        messages().queueDialogAnswer([&](QDialog& t) {
            auto* trend = qobject_cast<TTrendForm*>(&t);
            trendRows = trend ? trend->Proxy()->rowCount() : -1;
            return int(QDialog::Accepted);
        });
        d.ShowTrendClick();
        EXPECT_EQ(trendRows, 288);
        EXPECT_EQ(d.TrendStore().Row(0).index, 288);
        const QString img = dir.filePath("day.img");
        messages().queueFileName(img);
        d.ExportClick(TSiteHistoryDialog::TExport::Image);
        TLogStore day;
        ASSERT_TRUE(LoadImage(img, day, {}).ok);
        EXPECT_EQ(day.LogCount(), 288);
        EXPECT_EQ(day.Row(287).index, 575);
    });
    EXPECT_EQ(main().LogStore().LogCount(), 0) << "the rows in hand are not touched";
}

TEST_F(SiteHistoryWindowTest, AnOverlappingImageJoinsTheRecordOfTheTransmitterNamed)
{
    importRows(0, 99);
    // An image saved once of rows 50 to 149.
    TLogStore rows;
    for (int i = 50; i < 150; ++i) rows.Log_AddToArray(HistoryRow(i, i * 5));
    const QString image = dir.filePath("old site.img");
    ASSERT_TRUE(SaveImage(image, rows, {}).ok);
    openAtTheOffice();
    QString proposed;
    siteHistory([&](TSiteHistoryDialog& d) {
        ASSERT_TRUE(d.SelectTransmitter(kKey));
        messages().queueFileName(image);
        messages().queueDialogAnswer([&proposed](QDialog& q) {
            auto& choice = dynamic_cast<TTransmitterChoiceDlg&>(q);
            proposed = choice.Key();
            return int(QDialog::Accepted); // the one proposed
        });
        messages().clearShown();
        d.ImportImageClick();
        ASSERT_EQ(messages().shownMessages().size(), 1);
        const QString text = messages().shownMessages()[0].text;
        EXPECT_TRUE(text.contains("old site.img joined the record of 96-81-74565.")) << qPrintable(text);
        EXPECT_TRUE(text.contains("Result: 50 new record(s); nothing missing. 50 row(s) were held already."))
            << qPrintable(text);
        ASSERT_EQ(d.SelectedTransmitter(), kKey);
        ASSERT_EQ(d.Transmitters().rowCount(), 1);
        EXPECT_EQ(d.Transmitters().At(0).rows, 150);
        EXPECT_EQ(d.Visits().rowCount(), 2);
        EXPECT_EQ(d.Visits().At(0).adapter, "old site.img");
    });
    EXPECT_EQ(proposed, kKeyText) << "the transmitter chosen in the list is offered";
}

// An image whose rows a program dated 21 years early: Import Image asks, and on Yes the rows
// join the record at the times they were written, the visit saying against what.
TEST_F(SiteHistoryWindowTest, AnImageDatedEarlyJoinsAtTheTimesItsRowsWereWritten)
{
    TLogStore rows;
    const QDateTime early(QDate(2005, 8, 10), QTime(6, 0));
    for (int i = 0; i < 20; ++i) {
        THART_PAS_LOG_Row r = HistoryRow(i, i * 5);
        r.datetime = fromQDateTime(early.addSecs(i * 300));
        rows.Log_AddToArray(r);
    }
    const QString image = dir.filePath("early.img");
    ASSERT_TRUE(SaveImage(image, rows, {}).ok);
    openAtTheOffice();
    siteHistory([&](TSiteHistoryDialog& d) {
        messages().queueFileName(image);
        messages().queueAnswer(QMessageBox::Yes);
        messages().queueDialogAnswer([](QDialog& q) {
            dynamic_cast<TTransmitterChoiceDlg&>(q).SetKeyText(kKeyText);
            return int(QDialog::Accepted);
        });
        messages().clearShown();
        d.ImportImageClick();
        ASSERT_EQ(messages().shownMessages().size(), 2);
        EXPECT_TRUE(messages().shownMessages()[0].text.startsWith("The rows of early.img end on 2005-08-10"));
        ASSERT_TRUE(d.SelectTransmitter(kKey));
        const TTransmitterSummary& s = d.Transmitters().At(0);
        ASSERT_TRUE(s.first && s.last);
        EXPECT_EQ(StampToDateTime(*s.first), QDateTime(QDate(2026, 12, 10), QTime(6, 0), Qt::UTC));
        EXPECT_EQ(StampToDateTime(*s.last), QDateTime(QDate(2026, 12, 10), QTime(7, 35), Qt::UTC));
        ASSERT_TRUE(d.Visits().At(0).reference);
        EXPECT_EQ(d.Visits().At(0).reference->source, TReferenceSource::Stated);
    });
}

TEST_F(SiteHistoryWindowTest, TheClockIsCheckedAtDetectionAndWarnedAboutAboveTheBound)
{
    struct TCase
    {
        qint64 offset;
        const char* settings;
        bool warned;
    } cases[] = {{92, "", true}, {10, "", false}, {92, "ClockWarnSeconds=120\n", false}, {-95, "", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.offset);
        windows.reset();
        TEmulatorConfig config = Logger(TEmuProtocol::Hart, 5);
        config.clockOffsetSeconds = c.offset;
        visit(config, QLatin1String(c.settings));
        const QStringList clock = memo().filter(QRegularExpression("^Clock: "));
        ASSERT_EQ(clock.size(), 1) << qPrintable(memo().join('\n'));
        ASSERT_TRUE(main().ClockCheck().reading);
        EXPECT_NEAR(main().ClockCheck().reading->offsetSeconds, double(c.offset), 1.5);
        EXPECT_TRUE(clock[0].contains(c.offset > 0 ? "ahead of this PC" : "behind this PC")) << qPrintable(clock[0]);
        const QStringList warning = memo().filter(QRegularExpression("^Warning: the transmitter's clock"));
        EXPECT_EQ(warning.size(), c.warned ? 1 : 0);
        if (c.warned) {
            EXPECT_TRUE(warning[0].endsWith("more than 60 s: set it with Logger Settings > Sync."))
                << qPrintable(warning[0]);
        }
    }
}

TEST_F(SiteHistoryWindowTest, OverFastTheEngineerNamesTheTransmitterOrLeavesTheReadOut)
{
    importRows(0, 9, TDeviceKey{96, 81, 1});
    visit(Logger(TEmuProtocol::Fast, 20));
    EXPECT_TRUE(readNewEnabled()) << "the history holds a transmitter it may be";
    // Cancel: nothing is read.
    messages().queueDialogAnswer([](QDialog&) { return int(QDialog::Rejected); });
    control<QPushButton>("ButtonStart")->click();
    WaitFor(30);
    EXPECT_EQ(main().LogStore().LogCount(), 0);
    EXPECT_FALSE(transmitter->stats().fastCount(106)) << "no page was read";
    // Leave Out: a read as ever, the history untouched.
    messages().queueDialogAnswer([](QDialog&) { return TTransmitterChoiceDlg::kLeaveOut; });
    read("ButtonStart");
    EXPECT_EQ(result(), "Result: 20 record(s) readed.");
    EXPECT_FALSE(readNewEnabled()) << "left out for this visit";
    // ... and not asked again until the next detection.
    read("ButtonStart");
    EXPECT_EQ(main().LogStore().LogCount(), 20);
    siteHistory([&](TSiteHistoryDialog& d) {
        ASSERT_EQ(d.Transmitters().rowCount(), 1);
        EXPECT_EQ(d.Transmitters().At(0).rows, 10);
    });
}

// Over FAST a logger that holds none of the named record's rows (and no clearing of it is
// recorded) may be another transmitter: the engineer is asked, and each answer does what it
// says. A clearing done from the window is recorded first, so the next read joins the
// fresh logger without a question.
TEST_F(SiteHistoryWindowTest, OverFastRowsTheRecordCannotProveItsOwnAreQuestionedAndAClearingIsKnown)
{
    importRows(0, 9); // rows the emulator's logger does not hold
    visit(Logger(TEmuProtocol::Fast, 20));
    QString asked;
    auto doubt = [&asked](int answer, const QString& key = {}) -> TMessageService::TDialogAnswer {
        return [&asked, answer, key](QDialog& d) {
            auto& choice = dynamic_cast<TTransmitterChoiceDlg&>(d);
            asked = choice.findChild<QLabel*>("LabelQuestion")->text();
            EXPECT_TRUE(choice.findChild<QPushButton*>("ButtonJoinAnyway")) << "Join Anyway is offered";
            if (!key.isEmpty()) choice.SetKeyText(key);
            return answer;
        };
    };
    // Named, then doubted: Cancel reads nothing and adds nothing.
    messages().queueDialogAnswer(Name(kKeyText));
    messages().queueDialogAnswer(doubt(QDialog::Rejected));
    control<QPushButton>("ButtonStart")->click();
    WaitFor(30);
    EXPECT_TRUE(asked.startsWith("The logger holds none of the rows of 96-81-74565's record: it was cleared by "
                                 "something else, or it is another transmitter."))
        << qPrintable(asked);
    EXPECT_EQ(main().LogStore().LogCount(), 0);
    // Leave Out: read, the history untouched.
    messages().queueDialogAnswer(doubt(TTransmitterChoiceDlg::kLeaveOut));
    read("ButtonStart");
    EXPECT_EQ(main().LogStore().LogCount(), 20);
    EXPECT_EQ(result(), "Result: 20 record(s) readed.");
    // Another key: the rows join that record (new to the history).
    messages().queueDialogAnswer(doubt(QDialog::Accepted, "96-81-2"));
    read("ButtonStart");
    EXPECT_TRUE(result().startsWith("Result: 20 new record(s)")) << qPrintable(result());
    // Join Anyway on the record first named: joined, and the visit says so.
    visit(Logger(TEmuProtocol::Fast, 25));
    messages().queueDialogAnswer(Name(kKeyText));
    messages().queueDialogAnswer(doubt(TTransmitterChoiceDlg::kJoinAnyway, kKeyText));
    read("ButtonStart");
    EXPECT_TRUE(result().startsWith("Result: 25 new record(s)")) << qPrintable(result());
    QString error;
    auto store = TSqlHistoryStore::OpenFile(historyPath(), error);
    ASSERT_TRUE(store) << qPrintable(error);
    std::vector<TVisitRecord> visits;
    ASSERT_TRUE(store->Visits(kKey, 0, 10, visits));
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_TRUE(visits[1].joinedAnyway);
    TTransmitterSummary other;
    ASSERT_TRUE(store->Transmitter(TDeviceKey{96, 81, 2}, other));
    EXPECT_EQ(other.rows, 20);

    // Clear Logger (Yes): the record learns of it before the transmitter is asked.
    messages().queueDialogAnswer([](QDialog&) { return int(TYesNoBottomDlgForm::mrYes); });
    main().ControlSheet()->ButtonClearClick();
    EXPECT_EQ(transmitter->loggerState().total, 0);
    std::vector<TClearing> clearings;
    ASSERT_TRUE(store->Clearings(kKey, clearings));
    ASSERT_EQ(clearings.size(), 1u);
    EXPECT_EQ(clearings[0].state, TClearingState::Done);
    EXPECT_EQ(clearings[0].atIndex, quint16(24));
}

TEST_F(SiteHistoryWindowTest, AFileThatIsNoHistoryIsLeftAloneAndReadsGoOn)
{
    {
        QFile foreign(historyPath());
        ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
        foreign.write("these are somebody's notes, not a database\n");
    }
    visit(Logger(TEmuProtocol::Hart, 12));
    const QStringList said = memo().filter("Site history not used: ");
    ASSERT_EQ(said.size(), 1) << qPrintable(memo().join('\n'));
    EXPECT_TRUE(said[0].contains(historyPath())) << qPrintable(said[0]);
    read("ButtonStart");
    EXPECT_EQ(result(), "Result: 12 record(s) readed.");
    EXPECT_FALSE(readNewEnabled());
    messages().clearShown();
    control<QAction>("SiteHistory1")->trigger();
    ASSERT_EQ(messages().shownMessages().size(), 1);
    EXPECT_TRUE(messages().shownMessages()[0].text.startsWith("The site history cannot be used: "));
    QFile foreign(historyPath());
    ASSERT_TRUE(foreign.open(QIODevice::ReadOnly));
    EXPECT_EQ(foreign.readAll(), "these are somebody's notes, not a database\n");
}

// The memo is narrow: "11 877 rows" wrapped after "11" reads as two numbers.
TEST(DetectionMemo, ADigitGroupIsNeverWrappedApart)
{
    TDetectionPage page;
    const QString line = QStringLiteral("Site history: 3 visits since 2026-11-01, 11 877 rows, 2 gaps (399 rows), index 8 002 - 8 400");
    page.AddMemoLine(line);
    const QString shown = page.findChild<QPlainTextEdit*>("MemoInfo")->document()->toRawText();
    EXPECT_TRUE(shown.contains(QStringLiteral("11\u00a0877 rows"))) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QStringLiteral("8\u00a0002 - 8\u00a0400")));
    EXPECT_TRUE(shown.contains(QStringLiteral("3 visits since 2026-11-01,")));
    EXPECT_EQ(page.MemoLines(), QStringList{line});
}

TEST_F(SiteHistoryWindowTest, WithTheTeamServerAwayAReadGoesToThisLaptopAndSyncTakesItThere)
{
    if (const QString why = TPostgresServer::Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    TPostgresServer server;
    QString error;
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    ASSERT_TRUE(server.CreateDatabase("team", error)) << qPrintable(error);
    qputenv("PGPASSWORD", server.Password().toUtf8());
    const QString team = server.Url("team");
    ASSERT_TRUE(server.Stop(error)) << qPrintable(error);

    // Away at detection: the memo says where the rows go and how they reach the team's.
    visit(Logger(TEmuProtocol::Hart, 40), QStringLiteral("HistoryServer=%1\n").arg(team));
    const QString lines = memo().join('\n');
    EXPECT_EQ(lines.count("Program > Site History > Sync... adds them to the team's later"), 1) << qPrintable(lines);
    read("ButtonStart");
    EXPECT_EQ(result(), "Result: 40 new record(s); nothing missing.");
    {
        auto own = TSqlHistoryStore::OpenFile(historyPath(), error);
        ASSERT_TRUE(own) << qPrintable(error);
        TTransmitterSummary s;
        ASSERT_TRUE(own->Transmitter(kKey, s));
        EXPECT_EQ(s.rows, 40);
    }

    // Back: Sync... adds the laptop's rows to the server.
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    siteHistory([&](TSiteHistoryDialog& d) {
        auto* sync = d.findChild<QPushButton*>("ButtonHistorySync");
        ASSERT_TRUE(sync && sync->isVisibleTo(&d));
        messages().clearShown();
        d.SyncClick();
        ASSERT_EQ(messages().shownMessages().size(), 1);
        const QString text = messages().shownMessages()[0].text;
        EXPECT_TRUE(text.contains("1 visit(s) and 40 row(s) added")) << qPrintable(text);
    });
    THistoryOpening onServer = OpenHistoryAt(team, false);
    ASSERT_TRUE(onServer.store) << qPrintable(onServer.error);
    TTransmitterSummary s;
    ASSERT_TRUE(onServer.store->Transmitter(kKey, s));
    EXPECT_EQ(s.rows, 40);
    qunsetenv("PGPASSWORD");
}

TEST_F(SiteHistoryWindowTest, WithoutATeamServerThereIsNoSync)
{
    openAtTheOffice();
    importRows(0, 9);
    siteHistory([](TSiteHistoryDialog& d) {
        auto* sync = d.findChild<QPushButton*>("ButtonHistorySync");
        ASSERT_TRUE(sync);
        EXPECT_FALSE(sync->isVisibleTo(&d));
    });
}

TEST_F(SiteHistoryWindowTest, NoSaveOfTheWindowReplacesTheHistoryOrTheSettings)
{
    visit(Logger(TEmuProtocol::Hart, 12));
    read("ButtonStart");
    ASSERT_TRUE(QFile::link(historyPath(), dir.filePath("latest.sqlite")));
    QDir(dir.path()).mkdir("sub");
    const QFileInfo before(historyPath());
    const QByteArray settings = [&] {
        QFile f(dir.filePath("Quentry.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const struct
    {
        const char* button;
        QString path;
        const char* what;
    } cases[] = {
        {"ButtonSImage", historyPath(), "the site history"},
        {"ButtonASC", dir.filePath("sub/../history.sqlite"), "the site history"},
        {"ButtonReport", dir.filePath("latest.sqlite"), "the site history"},
        {"ButtonSImage", dir.filePath("Quentry.ini"), "the settings file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        messages().clearShown();
        messages().queueFileName(c.path);
        control<QPushButton>(c.button)->click();
        ASSERT_EQ(messages().shownMessages().size(), 1);
        EXPECT_TRUE(messages().shownMessages()[0].text.startsWith("The file chosen " + c.path + " would overwrite " +
                                                                   QLatin1String(c.what)))
            << qPrintable(messages().shownMessages()[0].text);
        EXPECT_TRUE(messages().shownMessages()[0].text.endsWith("Nothing was written."));
    }
    const QFileInfo after(historyPath());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.lastModified(), before.lastModified());
    QFile f(dir.filePath("Quentry.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), settings);
}

TEST_F(SiteHistoryWindowTest, RowsTheHistoryDidNotTakeAreKeptInAFileThatIsNamed)
{
    TSmallDisk disk(1024);
    if (!disk.Unavailable().isEmpty()) GTEST_SKIP() << qPrintable(disk.Unavailable());
    historyFile = disk.Path("history.sqlite");
    // The folder the program runs in takes the rows when the history's own has no room.
    QTemporaryDir here;
    const QString was = QDir::currentPath();
    QDir::setCurrent(here.path());
    TEmulatorConfig c = Logger(TEmuProtocol::Hart, 10);
    visit(c);
    read("ButtonStart");
    ASSERT_TRUE(disk.FillLeaving(64 * 1024));
    c.pages = 100;
    c.rows = 600; // about 280 KB in the history
    visit(c);
    messages().clearShown();
    read("ButtonStart");
    QDir::setCurrent(was);
    const QStringList kept = QDir(here.path()).entryList({"unsaved-" + kKeyText + "-*.img"});
    ASSERT_EQ(kept.size(), 1);
    const QList<TMessage> shown = messages().shownMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith("The site history did not take every row read: ")) << qPrintable(shown[0].text);
    EXPECT_TRUE(shown[0].text.contains("No space left on device")) << qPrintable(shown[0].text);
    EXPECT_TRUE(shown[0].text.contains("The 600 row(s) read are kept in " + QDir(here.path()).filePath(kept[0])))
        << qPrintable(shown[0].text);
    EXPECT_FALSE(result().contains("nothing missing")) << qPrintable(result());
    TLogStore store;
    EXPECT_EQ(LoadImage(QDir(here.path()).filePath(kept[0]), store, {}).records, 600);
}

TEST_F(SiteHistoryWindowTest, EveryVisitColumnIsInSightAtTheDefaultSize)
{
    // A visit over a network link with a long name, its clock read with a drift: the texts
    // that pushed the clock column behind a scroll bar.
    {
        QString error;
        auto store = TSqlHistoryStore::OpenFile(historyPath(), error);
        ASSERT_TRUE(store) << qPrintable(error);
        TVisitStart v;
        v.device = kKey;
        v.started = QDateTime::currentDateTimeUtc();
        v.protocol = "fast";
        v.adapter = "usb via rfc2217://device-server.pumping-station-north.example.org:4001";
        v.programVersion = "test";
        v.clock = TClockReading{-1234.5, 1, QDateTime::currentDateTimeUtc()};
        v.driftSecondsPerDay = -12.3;
        THistoryFeed feed(*store, v, TJoinPlan());
        ASSERT_TRUE(feed.Begin());
        for (int i = 0; i < 100; ++i) feed.AddRow(HistoryRow(i, i * 5));
        ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, 12000, "joined after a long search for the newest row"));
    }
    openAtTheOffice();
    siteHistory([&](TSiteHistoryDialog& d) {
        ASSERT_TRUE(d.SelectTransmitter(kKey));
        // At the size it opens at: the message service fits a modal dialog to its hint first
        // (a scripted answer stands in for the modal loop).
        d.adjustSize();
        d.show();
        WaitFor(30);
        auto* visits = d.findChild<QTableView*>("TableVisits");
        ASSERT_TRUE(visits);
        QHeaderView* header = visits->horizontalHeader();
        const int width = visits->viewport()->width();
        for (int c = 0; c < header->count(); ++c) {
            SCOPED_TRACE(visits->model()->headerData(c, Qt::Horizontal).toString().toStdString());
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << "the heading is cut";
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), width) << "out of sight";
        }
        EXPECT_FALSE(visits->horizontalScrollBar()->isVisible());
        // What an elided cell says is whole in its tooltip.
        const QModelIndex clock = visits->model()->index(0, TVisitListModel::Clock);
        EXPECT_EQ(clock.data(Qt::ToolTipRole).toString(), clock.data().toString());
        EXPECT_TRUE(clock.data().toString().contains("drift")) << qPrintable(clock.data().toString());

        // Wider, every text at its full width again.
        d.resize(2400, 600);
        WaitFor(30);
        EXPECT_EQ(header->sectionSize(TVisitListModel::Link), static_cast<QAbstractItemView*>(visits)->sizeHintForColumn(TVisitListModel::Link));
    });
}

TEST_F(SiteHistoryWindowTest, TheServiceReportOfAPeriodProposesTheKeyAndThePeriodAsItsName)
{
    importRows(0, 999);
    openAtTheOffice();
    siteHistory([&](TSiteHistoryDialog& d) {
        ASSERT_TRUE(d.SelectTransmitter(kKey));
        d.SetPeriod(QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC), QDateTime(QDate(2020, 1, 3), QTime(12, 0), Qt::UTC));
        const QString pdf = dir.filePath("report.pdf");
        messages().queueFileName(pdf);
        d.ServiceReportClick();
        ASSERT_FALSE(messages().shownFileDialogs().isEmpty());
        EXPECT_EQ(messages().shownFileDialogs().last().fileName, kKeyText + "_2020-01-02_2020-01-03.pdf");
        EXPECT_TRUE(QFileInfo(pdf).size() > 0) << "the report is written where asked";
    });
}
