// The main window against the virtual transmitter: start-up from the settings file,
// Detect, the clock and the logger configuration, Setup > Communication, navigation and
// the close sequence. Modal boxes are answered by the message service.
#include "comsetupdlg.h"
#include "controlsheet.h"
#include "detectionpage.h"
#include "logentrymodel.h"
#include "logform.h"
#include "loggersettingspage.h"
#include "mainform.h"
#include "pdftext.h"
#include "reportvisit.h"
#include "messageservice.h"
#include "ptypair.h"
#include "simuform.h"
#include "quentrywindows.h"
#include "adapters.h"
#include "fakeserialport.h"
#include "imagefile.h"
#include "loggercontent.h"
#include "logsimulator.h"
#include "transmitterchoicedlg.h"
#include "trendform.h"
#include "virtualtransmitter.h"
#include "waiting.h"
#include "yesnodlg.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QTableView>
#include <QTimer>
#include <QRegularExpression>
#include <QUrl>
#include <QStatusBar>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <gtest/gtest.h>
#include <cmath>

using namespace quentry;
using namespace quentry::emulator;

// gtest prints a value through a PrintTo overload it can find for the value's type. With this one,
// a failed EXPECT_EQ on two QStrings shows both texts in quotes instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kCmdError = QStringLiteral("CMD error in reply\r\nPlease Detect Again!");

// Each test gets a fresh temporary folder that holds its settings file and its site history. It
// may also start a virtual transmitter, and it builds the window set with open(). The helpers
// below can only be used after open(), because they dereference the window set.
class MainWindowTest : public ::testing::Test
{
protected:
    // The windows go first, so the main form closes its engine's port while the transmitter on the
    // other end of that port still exists. The transmitter is reset only after that.
    void TearDown() override
    {
        windows.reset();
        transmitter.reset();
    }

    // Only the fallback folder is set, and it points at the test's temporary folder. The window
    // therefore reads and writes a settings file that no other test and no real installation
    // shares.
    TSettingsLocation location() const
    {
        TSettingsLocation l;
        l.fallbackDir = dir.path();
        return l;
    }
    // This is the file the window will read at start and write back at the end of its close
    // sequence.
    QString settingsPath() const { return location().ReadPath(); }

    // The defaults are HART and no adapter. TimeOut=20 is written into every settings file.
    // HistoryFile is a bare name, so the history sits beside the settings file.
    void writeSettings(const QString& port, int protocol = prt_HART, int adapter = 0)
    {
        QFile f(settingsPath());
        // An ASSERT inside a void helper only returns from the helper. The calling test goes on,
        // without a settings file, and later checks fail instead.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        // A site history of the test's own, beside the settings file.
        f.write(QStringLiteral("[Main]\nComPortName=%1\nProtocol=%2\nAdapter=%3\nTimeOut=20\nHistoryFile=history.sqlite\n")
                    .arg(port)
                    .arg(protocol)
                    .arg(adapter)
                    .toUtf8());
    }

    // A transmitter with a short logger, and a settings file that opens its port.
    void startTransmitter(TEmulatorConfig c = {}, int adapter = 0, int rows = 30)
    {
        // This overrides whatever rows the caller put in the config. A caller that sets c.rows
        // must therefore pass the same count as rows.
        c.rows = rows;
        // Today's rows, written up to noon: the times of day the tests look at do not
        // depend on when they run.
        if (!c.startMinute && !c.endMinute) c.endMinute = MinuteOf(QDateTime(QDate::currentDate(), QTime(12, 0)));
        // The emulator waits no turnaround time before it answers, so the detect and read
        // sequences run as fast as the engine lets them.
        c.turnaroundMs = 0;
        transmitter = std::make_unique<TVirtualTransmitter>(c);
        // start() gives the path of the port the window should open. An empty path means the
        // emulator failed, and errorString() says why.
        const QString port = transmitter->start();
        ASSERT_FALSE(port.isEmpty()) << qPrintable(transmitter->errorString());
        // The settings file's protocol follows the emulator's. A FAST emulator is written as
        // prt_MODE3 and any other as prt_HART, so the window starts out speaking the transmitter's
        // protocol.
        writeSettings(port, c.protocol == TEmuProtocol::Fast ? prt_MODE3 : prt_HART, adapter);
    }

    void open(const QStringList& arguments = {})
    {
        // Any window set left from an earlier open() in the same test is destroyed here before the
        // new one takes its place. That is what lets the tests call open() in a loop.
        windows = std::make_unique<TQuentryWindows>(location(), arguments);
        // In scripted mode, modal boxes and file dialogs are answered from the queues the tests
        // fill. Messages are recorded in shownMessages() instead of blocking the test.
        messages().setScripted(true);
        main().show();
        // Showing the window alone does not finish start-up. The idle turn lets the work queued
        // for the idle handler run, such as opening the port and loading an image argument.
        idle();
        // The least the engine allows: 20 ms byte gap, 30 ms answer wait.
        if (main().COMEngine().Connected()) main().COMEngine().SetTime_ByteGap(0);
    }

    // Lets the idle handler run (it runs whenever the event queue has emptied).
    static void idle() { WaitFor(30); }

    // Valid only between open() and the next windows.reset().
    TMainForm& main() { return *windows->MainForm; }
    TMessageService& messages() { return *windows->Messages; }
    TLoggerSettingsPage& page1() { return main().LoggerSettingsPage(); }
    // Finds a descendant of the main form by its object name. It returns nullptr if there is none,
    // so a renamed widget makes the calling test crash rather than fail cleanly.
    template <class T> T* control(const char* name) { return main().findChild<T*>(QLatin1String(name)); }
    QString header() { return main().PageCaption(main().ActivePage()); }

    // The click runs the detection. The following idle turn carries out the page change that
    // detection requests, for example to Logger Settings when a logger is found.
    void detect()
    {
        control<QPushButton>("ButtonRefresh")->click();
        idle();
    }

    // Walks the close sequence from the close box to the end; the steps it went through.
    QList<int> closeAndWait()
    {
        QList<int> steps;
        // The lambda captures the local list by reference and is never disconnected. The list is
        // returned as soon as the window is hidden, and only the steps emitted before that are in
        // it.
        QObject::connect(&main(), &TMainForm::CloseStepReached, [&steps](quint8 s) { steps << s; });
        main().close();
        // EXPECT rather than ASSERT, so the caller still gets the steps reached so far and can
        // compare them with kAllCloseSteps.
        EXPECT_TRUE(WaitUntil([this] { return !main().isVisible(); }, 10000)) << "the window did not close";
        return steps;
    }

    // Detect, then "Start Reading" on page 2 until the read has ended.
    void readLogger()
    {
        detect();
        ASSERT_TRUE(main().DeviceFound());
        control<QPushButton>("ButtonNext")->click();
        idle();
        ASSERT_EQ(main().ActivePage(), TMainForm::kPageControlSheet);
        bool ended = false;
        // ReadingChanged(false) marks the end of the read. The connection is kept so it can be
        // removed once the wait is over: later signals would otherwise write into a local that no
        // longer exists.
        auto c = QObject::connect(&main(), &TMainForm::ReadingChanged, [&ended](bool active) { ended = !active; });
        control<QPushButton>("ButtonStart")->click();
        // The read waits up to a minute, which covers the whole logger of a default transmitter
        // (30 rows) at the engine's timing.
        ASSERT_TRUE(WaitUntil([&ended] { return ended; }, 60000));
        QObject::disconnect(c);
    }

    // Setup > Communication, OK with this port typed in.
    void answerSetup(const QString& port)
    {
        // The port is captured by value because the answer runs later, when Communication1Click
        // shows the dialog modally, long after answerSetup has returned.
        messages().queueDialogAnswer([port](QDialog& d) {
            d.findChild<QComboBox*>("ComboBoxPort")->setEditText(port);
            // The OK handler decides the dialog's result itself. Returning d.result() hands the
            // window whatever ButtonOKClick left there, instead of forcing Accepted.
            static_cast<TComSetupDlgForm&>(d).ButtonOKClick();
            return d.result();
        });
    }

