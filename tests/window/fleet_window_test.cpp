// Program > Fleet... offscreen against a history with several stations: the table worst
// first with each state as a mark and its word, filtered and sorted; the day's attempts in
// the strip; the status read off the window's thread; stations added (refused while wrong),
// changed and removed; the Site History of the chosen one; Collect Now of a virtual
// transmitter, recorded as a collector's attempt.
#include "fleetbuild.h"
#include "fleetdialog.h"
#include "messageservice.h"
#include "pdftext.h"
#include "sqlhistorystore.h"
#include "stationdialog.h"
#include "virtualtransmitter.h"
#include "waiting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::collect;
using namespace quentry::test;

namespace {

// Each test gets a fresh SQLite history in a temporary directory, holding three stations that
// differ in state. open() builds the Fleet dialog over that history and waits for its first
// refresh.
class FleetWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // The history file lives in dir, so it is removed with the fixture.
        store = TSqlHistoryStore::OpenFile(path(), error);
        ASSERT_TRUE(store) << qPrintable(error);
        messages.setScripted(true);
        // ok: collected now, rows minutes old; late: five hours since; failing: three failures.
        AddFineFleetStation(*store, "a-ok", TDeviceKey{96, 81, 1});
        AddFleetStation(*store, "b-late", TDeviceKey{96, 81, 2});
        TFleetAttempt old;
        // A last success five hours in the past is what makes this station late rather than ok.
        old.lastSuccessMs = QDateTime::currentMSecsSinceEpoch() - 5 * kFleetHourMs;
        RecordFleetAttempt(*store, "b-late", old);
        // This station gets no device key, which later keeps Site History disabled for it.
        AddFleetStation(*store, "c-failing");
        // Three failed attempts in a row make this station the failing one, and it sorts first.
        RecordFleetAttempt(*store, "c-failing", FailedFleetAttempt("no answer", 3));
    }

    QString path() const { return dir.filePath("history.sqlite"); }

    std::unique_ptr<TFleetDialog> open()
    {
        // The dialog is given the same history path and an ini file in dir, so nothing is read
        // from outside the test.
        TFleetDialog::TParts parts{*store, messages, path(), dir.filePath("Quentry.ini"), {}, {}, "test"};
        // The Site History hook only records the key it was asked for, so the test can check which
        // station was chosen.
        parts.siteHistory = [this](const TDeviceKey& key) { historyOf = key; };
        auto d = std::make_unique<TFleetDialog>(std::move(parts));
        d->adjustSize();
        d->show();
        // The dialog reads the status on another thread, so a refresh is already under way just
        // after show().
        EXPECT_TRUE(d->Refreshing()) << "the status is read off the window's thread";
        waitRefreshed(*d);
        return d;
    }
    // Connecting before checking Refreshing() means a refresh that ends during the wait is still
    // seen; if none is running, the wait returns at once.
    void waitRefreshed(TFleetDialog& d)
    {
        bool done = false;
        const auto c = QObject::connect(&d, &TFleetDialog::Refreshed, [&done] { done = true; });
        if (d.Refreshing()) {
            EXPECT_TRUE(WaitUntil([&] { return done; }, 20000)) << "no refresh came";
        }
        // The lambda holds a reference to the local done, so it must be disconnected before this
        // function returns.
        QObject::disconnect(c);
    }
    // The stations as the table shows them now, top to bottom.
    QStringList shown(TFleetDialog& d, int column = TFleetTableModel::Station)
    {
        QStringList names;
        // Rows are read through Filter(), so the current filter and sort order decide what is
        // returned.
        for (int r = 0; r < d.Filter().rowCount(); ++r) names << d.Filter().index(r, column).data().toString();
        return names;
    }
    // The label is looked up by its object name.
    QString label(TFleetDialog& d, const char* name) { return d.findChild<QLabel*>(QLatin1String(name))->text(); }

    // A FAST transmitter on a pseudo-terminal of its own, and a station named for it.
    void addFastStation(const QString& name, quint32 deviceId, int rows, int pages)
    {
        emulator::TEmulatorConfig c;
        c.protocol = emulator::TEmuProtocol::Fast;
        c.deviceId = deviceId;
        c.rows = rows;
        c.pages = pages;
        // A zero turnaround lets the transmitter answer at once, which keeps the reads short.
        c.turnaroundMs = 0;
        // The transmitter's clock starts on a whole day, given in minutes: the day count between
        // the two dates times 1440.
        c.startMinute = qint64(QDate(2001, 1, 1).daysTo(QDate(2020, 6, 1))) * 1440;
        transmitter = std::make_unique<emulator::TVirtualTransmitter>(c);
        const QString port = transmitter->start();
        ASSERT_FALSE(port.isEmpty()) << qPrintable(transmitter->errorString());
        TStation s;
        s.name = name;
        s.link = port;
        // The line key comes from the port name, the same way the dialog derives it.
        s.lineKey = LineKeyOf(port);
        s.protocol = prt_MODE3;
        s.device = TDeviceKey{c.factoryId, c.deviceTypeId, c.deviceId};
        ASSERT_TRUE(store->Fleet().AddStation(s)) << qPrintable(store->LastError());
        // device is kept so a test can match the message that names this transmitter.
        device = *s.device;
    }

    QTemporaryDir dir;
    std::unique_ptr<TSqlHistoryStore> store;
    TMessageService messages;
    std::optional<TDeviceKey> historyOf;
    std::unique_ptr<emulator::TVirtualTransmitter> transmitter;
    // It is overwritten by each addFastStation call.
    TDeviceKey device; // of the transmitter of the latest FAST station
};

} // namespace

