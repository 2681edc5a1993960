// The window on a network link: Setup > Communication takes a tcp:// URL, the status bar
// shows it, Detect and Start Reading read the logger through it; a link that drops during
// the read says why in the status bar and the memo, and the rows read stay.
#include "comsetupdlg.h"
#include "detectionpage.h"
#include "heldrows.h"
#include "mainform.h"
#include "messageservice.h"
#include "quentrywindows.h"
#include "virtualtransmitter.h"
#include "waiting.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::emulator;
using namespace quentry::test;

namespace {

// A fixture that drives the main window against a virtual transmitter listening on TCP.
// startTransmitter must run before chooseInSetup, because its returned URL is what gets typed into
// Setup, and open must run before any step that touches the window. Dialogs and message boxes are
// answered from the message service's queues, so each answer is queued before the click that opens
// it. TearDown destroys the windows first and the transmitter after.
class NetWindow : public ::testing::Test
{
protected:
    QString startTransmitter(const QString& faults = {})
    {
        TEmulatorConfig c;
        c.rows = 30;
        c.turnaroundMs = 0;
        // A plan is parsed and dereferenced only when a fault string is given; with none, the
        // config keeps its own faults.
        if (!faults.isEmpty()) c.faults = *TFaultPlan::parse(faults);
        transmitter = std::make_unique<TVirtualTransmitter>(c);
        TListen l;
        l.kind = TListen::TKind::Tcp;
        return transmitter->start(l);
    }