    // A log image of generated rows, as the simulator writes one.
    QString generatedImage(const QString& name, int rows)
    {
        TSimulationInputs in;
        in.TotalIndex = rows;
        // A fixed start date makes the generated rows and the saved image the same on every run,
        // whatever the computer's clock says.
        in.StartDate = QDate(2015, 3, 1);
        TLogStore store;
        // Generate fills the store's rows and returns how many it wrote, and that number becomes
        // the store's log count.
        store.SetLogCount(TLogSimulator(in).Generate(store.LogRows()));
        const QString path = dir.filePath(name);
        // A failed save is only recorded. The path is returned either way, so a later load of it
        // fails and shows where the image went wrong.
        EXPECT_TRUE(SaveImage(path, store, {}).ok);
        return path;
    }

    QString saveImage(const QString& name)
    {
        const QString path = dir.filePath(name);
        // The queued name is what the Save Image dialog will return. The click then saves to it
        // before this helper returns.
        messages().queueFileName(path);
        control<QPushButton>("ButtonSImage")->click();
        return path;
    }

    // Declared first, so it is destroyed last. The settings file and history in it still exist
    // while the windows close and write their settings.
    QTemporaryDir dir;
    std::unique_ptr<TVirtualTransmitter> transmitter;
    std::unique_ptr<TQuentryWindows> windows;
};

// The full close sequence in the order the window must go through it: stop the work, wait for it,
// close the port, wait for that, enable again. Tests compare the recorded steps with this list as
// a whole.
const QList<int> kAllCloseSteps = {cla_Stop, cla_WaitForStop, cla_ComClose, cla_WaitForComClose, cla_Enabled};

// A port that opens but never reports closed again (a driver that hangs in its close).
class TStuckPort final : public TSerialPort
{
public:
    // The port reports open at once and tells the engine through the same notification a real open
    // would use.
    bool Open() override
    {
        FOpen = true;
        notifyAfterOpen();
        return true;
    }
    // Close only counts the calls and never clears FOpen. Connected() stays true for good, so any
    // wait for the port to report closed can only end by running out its time bound.
    void Close() override { ++closes; }
    bool Connected() const override { return FOpen; }
    // Writes of any non-negative count are reported as done without going anywhere, and reads
    // never return a byte. The engine sees a port that works but a line on which nobody answers.
    bool Write(const quint8*, int count) override { return count >= 0; }
    int Read(quint8*, int) override { return 0; }
    void ClearBuffer(bool, bool) override {}
    void SetDTR(bool) override {}
    void SetRTS(bool) override {}
    void AbortAllAsync() override {}
    int closes = 0;

protected:
    void ApplySettings() override {}

private:
    bool FOpen = false;
};

} // namespace

TEST_F(MainWindowTest, StartsWithoutSettingsFileClosedAndClosesThroughEveryStep)
{
    // No settings file has been written, so the window starts from its defaults.
    open();
    EXPECT_EQ(main().windowTitle(), "Quentry V1.21 by VOSSEC");
    // The client area is measured as the central widget plus the status bar's height, which must
    // add up to 392 × 304.
    EXPECT_EQ(main().centralWidget()->size() + QSize(0, main().statusBar()->height()), QSize(392, 304));
    EXPECT_EQ(main().StatusPanelText(0), "Closed");
    // What needs the transmitter waits for a port; saved data does not, and the memo says
    // what to do next.
    EXPECT_TRUE(control<QWidget>("PageControl1")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("ButtonRefresh")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("ButtonLImage")->isEnabled());
    const QStringList memo = main().DetectionPage().MemoLines();
    ASSERT_EQ(memo.size(), 2);
    // Only the start is fixed. The rest names the serial ports found on the machine running the
    // test, or says there are none.
    EXPECT_TRUE(memo[0].startsWith("COM1 is not present; ")) << qPrintable(memo[0]);
    EXPECT_EQ(memo[1], "No serial port is open: choose one under Setup > Communication.");
    // The status panel's tool tip repeats the first memo line, the reason the port is closed.
    EXPECT_EQ(control<QLabel>("StatusPanel1")->toolTip(), memo[0]) << "the status bar says why too";
    EXPECT_TRUE(messages().shownMessages().isEmpty()) << "no box at start-up";
    // Tab goes through the controls as they are laid out, gates or not.
    const auto tabOrder = [this](const char* from, int count) {
        // nextInFocusChain goes round in a circle, so the walk stops after count widgets that take
        // Tab focus. Disabled widgets still count, because only the focus policy is looked at.
        QStringList order;
        QWidget* w = control<QWidget>(from);
        while (w && order.size() < count) {
            if (w->focusPolicy() & Qt::TabFocus) order << w->objectName();
            w = w->nextInFocusChain();
        }
        return order;
    };
    EXPECT_EQ(tabOrder("ButtonRefresh", 3), QStringList({"ButtonRefresh", "ButtonLImage", "MemoInfo"}));
    EXPECT_EQ(tabOrder("ButtonStart", 8), QStringList({"ButtonStart", "ButtonReadNew", "Buttonstop", "ButtonClear",
                                                       "ButtonSImage", "ButtonASC", "ButtonDBase", "ButtonTrend"}));
    EXPECT_EQ(tabOrder("Button2", 4), QStringList({"Button2", "Button1", "Button3", "ComboBoxMode"}));
    EXPECT_EQ(header(), "Device Detection");
    EXPECT_FALSE(control<QPushButton>("ButtonBack")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("ButtonNext")->isEnabled());
    EXPECT_EQ(main().COMEngine().Protokoll(), prt_HART);
    EXPECT_EQ(main().COMEngine().Adapter(), adt_None);
    // Without a settings file the window still tries COM1. The memo checked above explains why
    // that port stayed closed.
    EXPECT_EQ(main().COMEngine().PortName(), "COM1") << "port 1 is opened at start by default";
    EXPECT_EQ(windows->ComSetupDlgForm->CycleTime(), 150);
    EXPECT_FALSE(main().FullLog());
    EXPECT_FALSE(windows->LogForm->isVisible());

    // The close box: refused at first, then one step per idle turn; no wait for a port
    // that is closed already.
    EXPECT_EQ(closeAndWait(), kAllCloseSteps);
    QSettings saved(settingsPath(), QSettings::IniFormat);
    // The default port is saved as the number 1 under ComPort, and protocol 0 with adapter 0 are
    // written back as they were.
    EXPECT_EQ(saved.value("Main/ComPort").toInt(), 1);
    EXPECT_EQ(saved.value("Main/Protocol").toInt(), 0);
    EXPECT_EQ(saved.value("Main/Adapter").toInt(), 0);
    // The last step detaches the device from the engine and the logger engine from the device, so
    // both pointers are null once the window has closed.
    EXPECT_EQ(main().OstraDevice().COMEngine(), nullptr) << "detached at the last step";
    EXPECT_EQ(main().LOGGEREngine().OstraDevice(), nullptr);
}

TEST_F(MainWindowTest, FirstArgumentSlashLShowsTheLogWindow)
{
    // Only a first argument of /L, in either case, turns on the full log. The same switch in
    // second place, or a longer word that starts with it, does not.
    const struct { QStringList args; bool fullLog; } cases[] = {
        {{"/L"}, true}, {{"/l", "x"}, true}, {{"x", "/l"}, false}, {{"/list"}, false}};
    for (const auto& c : cases) {
        open(c.args);
        EXPECT_EQ(main().FullLog(), c.fullLog) << qPrintable(c.args.join(' '));
        EXPECT_EQ(windows->LogForm->isVisible(), c.fullLog) << qPrintable(c.args.join(' '));
        // Each case needs its own window set, because the arguments are read only when the windows
        // are built.
        windows.reset();
    }
}

TEST_F(MainWindowTest, IdleWindowDoesNotSpin)
{
    open();
    int turns = 0;
    // The connection ends when this object is destroyed at the end of the test, so the lambda that
    // holds a reference to turns is never called after that.
    QObject scope; // the counter goes with the test
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &scope,
                     [&turns] { ++turns; });
    WaitFor(500);
    EXPECT_LT(turns, 25) << "the idle handler must not keep the event loop busy";
}