TEST_F(FleetWindowTest, TheTableShowsTheStationsWorstFirstWithTheirStateInWordsFilteredAndSorted)
{
    auto d = open();
    // The summary counts one failing and one late among three stations and reports the worst
    // level.
    EXPECT_TRUE(label(*d, "LabelFleetSummary").startsWith("CRITICAL - 1 of 3 failing, 1 late"))
        << qPrintable(label(*d, "LabelFleetSummary"));
    EXPECT_EQ(shown(*d), QStringList({"c-failing", "b-late", "a-ok"}));
    // Worst first: the failing station, then the late one, then the ok one.
    EXPECT_EQ(shown(*d, TFleetTableModel::State), QStringList({"failing", "late", "ok"}));
    const QModelIndex mark = d->Filter().index(0, TFleetTableModel::State);
    // The state cell has an icon beside its text.
    EXPECT_FALSE(mark.data(Qt::DecorationRole).value<QIcon>().isNull()) << "a coloured mark beside the word";
    EXPECT_EQ(d->Filter().index(0, TFleetTableModel::Why).data().toString(),
              "3 failed attempts in a row (never collected): no answer");
    EXPECT_EQ(d->Filter().index(2, TFleetTableModel::Overwrite).data().toString(), "42.7");
    EXPECT_EQ(d->Filter().index(2, TFleetTableModel::Clock).data().toString(), "+1.0 s");

    // The day's attempts: one each, in the strip's tooltip.
    EXPECT_EQ(d->Filter().index(0, TFleetTableModel::Day).data(Qt::ToolTipRole).toString(),
              "The last 24 hours: 0 collected, 0 nothing new, 1 failed");

    auto* show = d->findChild<QComboBox*>("ComboFleetShow");
    show->setCurrentText("Needing attention");
    EXPECT_EQ(shown(*d), QStringList({"c-failing", "b-late"}));
    show->setCurrentText("OK");
    EXPECT_EQ(shown(*d), QStringList({"a-ok"}));
    // Every state of the rules can be shown alone.
    for (const TFleetState s : FleetStatesInRuleOrder()) EXPECT_GE(show->findText(FleetStateToken(s), Qt::MatchFixedString), 0);
    show->setCurrentText("Failing");
    EXPECT_EQ(shown(*d), QStringList({"c-failing"}));
    show->setCurrentText("All stations");
    // The filter text also matches a station's device key as shown in the table.
    d->findChild<QLineEdit*>("EditFleetFilter")->setText("96-81-2");
    EXPECT_EQ(shown(*d), QStringList({"b-late"}));
    d->findChild<QLineEdit*>("EditFleetFilter")->clear();

    auto* table = d->findChild<QTableView*>("TableFleet");
    // Sorting by a column replaces the default worst-first order.
    table->sortByColumn(TFleetTableModel::Station, Qt::AscendingOrder);
    EXPECT_EQ(shown(*d), QStringList({"a-ok", "b-late", "c-failing"}));

    // Site History of the chosen station; none for one whose transmitter is not known.
    ASSERT_TRUE(d->ChooseStation("b-late"));
    EXPECT_TRUE(d->findChild<QPushButton*>("ButtonFleetHistory")->isEnabled());
    d->findChild<QPushButton*>("ButtonFleetHistory")->click();
    ASSERT_TRUE(historyOf);
    EXPECT_EQ(historyOf->text(), "96-81-2");
    ASSERT_TRUE(d->ChooseStation("c-failing"));
    // c-failing has no device key, so there is no history to open.
    EXPECT_FALSE(d->findChild<QPushButton*>("ButtonFleetHistory")->isEnabled());

    // The choice stays across a refresh.
    d->Refresh();
    waitRefreshed(*d);
    ASSERT_TRUE(d->Chosen());
    EXPECT_EQ(d->Chosen()->facts.station.name, "c-failing");
}