    void open()
    {
        QFile f(dir.filePath("Quentry.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // No port at start; a history of the test's own.
        f.write("[Main]\nOpenComAtStart=0\nTimeOut=20\nHistoryFile=history.sqlite\n");
        f.close();
        // fallbackDir is the temporary folder, the one holding the Quentry.ini just written.
        TSettingsLocation l;
        l.fallbackDir = dir.path();
        windows = std::make_unique<TQuentryWindows>(l, QStringList{});
        // From here on, dialogs and message boxes take their answers from the queues instead of
        // waiting for a user.
        windows->Messages->setScripted(true);
        main().show();
        WaitFor(30);
    }

    void chooseInSetup(const QString& url)
    {
        // This answer runs when Communication1Click opens the setup dialog. It types the URL into
        // the port combo, presses OK, and returns the dialog's result as the dialog's answer.
        windows->Messages->queueDialogAnswer([url](QDialog& d) {
            d.findChild<QComboBox*>("ComboBoxPort")->setEditText(url);
            static_cast<TComSetupDlgForm&>(d).ButtonOKClick();
            return d.result();
        });
        main().Communication1Click();
        WaitFor(30);
    }

    // Detect, then Start Reading until the read has ended.
    void readLogger()
    {
        main().findChild<QPushButton*>("ButtonRefresh")->click();
        WaitFor(30);
        ASSERT_TRUE(main().DeviceFound());
        main().findChild<QPushButton*>("ButtonNext")->click();
        WaitFor(30);
        bool ended = false;
        // Connecting before the click means the end of even a quick read is seen. ended turns true
        // only when ReadingChanged reports false.
        auto c = QObject::connect(&main(), &TMainForm::ReadingChanged, [&ended](bool active) { ended = !active; });
        main().findChild<QPushButton*>("ButtonStart")->click();
        // The read gets up to 60 s to finish before the assertion fails.
        ASSERT_TRUE(WaitUntil([&ended] { return ended; }, 60000));
        // The lambda captures the local ended by reference, so it is disconnected before this
        // function returns.
        QObject::disconnect(c);
        WaitFor(30);
    }

    // Reads the label's tooltip, not its text; the tests compare whole URLs and messages against
    // it.
    QString panel(const char* name) { return main().findChild<QLabel*>(QLatin1String(name))->toolTip(); }
    TMainForm& main() { return *windows->MainForm; }

    void TearDown() override
    {
        windows.reset();
        transmitter.reset();
    }

    QTemporaryDir dir;
    std::unique_ptr<TVirtualTransmitter> transmitter;
    std::unique_ptr<TQuentryWindows> windows;
};

} // namespace

TEST_F(NetWindow, SetupOpensATcpLinkAndTheLoggerIsReadThroughIt)
{
    const QString url = startTransmitter();
    ASSERT_TRUE(url.startsWith("tcp://127.0.0.1:")) << qPrintable(transmitter->errorString());
    open();
    chooseInSetup(url);
    TCOMEngine& engine = main().COMEngine();
    ASSERT_TRUE(engine.Connected()) << qPrintable(engine.LinkProblem().words);
    EXPECT_TRUE(engine.ComPort().IsNetworkLink());
    EXPECT_EQ(panel("StatusPanel0"), url);
    readLogger();
    // The transmitter's own rows are the reference; the count and each row, in order, must match
    // what the window stored.
    const std::vector<TLogRowBytes> held = transmitter->loggerRows();
    ASSERT_EQ(main().LogStore().LogCount(), int(held.size()));
    for (int i = 0; i < main().LogStore().LogCount(); ++i) expectSameRow(main().LogStore().Row(i), test::held(held[size_t(i)]), size_t(i));
}

TEST_F(NetWindow, ALinkThatDropsDuringTheReadSaysWhyAndKeepsTheRows)
{
    // With this fault plan the link drops partway, so the checks at the end expect more than 10
    // and fewer than 30 of the 30 rows.
    const QString url = startTransmitter(QStringLiteral("unplug/164=20"));
    open();
    chooseInSetup(url);
    ASSERT_TRUE(main().COMEngine().Connected());
    readLogger();
    EXPECT_FALSE(main().COMEngine().Connected());
    EXPECT_EQ(main().COMEngine().LinkProblem().kind, TLinkProblemKind::Lost);
    const QString why = main().COMEngine().LinkProblem().words;
    // The message names the URL first and ends with the peer's closing of the connection.
    EXPECT_TRUE(why.startsWith(url + ": ") && why.endsWith("closed the connection")) << qPrintable(why);
    EXPECT_EQ(panel("StatusPanel1"), why);
    EXPECT_TRUE(main().DetectionPage().MemoLines().contains(why)) << qPrintable(main().DetectionPage().MemoLines().join('\n'));
    EXPECT_GT(main().LogStore().LogCount(), 10);
    EXPECT_LT(main().LogStore().LogCount(), 30);
}

TEST_F(NetWindow, ALinkThatCannotBeOpenedSaysWhyInABoxTheStatusBarAndTheMemo)
{
    open();
    // Port 0 lets the system pick a free port. Closing the probe leaves that port with no
    // listener, so the connect is refused.
    QTcpServer probe; // a port just free: nothing listens there once this is gone
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    // Queued before Setup, since the failed open shows a box that this Ok answers.
    windows->Messages->queueAnswer(QMessageBox::Ok);
    chooseInSetup(url);
    const QString why = url + QStringLiteral(": nothing listens at 127.0.0.1:%1 (connection refused)").arg(url.section(':', -1));
    ASSERT_FALSE(windows->Messages->shownMessages().isEmpty());
    EXPECT_EQ(windows->Messages->shownMessages().last().text, why);
    EXPECT_EQ(panel("StatusPanel1"), why);
    EXPECT_TRUE(main().DetectionPage().MemoLines().contains(why)) << qPrintable(main().DetectionPage().MemoLines().join('\n'));
}

TEST_F(NetWindow, SetupWaitsForAUrlThatNamesALink)
{
    open();
    TComSetupDlgForm& setup = *windows->ComSetupDlgForm;
    auto* port = setup.findChild<QComboBox*>("ComboBoxPort");
    auto* hint = setup.findChild<QLabel*>("LabelPortHint");
    auto* ok = setup.findChild<QPushButton*>("ButtonOK");
    // accepted says whether OK is enabled. An empty says still passes the contains check, and it
    // also means the hint must be hidden.
    const struct
    {
        const char* text;
        bool accepted;
        const char* says;
    } cases[] = {
        {"ttyUSB0", true, ""},
        {"tcp://gw.site:4001", true, "A serial device server, raw TCP"},
        {"rfc2217://gw.site:2217", true, "takes the line settings from here"},
        {"hart-ip://gw.site", true, "A HART-IP gateway (UDP, port 5094); HART only."},
        {"tcp://gw.site", false, "No port named (tcp://HOST:PORT)."},
        {"ftp://gw.site", false, "Unknown kind of link 'ftp://'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        port->setEditText(QString::fromLatin1(c.text));
        EXPECT_EQ(ok->isEnabled(), c.accepted);
        EXPECT_TRUE(hint->text().contains(QLatin1String(c.says))) << qPrintable(hint->text());
        EXPECT_EQ(hint->isHidden(), QLatin1String(c.says).isEmpty());
    }
    // HART-IP carries HART only: with an adapter chosen, OK waits.
    port->setEditText("hart-ip://gw.site");
    setup.findChild<QComboBox*>("ComboBoxAdapter")->setCurrentIndex(1);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(hint->text().contains("choose the HART MODEM adapter")) << qPrintable(hint->text());
}