TEST_F(MainWindowTest, DetectWithLoggerFillsTheSettingsPageAndNavigates)
{
    TEmulatorConfig c;
    c.pollingAddress = 3;
    startTransmitter(c);
    // The log window is shown so that it collects the communication frames, which is checked near
    // the end of the test.
    open({"/l"});
    ASSERT_TRUE(main().COMEngine().Connected());
    EXPECT_TRUE(main().StatusPanelText(0).startsWith("pts/")) << qPrintable(main().StatusPanelText(0));
    EXPECT_TRUE(control<QWidget>("PageControl1")->isEnabled());
    bool startClear = false;
    // This keeps the last value emitted, so after detection it says whether the Start/Clear group
    // ended up enabled.
    QObject::connect(&main(), &TMainForm::StartClearGroupEnable, [&startClear](bool on) { startClear = on; });

    detect();
    EXPECT_TRUE(main().DeviceFound());
    EXPECT_TRUE(main().LoggerDetected());
    EXPECT_TRUE(startClear);
    EXPECT_EQ(main().PollingAddress(), 3);
    EXPECT_EQ(main().TestedDevice().UniqueID.DeviceID, c.deviceId);
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageLoggerSettings);
    EXPECT_EQ(header(), "Logger Settings");
    const QStringList memo = main().DetectionPage().MemoLines();
    // The first four memo lines hold the polling address and the three identifiers, in that order.
    // The others are only looked for anywhere in the memo.
    EXPECT_EQ(memo.mid(0, 4), QStringList({"Polling Address: 3", QString("FactoryID: %1").arg(c.factoryId),
                                           QString("DeviceTypeID: %1").arg(c.deviceTypeId),
                                           QString("DeviceID: %1").arg(c.deviceId)}));
    EXPECT_TRUE(memo.contains("On-board logger detected!"));
    EXPECT_TRUE(memo.contains("RTC Initialized!"));
    EXPECT_EQ(memo.filter("Date on RTC: ").size(), 1);
    // The date picker is filled from the clock read during detection, so it matches the
    // transmitter's date rather than the computer's.
    EXPECT_EQ(page1().JvDatePickerEdit1->date(), transmitter->clock().date());
    // The transmitter starts with configuration 111.
    EXPECT_EQ(page1().ComboBoxMode->currentText(), "Linear Mode (Scheduled Mode)");
    EXPECT_EQ(page1().ComboBoxExtEvent->currentText(), "Errors And Warnings");
    EXPECT_EQ(page1().ComboBoxStatusEvent->currentText(), "Internal Status change");
    EXPECT_EQ(page1().LabelVal1->text(), "Cycle Time (sec):");
    EXPECT_TRUE(page1().LabelVal2->isHidden());
    EXPECT_TRUE(control<QPushButton>("ButtonRefresh")->isEnabled());
    EXPECT_TRUE(main().menuBar()->actions().constFirst()->isEnabled());
    EXPECT_TRUE(messages().shownMessages().isEmpty());
    // The log window took the frames.
    EXPECT_GT(windows->LogForm->CommunicationList().count(), 10);

    // Back and Next are requests that the idle handler carries out.
    control<QPushButton>("ButtonBack")->click();
    // The click only asks for the page change, so the page is still Logger Settings until the idle
    // turn below.
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageLoggerSettings);
    idle();
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageDetection);
    EXPECT_FALSE(control<QPushButton>("ButtonBack")->isEnabled());
    control<QPushButton>("ButtonNext")->click();
    idle();
    // Two Next clicks are needed: from Detection to Logger Settings, then to the Control Sheet.
    control<QPushButton>("ButtonNext")->click();
    idle();
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageControlSheet);
    EXPECT_EQ(header(), "Logger Control Sheet");
    EXPECT_FALSE(control<QPushButton>("ButtonNext")->isEnabled());
    // The handler is called directly because the button is disabled, and a click on a disabled Qt
    // button does nothing. What is checked is that the handler itself keeps the page.
    main().ButtonNextClick();
    idle();
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageControlSheet) << "Next on the last page stays";
}

TEST_F(MainWindowTest, DetectWithoutLoggerStaysOnTheFirstPage)
{
    TEmulatorConfig c;
    c.featureId = 12145; // third digit 1: no logger
    startTransmitter(c);
    open();
    bool startClear = false;
    // This ORs each value in, so any emission that enabled the group would be caught, not just the
    // last one.
    QObject::connect(&main(), &TMainForm::StartClearGroupEnable, [&startClear](bool on) { startClear |= on; });
    detect();
    EXPECT_TRUE(main().DeviceFound());
    EXPECT_FALSE(main().LoggerDetected());
    EXPECT_FALSE(startClear);
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageDetection);
    // Exactly one box is shown, and it says what to do. The memo has its own, shorter line.
    ASSERT_EQ(messages().shownMessages().size(), 1);
    EXPECT_EQ(messages().shownMessages()[0].text, "On-board logger is NOT detected!\r\nPlease try with other device!");
    EXPECT_TRUE(main().DetectionPage().MemoLines().contains("On-board logger NOT detected!"));
    EXPECT_TRUE(control<QPushButton>("ButtonRefresh")->isEnabled());
    EXPECT_TRUE(main().menuBar()->actions().constFirst()->isEnabled());
    EXPECT_FALSE(main().PageEnabled(TMainForm::kPageLoggerSettings));
}

TEST_F(MainWindowTest, DetectWithNoDeviceOnTheLine)
{
    test::TPtyPair silent; // a port nobody answers on
    ASSERT_TRUE(silent.isValid());
    // The settings open the far end of a pseudo-terminal that nothing reads or answers. The port
    // opens, but detection hears nothing.
    writeSettings(silent.slavePath());
    open();
    ASSERT_TRUE(main().COMEngine().Connected());
    detect();
    EXPECT_FALSE(main().DeviceFound());
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageDetection);
    ASSERT_EQ(messages().shownMessages().size(), 1);
    EXPECT_EQ(messages().shownMessages()[0].text, "Device Not Found!\r\nPlease Detect Again!");
    // The memo is replaced by a single line, with none of the lines an earlier detection would
    // have left.
    EXPECT_EQ(main().DetectionPage().MemoLines(), QStringList{"Device is not found."});
    EXPECT_FALSE(control<QPushButton>("ButtonNext")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("ButtonRefresh")->isEnabled());
}

TEST_F(MainWindowTest, DetectWithTheAdapterNotAnswering)
{
    // The adapter number 1 in the settings asks for an adapter that the emulated line does not
    // have.
    startTransmitter({}, 1); // the settings ask for the USB link adapter; the line has none
    open();
    // A time scale of 0.02 is applied before detection, so the waits for an adapter that never
    // answers stay short in the test.
    main().COMEngine().Tavix().SetTimeScale(0.02);
    detect();
    EXPECT_EQ(main().DetectionPage().MemoLines(), QStringList{"Communication Adapter is not found."});
    EXPECT_FALSE(main().DeviceFound());
    // Back and Next are enabled, but the pages behind them are not: nothing moves.
    EXPECT_TRUE(control<QPushButton>("ButtonNext")->isEnabled());
    // Next is enabled but its page is not. The direct call and the idle turn show that the request
    // is dropped.
    main().ButtonNextClick();
    idle();
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageDetection);
}