TEST_F(FleetWindowTest, StationsAreAddedWithTheChecksOfTheCommandLineChangedAndRemoved)
{
    auto d = open();
    // A FAST station without its key: said, and the dialog stays open; then given.
    QStringList said;
    // The first accept leaves out the device key that FAST needs. It is expected to be refused
    // with one message and to leave the dialog open. The answer then fills in the key and accepts
    // again.
    messages.queueDialogAnswer([&](QDialog& dialog) {
        auto& s = dynamic_cast<TStationDialog&>(dialog);
        s.findChild<QLineEdit*>("EditStationName")->setText("weir");
        s.findChild<QLineEdit*>("EditStationLink")->setText("tcp://ds1.site:4001");
        s.findChild<QComboBox*>("ComboStationProtocol")->setCurrentText("fast");
        s.findChild<QSpinBox*>("SpinStationEvery")->setValue(15);
        messages.clearShown();
        s.accept();
        for (const TMessage& m : messages.shownMessages()) said << m.text;
        // If the first accept went through, said stays empty and the size check below fails.
        if (s.result() == QDialog::Accepted) return int(QDialog::Accepted);
        s.findChild<QLineEdit*>("EditStationDevice")->setText("96-81-74566");
        s.accept();
        return s.result();
    });
    d->findChild<QPushButton*>("ButtonFleetAdd")->click();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains("FAST")) << qPrintable(said[0]);
    waitRefreshed(*d);
    TStation weir;
    ASSERT_TRUE(store->Fleet().Station("weir", weir)) << qPrintable(store->LastError());
    EXPECT_EQ(weir.protocol, prt_MODE3);
    EXPECT_EQ(weir.everyMinutes, 15);
    EXPECT_EQ(weir.device->text(), "96-81-74566");
    // The new station joins the three from SetUp.
    EXPECT_EQ(shown(*d).size(), 4);
    ASSERT_TRUE(d->Chosen());
    EXPECT_EQ(d->Chosen()->facts.station.name, "weir") << "the new station is chosen";

    // A name that is taken: refused by the history, nothing changed.
    messages.queueDialogAnswer([&](QDialog& dialog) {
        auto& s = dynamic_cast<TStationDialog&>(dialog);
        s.findChild<QLineEdit*>("EditStationName")->setText("a-ok");
        s.findChild<QLineEdit*>("EditStationLink")->setText("ttyUSB0");
        return int(QDialog::Accepted);
    });
    messages.clearShown();
    d->findChild<QPushButton*>("ButtonFleetAdd")->click();
    ASSERT_EQ(messages.shownMessages().size(), 1);
    EXPECT_TRUE(messages.shownMessages()[0].text.contains("holds a station named a-ok already"))
        << qPrintable(messages.shownMessages()[0].text);

    // Changed: disabled, every 30 minutes.
    ASSERT_TRUE(d->ChooseStation("weir"));
    messages.queueDialogAnswer([&](QDialog& dialog) {
        auto& s = dynamic_cast<TStationDialog&>(dialog);
        // When a station is edited, its name cannot be changed.
        EXPECT_TRUE(s.findChild<QLineEdit*>("EditStationName")->isReadOnly());
        s.findChild<QSpinBox*>("SpinStationEvery")->setValue(30);
        s.findChild<QCheckBox*>("CheckStationEnabled")->setChecked(false);
        return int(QDialog::Accepted);
    });
    d->findChild<QPushButton*>("ButtonFleetEdit")->click();
    waitRefreshed(*d);
    ASSERT_TRUE(store->Fleet().Station("weir", weir));
    EXPECT_EQ(weir.everyMinutes, 30);
    EXPECT_FALSE(weir.enabled);
    EXPECT_EQ(weir.device->text(), "96-81-74566") << "what was not touched stays";

    // Removed after a yes; a no keeps it.
    ASSERT_TRUE(d->ChooseStation("weir"));
    // Each answer is queued before its click, because the click shows the confirmation and waits
    // for the reply.
    messages.queueAnswer(QMessageBox::No);
    d->findChild<QPushButton*>("ButtonFleetRemove")->click();
    EXPECT_TRUE(store->Fleet().Station("weir", weir));
    messages.queueAnswer(QMessageBox::Yes);
    d->findChild<QPushButton*>("ButtonFleetRemove")->click();
    EXPECT_FALSE(store->Fleet().Station("weir", weir));
    waitRefreshed(*d);
    EXPECT_EQ(shown(*d).size(), 3);
}