TEST_F(MainWindowTest, ClockWriteSyncAndReadInRemoteMode)
{
    startTransmitter();
    open();
    detect();
    ASSERT_EQ(main().ActivePage(), TMainForm::kPageLoggerSettings);

    page1().JvDatePickerEdit1->setDate(QDate(2015, 6, 30));
    // 23:59 on the last day of June: the date, hour and minute must all reach the transmitter's
    // clock as typed.
    page1().JvSpinEditHour->setValue(23);
    page1().JvSpinEditMin->setValue(59);
    page1().Button1->click();
    EXPECT_EQ(transmitter->clock().date(), QDate(2015, 6, 30));
    EXPECT_EQ(transmitter->clock().time().hour(), 23);
    EXPECT_EQ(transmitter->clock().time().minute(), 59);
    EXPECT_FALSE(transmitter->remoteMode()) << "remote mode is left after the write";
    EXPECT_TRUE(messages().shownMessages().isEmpty());

    // Sync. takes the PC's date and time, read one after the other.
    page1().CurrentDate = [] { return QDate(2024, 2, 29); };
    page1().CurrentTime = [] { return QTime(7, 5); };
    page1().Button3->click();
    EXPECT_EQ(transmitter->clock().date(), QDate(2024, 2, 29));
    EXPECT_EQ(transmitter->clock().time().hour(), 7);

    // The picker is first set to a date that cannot be the transmitter's, so the checks below
    // prove that Read overwrote it.
    page1().JvDatePickerEdit1->setDate(QDate(2000, 1, 1));
    page1().Button2->click(); // Read
    EXPECT_EQ(page1().JvDatePickerEdit1->date(), QDate(2024, 2, 29));
    EXPECT_EQ(page1().JvSpinEditHour->value(), 7);
    EXPECT_EQ(page1().JvSpinEditMin->value(), 5);

    // Remote mode refused: the write fails and says so.
    transmitter->setFaults(*TFaultPlan::parse("rc/130=*:16"));
    page1().Button1->click();
    ASSERT_EQ(messages().shownMessages().size(), 1);
    EXPECT_EQ(messages().shownMessages()[0].text, "RTC Write Failed!\r\nPlease try with other device!");
    // The transmitter's clock still holds the value from Sync., so nothing was written.
    EXPECT_EQ(transmitter->clock().date(), QDate(2024, 2, 29));
    EXPECT_TRUE(page1().Button1->isEnabled()) << "the page is usable again after the request";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone";
}

TEST_F(MainWindowTest, LoggerConfigurationRoundTrip)
{
    startTransmitter();
    open();
    detect();
    // 2113 names every digit; 2117 has a mode this program has no entry for.
    const struct { int stored; QString mode; QString value1Label; } cases[] = {
        {2113, "Event Mode (PV changed precent)", "Limit Value (%):"},
        {2117, "", "Limit Value (%):"},
    };
    for (const auto& c : cases) {
        // The stored number is split into its configuration digits and written straight through
        // the engine. The page's Read must then show what the transmitter holds.
        main().LoggerSettings().LoggerConfig.digits = SplitDigits(float(c.stored));
        ASSERT_TRUE(main().LoggerSettings().WriteLoggerConfig());
        page1().Button4->click(); // Read
        EXPECT_EQ(page1().ComboBoxMode->currentText(), c.mode) << c.stored;
        EXPECT_EQ(page1().ComboBoxExtEvent->currentText(), "Errors And Warnings") << c.stored;
        EXPECT_EQ(page1().ComboBoxStatusEvent->currentText(), "Internal Status change") << c.stored;
        page1().JvSpinEditVal1->setValue(42.5);
        page1().Button5->click(); // Write, the lists unchanged
        // value_or(NAN) makes a missing parameter fail the check, because NaN compares unequal to
        // everything.
        EXPECT_EQ(transmitter->parameter(34).value_or(NAN), float(c.stored)) << c.stored;
        // Parameter 35 takes the first value typed on the page. Parameter 34 keeps the
        // configuration, even though the mode list shows nothing for 2117.
        EXPECT_EQ(transmitter->parameter(35).value_or(NAN), 42.5f) << c.stored;
    }
    EXPECT_EQ(page1().LabelVal1->text(), "Limit Value (%):") << "kept from the last mode with an entry";

    // The mode list relabels the values when the user picks an entry.
    page1().ComboBoxMode->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt sends only for the user's choices, so the
    // signal is emitted here as a user's pick would.
    emit page1().ComboBoxMode->activated(0);
    EXPECT_EQ(page1().LabelVal1->text(), "-");
    EXPECT_TRUE(page1().JvSpinEditVal1->isHidden());
    EXPECT_TRUE(page1().LabelExtEvent->isHidden());
    page1().ComboBoxMode->setCurrentIndex(4);
    emit page1().ComboBoxMode->activated(4);
    EXPECT_EQ(page1().LabelVal1->text(), "Limit Value 1:");
    EXPECT_FALSE(page1().JvSpinEditVal2->isHidden());
}

TEST_F(MainWindowTest, SetupCommunicationAppliesTheTamboAdapter)
{
    startTransmitter();
    open();
    const QString port = transmitter->slavePath();
    // Kept to show that Cancel leaves the byte gap as it was after open() set it.
    const quint32 gapBefore = main().COMEngine().Time_ByteGap();

    // Cancel changes nothing.
    messages().queueDialogAnswer([](QDialog&) { return int(QDialog::Rejected); });
    main().Communication1Click();
    EXPECT_EQ(main().COMEngine().Adapter(), adt_None);
    EXPECT_EQ(main().COMEngine().Time_ByteGap(), gapBefore);

    messages().queueDialogAnswer([&port](QDialog& d) {
        auto* adapter = d.findChild<QComboBox*>("ComboBoxAdapter");
        adapter->setCurrentIndex(3);
        // The adapter is picked through activated, as the user would pick it. The protocol list
        // follows the adapter, which is checked below as FAST (MODE3).
        emit adapter->activated(3);
        d.findChild<QComboBox*>("ComboBoxPort")->setEditText(port);
        d.findChild<QSpinBox*>("JvSpinEditTimeOut")->setValue(40);
        d.findChild<QCheckBox*>("CheckBoxQuickReplies")->setChecked(true);
        static_cast<TComSetupDlgForm&>(d).ButtonOKClick();
        return d.result();
    });
    main().Communication1Click();
    TComSetupDlgForm& setup = *windows->ComSetupDlgForm;
    EXPECT_EQ(setup.Adapter(), 3);
    EXPECT_EQ(setup.findChild<QComboBox*>("ComboBoxProtokol")->currentText(), "FAST (MODE3)");
    TCOMEngine& engine = main().COMEngine();
    EXPECT_EQ(engine.Adapter(), adt_IrDA);
    EXPECT_EQ(engine.IrDAAdapterType, iratype_TAMBO);
    EXPECT_EQ(engine.Protokoll(), prt_MODE3);
    // The dialog's time-out of 40 becomes the engine's byte gap, replacing the 0 that open() had
    // set.
    EXPECT_EQ(engine.Time_ByteGap(), 40u);
    EXPECT_TRUE(engine.QuickReplies());
    EXPECT_TRUE(engine.Connected());
    EXPECT_EQ(engine.PortName(), port);
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageDetection);

    // Written at close, not before.
    EXPECT_EQ(QSettings(settingsPath(), QSettings::IniFormat).value("Main/Adapter").toInt(), 0);
    EXPECT_EQ(closeAndWait(), kAllCloseSteps);
    EXPECT_FALSE(engine.Connected());
    QSettings saved(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("Main/Adapter").toInt(), 3);
    // Protocol 1 is the MODE3 protocol the adapter brought with it; HART was saved as 0.
    EXPECT_EQ(saved.value("Main/Protocol").toInt(), 1);
    EXPECT_EQ(saved.value("Main/ComPortName").toString(), port);
    EXPECT_EQ(saved.value("Main/TimeOut").toInt(), 40);
    EXPECT_EQ(saved.value("Main/QuickReplies").toInt(), 1);

    // The next start shows them on in the dialog and has them on in the engine.
    windows.reset();
    open();
    EXPECT_TRUE(windows->ComSetupDlgForm->QuickReplies());
    EXPECT_TRUE(main().COMEngine().QuickReplies());
}

TEST_F(MainWindowTest, ClosingDuringAReadStopsTheReaderFirst)
{
    TEmulatorConfig c;
    c.rows = 30;
    startTransmitter(c);
    open();
    detect();
    ASSERT_TRUE(main().DeviceFound());
    TLOGGEREngine& reader = main().LOGGEREngine();
    int rows = 0;
    bool finished = false, finishedWhileOpen = false;
    // The read is started straight on the logger engine. Each row delivered is counted, and the
    // finish handler records whether the port was still open when it ran.
    reader.OnRdLogger = [&rows](TLOGGEREngine*, const THART_PAS_LOG_Row&) { ++rows; };
    reader.OnFinish = [&](TLOGGEREngine*) {
        finished = true;
        finishedWhileOpen = main().COMEngine().Connected();
    };
    reader.InitReadByRecord();
    // Waiting for three rows makes sure the read is under way before the close box is pressed.
    ASSERT_TRUE(WaitUntil([&] { return rows >= 3; }, 5000));
    ASSERT_TRUE(reader.Active());

    EXPECT_EQ(closeAndWait(), kAllCloseSteps);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(finishedWhileOpen) << "the read ended before the port was closed";
    EXPECT_FALSE(reader.Active());
    // Fewer than the logger's 30 rows shows the read was cut short, not run to its end before the
    // close went on.
    EXPECT_LT(rows, 30);
    EXPECT_FALSE(transmitter->loggerState().open) << "the reader closed the logger on its way out";
}

// ---- page 2 in the window --------------------------------------------------------------

TEST_F(MainWindowTest, ReadingOnPageTwoHoldsTheWindowAndClosingStopsTheReadFirst)
{
    startTransmitter();
    open();
    detect();
    control<QPushButton>("ButtonNext")->click();
    idle();
    ASSERT_EQ(header(), "Logger Control Sheet");
    // The Simulate button stays hidden unless the simulator has been enabled.
    EXPECT_TRUE(control<QPushButton>("ButtonSimulate")->isHidden());

    bool endedWhileOpen = false;
    QObject::connect(&main(), &TMainForm::ReadingChanged, [&](bool active) {
        if (!active) endedWhileOpen = main().COMEngine().Connected();
    });
    control<QPushButton>("ButtonStart")->click();
    // Five stored rows show the read is running, so the state checked next is the state during a
    // read.
    ASSERT_TRUE(WaitUntil([&] { return main().LogStore().LogCount() >= 5; }, 10000));
    EXPECT_TRUE(main().ControlSheet()->ReadingActive());
    EXPECT_TRUE(main().OperationRunning());
    EXPECT_FALSE(control<QPushButton>("ButtonBack")->isEnabled());
    EXPECT_FALSE(control<QAction>("Exit1")->isEnabled()) << "the menu is off during a read";
    EXPECT_TRUE(control<QPushButton>("Buttonstop")->isEnabled());
    EXPECT_GT(main().GaugePercent(), 0);
    EXPECT_FALSE(control<QLabel>("LabelTime")->text().trimmed().isEmpty());

    // The close box is pressed while the read runs, and the full sequence must still be walked,
    // with the read stopped first.
    EXPECT_EQ(closeAndWait(), kAllCloseSteps);
    EXPECT_TRUE(endedWhileOpen) << "the read ended before the port was closed";
    EXPECT_FALSE(main().LOGGEREngine().Active());
    EXPECT_LT(main().LogStore().LogCount(), 30);
    EXPECT_FALSE(transmitter->loggerState().open) << "the reader closed the logger on its way out";
}

TEST_F(MainWindowTest, ClosingDuringAFastPageReadStopsItBeforeThePortCloses)
{
    TEmulatorConfig c;
    c.protocol = TEmuProtocol::Fast;
    // Six hundred rows over FAST keep the page read going long enough for the close box to be
    // pressed in the middle of it.
    startTransmitter(c, 0, 600);
    open();
    detect();
    ASSERT_TRUE(main().DeviceFound());
    control<QPushButton>("ButtonNext")->click();
    idle();

    QList<int> steps;
    QObject::connect(&main(), &TMainForm::CloseStepReached, [&steps](quint8 s) { steps << s; });
    bool endedWhileOpen = false;
    QObject::connect(&main(), &TMainForm::ReadingChanged, [&](bool active) {
        if (!active) endedWhileOpen = main().COMEngine().Connected();
    });
    // The page read holds the click until it ends: the close box is pressed from inside it.
    bool closeAsked = false;
    QTimer poll;
    poll.setInterval(5);
    // The timer fires from the event loop that the read runs inside the click. Once 48 rows are
    // stored it presses the close box, and only once, because of the flag.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (closeAsked || main().LogStore().LogCount() < 48) return;
        closeAsked = true;
        main().close();
    });
    poll.start();
    // Over FAST the read asks whose rows these are: kept out of the history here.
    messages().queueDialogAnswer([](QDialog&) { return TTransmitterChoiceDlg::kLeaveOut; });
    // This returns only when the page read has ended, which here happens through the close
    // sequence started from the timer.
    control<QPushButton>("ButtonStart")->click();
    poll.stop();
    ASSERT_TRUE(closeAsked);
    // The close sequence may still be going on after the click returns, so the test waits for the
    // window to be hidden.
    EXPECT_TRUE(WaitUntil([this] { return !main().isVisible(); }, 10000));
    EXPECT_EQ(steps, kAllCloseSteps);
    EXPECT_TRUE(endedWhileOpen) << "the read ended before the port was closed";
    EXPECT_LT(main().LogStore().LogCount(), 600);
    EXPECT_FALSE(transmitter->loggerState().open);
}

TEST_F(MainWindowTest, ClearLoggerOnlyAfterYesInTheYesNoDialog)
{
    startTransmitter();
    open();
    detect();
    ASSERT_TRUE(main().DeviceFound());
    QString title, text;
    // A No first and then a Yes, each with its own answer queued. The logger must still hold its
    // 30 rows after No and none after Yes.
    for (const int answer : {TYesNoBottomDlgForm::mrNo, TYesNoBottomDlgForm::mrYes}) {
        // The answer is captured by value. It is chosen each time round, while title and text are
        // written back for the checks.
        messages().queueDialogAnswer([&, answer](QDialog& d) {
            title = d.windowTitle();
            text = static_cast<TYesNoBottomDlgForm&>(d).Message();
            return answer;
        });
        main().ControlSheet()->ButtonClearClick();
        EXPECT_EQ(title, "Confirmation");
        EXPECT_EQ(text, "Are You sure to delete all records from the Device?");
        EXPECT_EQ(transmitter->loggerState().total, answer == TYesNoBottomDlgForm::mrYes ? 0 : 30);
    }
}

TEST_F(MainWindowTest, ImageFromTheCommandLineOrADropLoadsAsLoadImageWould)
{
    startTransmitter();
    open();
    readLogger();
    ASSERT_EQ(main().LogStore().LogCount(), 30);
    EXPECT_TRUE(control<QAction>("Exit1")->isEnabled());
    // After the read has ended, the gauge is back at zero and the menu is usable again.
    EXPECT_EQ(main().GaugePercent(), 0);
    const QString image = saveImage("site.img");
    ASSERT_TRUE(QFileInfo(image).isFile());
    // The window set is closed, so the image is loaded by fresh windows that never saw the rows.
    windows.reset();

    const struct { QStringList args; bool loaded; } cases[] = {
        {{image}, true}, {{"/l", image}, true}, {{dir.filePath("missing.img")}, false}};
    for (const auto& c : cases) {
        open(c.args);
        const bool done = WaitUntil([this] { return main().LogStore().LogCount() > 0; }, 3000);
        EXPECT_EQ(done, c.loaded) << qPrintable(c.args.join(' '));
        EXPECT_EQ(main().ActivePage(), c.loaded ? TMainForm::kPageControlSheet : TMainForm::kPageDetection);
        EXPECT_EQ(main().windowTitle(),
                  c.loaded ? QStringLiteral("Quentry V1.21 by VOSSEC - site.img") : QStringLiteral("Quentry V1.21 by VOSSEC"));
        // The memo names the last argument as an absolute path, and it says Canceled for a file
        // that could not be loaded.
        const QString path = QFileInfo(c.args.constLast()).absoluteFilePath();
        EXPECT_EQ(main().DetectionPage().MemoLines(),
                  QStringList{QStringLiteral("Image File: %1 %2").arg(path, c.loaded ? "Loaded." : "Canceled.")});
        windows.reset();
    }

    open();
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(image)});
    // The window must accept the drag when it enters before it can take the drop. Both events
    // share the mime data, which the test deletes itself once both have been sent.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main(), &drop);
    EXPECT_TRUE(WaitUntil([this] { return main().LogStore().LogCount() == 30; }, 3000));
    EXPECT_EQ(main().windowTitle(), "Quentry V1.21 by VOSSEC - site.img");
    delete data;

    // Detect starts from no rows; page 0's "Load Image" brings them back.
    detect();
    EXPECT_EQ(main().LogStore().LogCount(), 0);
    EXPECT_EQ(main().windowTitle(), "Quentry V1.21 by VOSSEC");
    EXPECT_FALSE(control<QPushButton>("ButtonSImage")->isEnabled());
    // The Load Image button is on the Detection page, so the test goes back there first.
    main().ShowPage(TMainForm::kPageDetection);
    messages().queueFileName(image);
    control<QPushButton>("ButtonLImage")->click();
    EXPECT_EQ(main().LogStore().LogCount(), 30);
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageControlSheet);
    EXPECT_TRUE(control<QPushButton>("ButtonSImage")->isEnabled());
    // Rows from a file do not enable a read. Start waits for the next detection that finds a
    // device.
    EXPECT_FALSE(control<QPushButton>("ButtonStart")->isEnabled()) << "file data only until the next Detect";
    EXPECT_FALSE(main().PageEnabled(TMainForm::kPageLoggerSettings));
}