TEST_F(FleetWindowTest, CollectNowReadsTheStationAndRecordsItsAttempt)
{
    // Forty rows, so the success message and the attempt can be matched exactly.
    ASSERT_NO_FATAL_FAILURE(addFastStation("pumps", 0x000301, 40, 20));

    auto d = open();
    ASSERT_TRUE(d->ChooseStation("pumps"));
    messages.clearShown();
    d->findChild<QPushButton*>("ButtonFleetCollect")->click();
    ASSERT_FALSE(messages.shownMessages().isEmpty());
    // Only the first line of the message is compared.
    EXPECT_EQ(messages.shownMessages().last().text.section('\n', 0, 0),
              "pumps: 40 row(s) added to the record of " + device.text() + ".")
        << qPrintable(messages.shownMessages().last().text);
    std::vector<TStationAttempt> attempts;
    ASSERT_TRUE(store->Fleet().StationAttempts("pumps", 0, 10, attempts));
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].outcome, TAttemptOutcome::Collected);
    // The attempt is recorded with the collector the window names for itself.
    EXPECT_TRUE(attempts[0].collector.startsWith("window on ")) << qPrintable(attempts[0].collector);
    waitRefreshed(*d);
    ASSERT_TRUE(d->ChooseStation("pumps"));
    // Once the refresh is done, the chosen station's facts reflect the rows that were just
    // collected.
    EXPECT_EQ(d->Chosen()->facts.rows, 40);
    EXPECT_EQ(d->Chosen()->facts.lastAttempt->outcome, TAttemptOutcome::Collected);
}

// The Fleet window is modal as the main window runs it: Collect Now's progress dialog is its
// own, and its Cancel takes a click as the window system delivers one; the read stops.
TEST_F(FleetWindowTest, CollectNowIsCancelledFromItsProgressDialogOverTheModalWindow)
{
    // Six thousand rows make the read last long enough for it to be cancelled partway through.
    ASSERT_NO_FATAL_FAILURE(addFastStation("long read", 0x000302, 6000, 1000));

    auto d = open();
    // The window is hidden before its modality changes and shown again, so the new modality takes
    // effect as it would when the main window runs it.
    d->hide();
    d->setWindowModality(Qt::ApplicationModal);
    d->show();
    ASSERT_TRUE(d->ChooseStation("long read"));
    QWidget* owner = nullptr;
    bool enabled = false, clicked = false;
    // click() below does not return until the collect ends, so this timer looks for the progress
    // dialog from inside that wait.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        // After the first click, later ticks do nothing.
        if (clicked) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            if (!progress || !progress->isVisible()) continue;
            owner = progress->parentWidget();
            enabled = progress->isEnabled();
            if (auto* cancel = progress->findChild<QPushButton*>())
                QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {},
                                  cancel->mapTo(progress, cancel->rect().center()));
            clicked = true;
        }
    });
    look.start();
    messages.clearShown();
    d->findChild<QPushButton*>("ButtonFleetCollect")->click();
    look.stop();
    EXPECT_TRUE(clicked) << "the progress dialog came up";
    // The progress dialog must belong to the Fleet window, or the window's modality could block
    // it.
    EXPECT_EQ(owner, d.get());
    EXPECT_TRUE(enabled) << "the dialog is busy, its progress dialog is not";
    std::vector<TStationAttempt> attempts;
    ASSERT_TRUE(store->Fleet().StationAttempts("long read", 0, 10, attempts));
    ASSERT_EQ(attempts.size(), 1u);
    // A cancelled collect is still recorded, but not as Collected, and with fewer than all its
    // rows.
    EXPECT_NE(attempts[0].outcome, TAttemptOutcome::Collected) << "cancelled before its 6000 rows were in";
    EXPECT_LT(attempts[0].rowsAdded, 6000);
    EXPECT_TRUE(d->findChild<QPushButton*>("ButtonFleetCollect")->isEnabled()) << "the dialog takes input again";
}

TEST_F(FleetWindowTest, TheFleetReportOfAPeriodIsWrittenUnderTheNameOfItsDays)
{
    auto d = open();
    // The period covers seven days, counting both ends.
    const QDate first = QDate::currentDate().addDays(-6), last = QDate::currentDate();
    messages.queueDialogAnswer([&](QDialog& ask) {
        ask.findChild<QDateEdit*>("DateFleetFrom")->setDate(first);
        ask.findChild<QDateEdit*>("DateFleetTo")->setDate(last);
        return int(QDialog::Accepted);
    });
    const QString pdf = dir.filePath("fleet.pdf");
    // The answer to the save dialog is queued before the report is asked for.
    messages.queueFileName(pdf);
    messages.clearShown();
    d->findChild<QPushButton*>("ButtonFleetReport")->click();
    ASSERT_FALSE(messages.shownFileDialogs().isEmpty());
    // The suggested file name carries the first and last day of the period in ISO form.
    EXPECT_EQ(messages.shownFileDialogs().last().fileName,
              "fleet_" + first.toString(Qt::ISODate) + "_" + last.toString(Qt::ISODate) + ".pdf");
    ASSERT_FALSE(messages.shownMessages().isEmpty());
    EXPECT_TRUE(messages.shownMessages().last().text.startsWith("The fleet report of 3 station(s) was written to"))
        << qPrintable(messages.shownMessages().last().text);
    const auto text = PdfText(pdf);
    // The rest of the test needs a PDF text extractor; without one it is skipped rather than
    // failed.
    if (!text) GTEST_SKIP() << PdfTextMissing().toStdString();
    const QString t = text->simplified();
    // The report lists the stations worst first, as the table does.
    EXPECT_TRUE(t.indexOf("c-failing failing") < t.indexOf("b-late late") && t.indexOf("b-late late") < t.indexOf("a-ok ok"))
        << qPrintable(t);

    // A period longer than a report shows: said, nothing asked or written.
    messages.queueDialogAnswer([&](QDialog& ask) {
        // Moving the start back a hundred days makes the period longer than a report allows.
        ask.findChild<QDateEdit*>("DateFleetFrom")->setDate(first.addDays(-100));
        return int(QDialog::Accepted);
    });
    messages.clearShown();
    // The number of file dialogs so far is kept, so the check below can confirm none was shown.
    const int dialogs = int(messages.shownFileDialogs().size());
    d->findChild<QPushButton*>("ButtonFleetReport")->click();
    ASSERT_EQ(messages.shownMessages().size(), 1);
    EXPECT_TRUE(messages.shownMessages()[0].text.startsWith("A fleet report covers 1 to 62 whole days"));
    EXPECT_EQ(int(messages.shownFileDialogs().size()), dialogs);
}