TEST_F(MainWindowTest, ShowTrendOpensTheTrendWindowAndTheTableKeepsEveryRow)
{
    startTransmitter();
    open();
    readLogger();
    const QString image = saveImage("trend.img");
    windows.reset();

    for (const bool slashD : {false, true}) {
        open(slashD ? QStringList{"/d", image} : QStringList{image});
        ASSERT_TRUE(WaitUntil([this] { return main().LogStore().LogCount() == 30; }, 3000));
        int shownRows = -1;
        // Both results start at the opposite of what is expected, so the checks fail if the trend
        // dialog never reached the queued answer.
        bool tableShown = !slashD;
        messages().queueDialogAnswer([&](QDialog& d) {
            auto* trend = qobject_cast<TTrendForm*>(&d);
            if (!trend) return int(QDialog::Rejected);
            // The filters are reset when the dialog is shown. Reading the proxy's rows before
            // show() would count the state from before the reset.
            trend->show(); // what a modal run does first: its filters reset on show
            shownRows = trend->Proxy() ? trend->Proxy()->rowCount() : -1;
            tableShown = trend->findChild<QTableView*>("DBGrid1")->isVisibleTo(trend);
            trend->hide();
            return int(QDialog::Accepted);
        });
        control<QPushButton>("ButtonTrend")->click();
        EXPECT_EQ(shownRows, 30);
        EXPECT_EQ(tableShown, slashD) << "\"/d\" shows the table view";
        // The main table's model shows all 30 rows again once the trend window has closed.
        EXPECT_EQ(main().LogTable().Model().rowCount(), 30) << "the table shows every row again";
        EXPECT_TRUE(control<QPushButton>("ButtonTrend")->isEnabled());
        EXPECT_TRUE(control<QAction>("Exit1")->isEnabled());
        windows.reset();
    }
}

TEST_F(MainWindowTest, ServiceReportNamesWhatTheSessionKnowsOfTheRows)
{
    startTransmitter();
    open();
    readLogger();
    auto* report = control<QPushButton>("ButtonReport");
    ASSERT_TRUE(report->isEnabled());

    // After a read: the detected transmitter, the link, the clock and the configuration.
    const QString afterRead = dir.filePath("read.pdf");
    messages().queueFileName(afterRead);
    report->click();
    EXPECT_TRUE(messages().shownMessages().isEmpty());
    auto text = test::PdfText(afterRead, {"-layout"});
    // The report is read back as text through an external PDF-to-text tool. Without that tool the
    // test is skipped, not failed.
    if (!text) GTEST_SKIP() << test::PdfTextMissing().toStdString();
    QString t = text->simplified();
    const THART_PAS_UniqueID& id = main().DeviceUniqueID();
    for (const QString& s : {QStringLiteral("Manufacturer id %1").arg(id.FactoryID),
                             QStringLiteral("Device id %1").arg(id.DeviceID), QStringLiteral("Protocol HART"),
                             QStringLiteral("Adapter HART MODEM"), QStringLiteral("Clock offset"),
                             QStringLiteral("Logger mode"), QStringLiteral("Source read from the transmitter"),
                             QStringLiteral("Rows 30")})
        EXPECT_TRUE(t.contains(s)) << s.toStdString();
    // The hash it names is the one of the image Save Image then writes.
    const QString image = saveImage("site.img");
    // The report names the hash of the rows as Save Image writes them, and the file saved next
    // must have exactly that hash.
    EXPECT_TRUE(t.contains("SHA-256 " + FileSha256(image) + " of these rows as Save Image writes them"));
    EXPECT_TRUE(report->isEnabled() && control<QAction>("Exit1")->isEnabled()) << "all enabled again";

    // A loaded image: the file and its hash; what the file cannot say, it says so.
    main().ShowPage(TMainForm::kPageDetection);
    messages().queueFileName(image);
    control<QPushButton>("ButtonLImage")->click();
    const QString afterLoad = dir.filePath("loaded.pdf");
    messages().queueFileName(afterLoad);
    report->click();
    // The result is used without a check because the first report was read back with the same
    // tool.
    t = test::PdfText(afterLoad, {"-layout"})->simplified();
    EXPECT_TRUE(t.contains("Identity not recorded in this file"));
    EXPECT_TRUE(t.contains("Clock check not read"));
    EXPECT_TRUE(t.contains("Source image file site.img SHA-256 " + FileSha256(image)));

    // The trend window's Main menu: the rows of the filter's period.
    const QString period = dir.filePath("period.pdf");
    bool enabled = false;
    messages().queueDialogAnswer([&](QDialog& d) {
        auto* trend = qobject_cast<TTrendForm*>(&d);
        if (!trend) return int(QDialog::Rejected);
        trend->show();
        auto* item = trend->findChild<QAction*>("ServiceReport1");
        enabled = item && item->isEnabled();
        auto* begin = trend->findChild<QTimeEdit*>("BeginTime");
        // Ten rows of 300 seconds each move the begin by 3000 seconds, 50 minutes. The count below
        // uses the same 50 minutes as a fraction of a day.
        begin->setTime(begin->time().addSecs(10 * 300)); // the first ten rows left out
        trend->ApplyFilter();
        messages().queueFileName(period);
        if (item) item->trigger();
        trend->hide();
        return int(QDialog::Accepted);
    });
    control<QPushButton>("ButtonTrend")->click();
    EXPECT_TRUE(enabled);
    const auto periodText = test::PdfText(period, {"-layout"});
    ASSERT_TRUE(periodText);
    t = periodText->simplified();
    int inPeriod = 0;
    const TLogStore& rows = main().LogStore();
    // Row times are counted in days, so 50.0/1440 is 50 minutes. The 1e-9 keeps a row that lies
    // exactly on the new begin in the count. Of 30 rows five minutes apart, 20 are counted.
    for (int i = 0; i < rows.LogCount(); ++i) inPeriod += rows.Row(i).datetime >= rows.Row(0).datetime + 50.0 / 1440 - 1e-9;
    // More than 15 rows in the period makes sure the filter left a real share of the rows, not
    // almost none of them.
    EXPECT_GT(inPeriod, 15);
    EXPECT_TRUE(t.contains(QStringLiteral("Rows %1").arg(inPeriod))) << t.left(1500).toStdString();
    EXPECT_TRUE(t.contains("of the whole image file"));

    // No rows, no report.
    detect();
    // Detection empties the store, and with no rows the report button is turned off.
    EXPECT_FALSE(report->isEnabled());
}

// A transmitter whose clock says March 2005 (never set, or an old logger): its rows are
// placed against that clock, in 2005, not in the era this computer's clock would pick (2026).
TEST_F(MainWindowTest, ARowIsPlacedAgainstTheTransmittersClock)
{
    const QDateTime clock(QDate(2005, 3, 1), QTime(12, 0));
    TEmulatorConfig c;
    // The last row is written 20 minutes before noon on the transmitter's clock. The clock offset
    // is the signed number of seconds from the computer's time now to that moment, which puts the
    // transmitter in March 2005.
    c.endMinute = MinuteOf(clock.addSecs(-20 * 60));
    c.clockOffsetSeconds = QDateTime::currentDateTime().secsTo(clock);
    startTransmitter(c, 0, 12);
    open();
    readLogger();
    const TLogStore& rows = main().LogStore();
    // Twelve rows ending 20 minutes before noon all lie on the morning of 1 March 2005. Every row
    // must show that date.
    ASSERT_EQ(rows.LogCount(), 12);
    for (int i = 0; i < rows.LogCount(); ++i)
        EXPECT_EQ(toQDateTime(rows.Row(i).datetime).date(), clock.date()) << i;
}

TEST_F(MainWindowTest, SimulateImageIsHiddenUnlessAskedFor)
{
    startTransmitter(); // the pages are enabled only while a port is open
    open();
    auto* simulate = control<QPushButton>("ButtonSimulate");
    EXPECT_TRUE(simulate->isHidden());
    // Turning the simulator on shows the button at once. The Control Sheet that holds it must be
    // reachable too.
    main().SetSimulatorEnabled(true);
    EXPECT_FALSE(simulate->isHidden());
    EXPECT_TRUE(main().PageEnabled(TMainForm::kPageControlSheet)) << "the way to the button";
    // The simulator generates into the window's store; its rows then save and export like read ones.
    messages().queueDialogAnswer([](QDialog& dialog) {
        auto* form = qobject_cast<TSimuForm*>(&dialog);
        if (!form) return int(QDialog::Rejected);
        TSimulationInputs in = form->Inputs();
        // 300 rows are asked for, then Generate and OK are pressed. The dialog's own result is
        // returned, so a form that refuses OK leaves the store empty.
        in.TotalIndex = 300;
        form->SetInputs(in);
        form->findChild<QPushButton*>("ButtonGenerate")->click();
        form->findChild<QPushButton*>("ButtonOk")->click();
        return form->result();
    });
    main().ControlSheet()->ButtonSimulateClick();
    EXPECT_TRUE(messages().shownMessages().isEmpty());
    EXPECT_EQ(main().LogStore().LogCount(), 300);
    EXPECT_TRUE(control<QPushButton>("ButtonSImage")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("ButtonASC")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("ButtonTrend")->isEnabled());
}

TEST(MainWindowArguments, TheImageArgumentIsAFileOrAnImgNameButNotTheSwitch)
{
    QTemporaryDir d;
    const QString existing = d.filePath("site.bin");
    // The temporary QFile creates the file empty and closes it when it goes out of scope. The
    // argument names an existing file whose name does not end in .img.
    QFile(existing).open(QIODevice::WriteOnly);
    const struct { QStringList args; QString image; } cases[] = {
        {{}, ""}, {{"/l"}, ""}, {{"/d"}, ""}, {{"/l", "a.IMG"}, "a.IMG"}, {{existing}, existing},
        {{"x", "b.img", "c.img"}, "b.img"}, {{"nothing"}, ""}};
    for (const auto& c : cases) EXPECT_EQ(TMainForm::ImageArgument(c.args), c.image) << qPrintable(c.args.join(' '));
}

TEST_F(MainWindowTest, APortThatNeverReportsClosedDoesNotHangTheWindow)
{
    writeSettings(QStringLiteral("COM4"));
    // The main form is built by hand so it gets this port in place of a real one. The reference
    // stays usable because the form owns the port and outlives the checks.
    auto port = std::make_unique<TStuckPort>();
    TStuckPort& stuck = *port;
    TMessageService service;
    service.setScripted(true);
    TLogForm log;
    log.show();
    // The settings name a port, but the injected port opens whatever the name, so the engine
    // reports connected after the first idle turn.
    TMainForm form(service, location(), {}, std::move(port));
    form.AttachWindows(&log, nullptr, nullptr);
    form.show();
    idle();
    ASSERT_TRUE(form.COMEngine().Connected());

    QList<int> steps;
    QObject::connect(&form, &TMainForm::CloseStepReached, [&steps](quint8 s) { steps << s; });
    QElapsedTimer clock;
    clock.start();
    form.close();
    // The 15 seconds are well beyond the form's bound on waiting for the port, so a hang shows up
    // as a failed wait and not as a test that never ends.
    ASSERT_TRUE(WaitUntil([&form] { return !form.isVisible(); }, 15000)) << "the close sequence hung";
    EXPECT_EQ(steps, kAllCloseSteps);
    EXPECT_GE(stuck.closes, 1);
    // The sequence finished only after the form had waited its full bound for a port that never
    // reports closed.
    EXPECT_GE(clock.elapsed(), TMainForm::kPortCloseWaitMs) << "it waited its bound first";
    bool logged = false;
    for (int i = 0; i < log.ErrorList().count(); ++i)
        logged |= log.ErrorList().entry(i).message.contains("did not report closed");
    EXPECT_TRUE(logged);
}

TEST_F(MainWindowTest, SetupCommunicationDoesNotHangOnAPortThatNeverReportsClosed)
{
    writeSettings(QStringLiteral("COM4"));
    auto port = std::make_unique<TStuckPort>();
    TStuckPort& stuck = *port;
    TMessageService service;
    service.setScripted(true);
    TLogForm log;
    log.show(); // a hidden log window drops its entries
    TComSetupDlgForm setup;
    TMainForm form(service, location(), {}, std::move(port));
    form.AttachWindows(&log, &setup, nullptr);
    form.show();
    idle();
    ASSERT_TRUE(form.COMEngine().Connected());

    service.queueDialogAnswer([](QDialog& d) {
        // OK with the settings unchanged still closes the current port, so the form must wait for
        // a port that never reports closed before it opens the new one.
        static_cast<TComSetupDlgForm&>(d).ButtonOKClick();
        return d.result();
    });
    QElapsedTimer clock;
    clock.start();
    // Runs the whole Setup dialog and the reopen before it returns, so the elapsed time covers the
    // bounded wait.
    form.Communication1Click();
    EXPECT_GE(stuck.closes, 1);
    EXPECT_GE(clock.elapsed(), TMainForm::kPortCloseWaitMs) << "it waited its bound first";
    EXPECT_LT(clock.elapsed(), 15000) << "and then went on";
    bool logged = false;
    for (int i = 0; i < log.ErrorList().count(); ++i)
        logged |= log.ErrorList().entry(i).message.contains("opening the new one anyway");
    EXPECT_TRUE(logged);
}

// ---- a port that cannot be opened, and the desk without one ------------------------------------

const QString kNoPortLine = QStringLiteral("No serial port is open: choose one under Setup > Communication.");

TEST_F(MainWindowTest, SetupWithAMissingPortSaysWhyAndWhatToDo)
{
    startTransmitter();
    open();
    ASSERT_TRUE(main().COMEngine().Connected());
    // A path that names no port. The setup dialog's OK closes the working port and tries this one.
    answerSetup("/dev/ttyQuentry9");
    main().Communication1Click();
    idle();
    EXPECT_FALSE(main().COMEngine().Connected());
    ASSERT_EQ(messages().shownMessages().size(), 1);
    const QString why = messages().shownMessages()[0].text;
    // The box names the missing port and then either the ports that were found or that there are
    // none, depending on the machine.
    EXPECT_TRUE(QRegularExpression("^/dev/ttyQuentry9 is not present; (ports found: .+|no serial ports found)$")
                    .match(why)
                    .hasMatch())
        << qPrintable(why);
    // The memo holds the reason and then the line saying what to do. The status tool tip gives the
    // same reason.
    EXPECT_EQ(main().DetectionPage().MemoLines(), QStringList({why, kNoPortLine}));
    EXPECT_EQ(main().StatusPanelText(0), "Closed");
    EXPECT_EQ(control<QLabel>("StatusPanel1")->toolTip(), why);
    EXPECT_FALSE(control<QPushButton>("ButtonRefresh")->isEnabled());

    // The right port again: the reason goes, Detect comes back.
    answerSetup(transmitter->slavePath());
    main().Communication1Click();
    idle();
    EXPECT_TRUE(main().COMEngine().Connected());
    // Still one box: opening the right port shows no new message, and the memo and tool tip are
    // cleared.
    EXPECT_EQ(messages().shownMessages().size(), 1);
    EXPECT_TRUE(main().DetectionPage().MemoLines().isEmpty());
    EXPECT_TRUE(control<QLabel>("StatusPanel1")->toolTip().isEmpty());
    EXPECT_TRUE(control<QPushButton>("ButtonRefresh")->isEnabled());
}

TEST_F(MainWindowTest, APortRefusedForPermissionNamesTheDialoutGroup)
{
    // Tests run as root, whom no device refuses: the refusal comes from the port layer.
    writeSettings(QStringLiteral("ttyUSB0"));
    auto port = std::make_unique<test::TFakeSerialPort>();
    // The injected port refuses every open with a permission problem, which the form turns into
    // the dialout hint.
    port->setFailOpen(true, TLinkProblemKind::Permission, "Permission denied");
    TMessageService service;
    service.setScripted(true);
    TComSetupDlgForm setup;
    TMainForm form(service, location(), {}, std::move(port));
    // Only the setup dialog is attached, because the test needs no log window.
    form.AttachWindows(nullptr, &setup, nullptr);
    form.show();
    idle();
    const QString hint = "ttyUSB0 may not be opened by this user: add yourself to the dialout group "
                         "(sudo adduser $USER dialout) and log in again";
    // At start-up the reason goes only to the memo and the status tool tip. A box appears only
    // when the user tries again through Setup.
    EXPECT_EQ(form.DetectionPage().MemoLines(), QStringList({hint, kNoPortLine})) << "at start-up: the memo";
    EXPECT_TRUE(service.shownMessages().isEmpty()) << "and no box";
    EXPECT_EQ(form.findChild<QLabel*>("StatusPanel1")->toolTip(), hint);

    service.queueDialogAnswer([](QDialog& d) {
        static_cast<TComSetupDlgForm&>(d).ButtonOKClick();
        return d.result();
    });
    form.Communication1Click();
    ASSERT_EQ(service.shownMessages().size(), 1);
    EXPECT_EQ(service.shownMessages()[0].text, hint);
    EXPECT_EQ(form.DetectionPage().MemoLines(), QStringList({hint, kNoPortLine}));
}

TEST_F(MainWindowTest, AtTheOfficeSavedImagesAreUsableWithoutAPort)
{
    // The image is written before open(), with no transmitter and no settings file, so the window
    // has no port.
    const QString image = generatedImage("archive.img", 120);
    open();
    ASSERT_FALSE(main().COMEngine().Connected());
    // The dialog is expected to start in the documents folder, or in the home folder if there is
    // no documents folder.
    const QString start = QFileInfo(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).isDir()
                              ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                              : QDir::homePath();

    // Load Image, with the dialog starting in the documents folder, not the program's.
    messages().queueFileName(image);
    control<QPushButton>("ButtonLImage")->click();
    idle();
    EXPECT_EQ(messages().shownFileDialogs().last().directory, start);
    EXPECT_NE(messages().shownFileDialogs().last().directory, QCoreApplication::applicationDirPath());
    ASSERT_EQ(main().LogStore().LogCount(), 120);
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageControlSheet);
    // The buttons that work on stored rows are on; those that need the transmitter stay off.
    for (const char* name : {"ButtonSImage", "ButtonASC", "ButtonDBase", "ButtonTrend"})
        EXPECT_TRUE(control<QPushButton>(name)->isEnabled()) << name;
    for (const char* name : {"ButtonStart", "ButtonClear", "Buttonstop", "ButtonRefresh"})
        EXPECT_FALSE(control<QPushButton>(name)->isEnabled()) << name;

    // Show Trend on the file's rows.
    int trendRows = -1;
    messages().queueDialogAnswer([&](QDialog& d) {
        auto* trend = qobject_cast<TTrendForm*>(&d);
        if (!trend) return int(QDialog::Rejected);
        trend->show(); // what a modal run does first
        // The filters are reset on show, so the proxy counts what the trend window actually
        // offers.
        trendRows = trend->Proxy() ? trend->Proxy()->rowCount() : -1;
        trend->hide();
        return int(QDialog::Accepted);
    });
    control<QPushButton>("ButtonTrend")->click();
    EXPECT_EQ(trendRows, 120);

    // Both exports, each proposing the loaded file's own name in the folder last used.
    messages().queueFileName(dir.filePath("archive.txt"));
    control<QPushButton>("ButtonASC")->click();
    EXPECT_EQ(messages().shownFileDialogs().last().fileName, dir.filePath("archive.txt"));
    EXPECT_EQ(messages().shownFileDialogs().last().directory, dir.path());
    messages().queueFileName(dir.filePath("archive.dbf"));
    control<QPushButton>("ButtonDBase")->click();
    EXPECT_EQ(messages().shownFileDialogs().last().fileName, dir.filePath("archive.dbf"));
    // Both exports must have written files that are not empty.
    EXPECT_EQ(QFile(dir.filePath("archive.txt")).size() > 0 && QFile(dir.filePath("archive.dbf")).size() > 0, true);
    // An empty name is Cancel. The check is only on what the Save Image dialog proposed: the
    // loaded file's own name.
    messages().queueFileName(QString()); // Cancel
    control<QPushButton>("ButtonSImage")->click();
    EXPECT_EQ(messages().shownFileDialogs().last().fileName, dir.filePath("archive.img"));
    EXPECT_TRUE(messages().shownMessages().isEmpty());
    EXPECT_FALSE(main().COMEngine().Connected());
}

TEST_F(MainWindowTest, ALoadAfterAFailedDetectionReachesTheControlSheet)
{
    test::TPtyPair silent; // a port nobody answers on
    ASSERT_TRUE(silent.isValid());
    // A port that opens but on which nobody answers, so detection fails before the image is
    // loaded.
    writeSettings(silent.slavePath());
    const QString image = generatedImage("after.img", 30);
    open();
    detect();
    ASSERT_FALSE(main().DeviceFound());
    messages().queueFileName(image);
    control<QPushButton>("ButtonLImage")->click();
    idle();
    EXPECT_EQ(main().ActivePage(), TMainForm::kPageControlSheet);
    // Rows from a file enable the Control Sheet on their own, without a successful detection.
    EXPECT_TRUE(main().PageEnabled(TMainForm::kPageControlSheet)) << "no detection needed for a file's rows";
    EXPECT_TRUE(control<QPushButton>("ButtonTrend")->isEnabled());
}

TEST_F(MainWindowTest, TheSaveDialogProposesTheTransmitterAndTheDay)
{
    TEmulatorConfig c;
    // A known device id, so the proposed name can be checked in full.
    c.deviceId = 4711;
    startTransmitter(c);
    open();
    // The date is taken before and after the read, so the test still passes when the read runs
    // across midnight and the window proposes either day.
    const QString before = QDate::currentDate().toString(Qt::ISODate);
    readLogger();
    const QString after = QDate::currentDate().toString(Qt::ISODate);
    // Cancel: only the name the dialog proposed matters, and no image is written.
    messages().queueFileName(QString());
    control<QPushButton>("ButtonSImage")->click();
    const QString proposed = QFileInfo(messages().shownFileDialogs().last().fileName).fileName();
    EXPECT_TRUE(proposed == "4711_" + before + ".img" || proposed == "4711_" + after + ".img") << qPrintable(proposed);
    messages().queueFileName(QString());
    control<QPushButton>("ButtonASC")->click();
    // The text export proposes the same stem as the image, the device id and the day, with its own
    // extension.
    EXPECT_EQ(QFileInfo(messages().shownFileDialogs().last().fileName).completeBaseName(),
              QFileInfo(proposed).completeBaseName())
        << "the exports propose the same stem";
}
