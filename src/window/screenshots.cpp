// quentry-screenshots: renders every page and dialog of the window against the virtual
// transmitter into PNG files, for the README and for a look at the layout.
//   quentry-screenshots <directory>
#include "comsetupdlg.h"
#include "demo.h"
#include "fleetdialog.h"
#include "imagedatesquestion.h"
#include "imagefile.h"
#include "logform.h"
#include "mainform.h"
#include "messageservice.h"
#include "linkproblem.h"
#include "quentrywindows.h"
#include "samplehistory.h"
#include "screenshotwriter.h"
#include "transmitterchoicedlg.h"
#include "historytypes.h"
#include "loggercontent.h"
#include "virtualtransmitter.h"
#include "waiting.h"
#include "yesnodlg.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

using namespace quentry;

namespace {

// One writer shared by Save and main: it is opened from the command line first, fail marks the run
// as failed without stopping it, and exitCode ends the run.
TScreenshotWriter gShots;

void Save(QWidget& widget, const QString& name)
{
    gShots.save(widget, name);
}

// A settings file in dir for a window on port, with a site history beside it.
TSettingsLocation SiteSettings(const QString& dir, const QString& port)
{
    // The window finds the history by the relative name history.sqlite in the same dir, which is
    // where main writes the sample history. If the file cannot be opened, nothing is written and
    // the location is still returned.
    QFile ini(QDir(dir).filePath(QStringLiteral("Quentry.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QStringLiteral("[Main]\nComPortName=%1\nTimeOut=%2\nHistoryFile=history.sqlite\n")
                      .arg(port)
                      .arg(TDemoLink::kDemoCycleMs)
                      .toUtf8());
    // Only fallbackDir is set, so the window reads the Quentry.ini just written.
    TSettingsLocation at;
    at.fallbackDir = dir;
    return at;
}

// Presses a read button of the control sheet and waits for the read to end.
bool ReadWith(TMainForm& main, const char* button)
{
    // Looked up by object name. A missing or disabled button returns false without a click.
    auto* b = main.findChild<QPushButton*>(QLatin1String(button));
    if (!b || !b->isEnabled()) {
        std::fprintf(stderr, "%s is not enabled\n", button);
        return false;
    }
    bool ended = false;
    // The connection is made before the click so that the end of a short read is not missed. ended
    // becomes true when ReadingChanged reports false.
    const auto c = QObject::connect(&main, &TMainForm::ReadingChanged, [&ended](bool active) { ended = !active; });
    b->click();
    const bool done = WaitUntil([&ended] { return ended; }, 120000);
    // The lambda holds a reference to the local ended, so it must be disconnected before the
    // function returns.
    QObject::disconnect(c);
    return done;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Without an opened writer there is nowhere to save, so the run ends with 1.
    if (!gShots.open(argc, argv)) return 1;

    TDemoLink demo;
    QString error;
    // The demo link must run before the windows are built, because they take their settings
    // location from it.
    if (!demo.Start(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TQuentryWindows w(demo.Location(), {});
    w.Messages->setScripted(true); // nothing may wait for a person here
    TMainForm& main = *w.MainForm;
    main.show();
    w.LogForm->show();
    // Gives the windows time to lay out before the first shot.
    WaitFor(200);

    main.ButtonRefreshClick();
    Save(main, QStringLiteral("logger-settings"));
    main.ShowPage(TMainForm::kPageDetection);
    Save(main, QStringLiteral("device-detection"));

    // Page 2 mid-read, with the progress line and the estimate.
    main.ButtonNextClick();
    WaitFor(50); // the idle handler moves on
    // Two steps forward, each followed by a short wait so the idle handler runs between them.
    main.ButtonNextClick();
    WaitFor(50);
    QElapsedTimer readClock;
    readClock.start();
    bool reading = false;
    // reading belongs to main and outlives every later signal, so this connection is never
    // removed.
    QObject::connect(&main, &TMainForm::ReadingChanged, [&reading](bool active) { reading = active; });
    if (auto* start = main.findChild<QPushButton*>(QStringLiteral("ButtonStart"))) start->click();
    // Waits until two fifths of the demo rows have arrived, so the shot shows a read in progress.
    // A timeout here is ignored.
    WaitUntil([&main] { return main.LogStore().LogCount() >= TDemoLink::kDemoRows * 2 / 5; }, 120000);
    Save(main, QStringLiteral("logger-control-sheet"));
    Save(*w.LogForm, QStringLiteral("log-window"));
    // If the read does not end, the run is marked failed but the remaining shots are still taken.
    if (!WaitUntil([&reading] { return !reading; }, 180000)) {
        std::fprintf(stderr, "the demo read did not end\n");
        gShots.fail();
    }
    std::fprintf(stderr, "demo read: %d rows in %.1f s\n", main.LogStore().LogCount(), readClock.elapsed() / 1000.0);
    Save(main, QStringLiteral("logger-control-sheet-done"));
    // The rows again later, at a desk without the transmitter.
    QTemporaryDir office;
    // Named from the device ID and today's ISO date inside office, which lives until main returns.
    // The first-start window loads this image further down.
    const QString archived = QDir(office.path())
                                 .filePath(QStringLiteral("%1_%2.img")
                                               .arg(main.DeviceUniqueID().DeviceID)
                                               .arg(QDate::currentDate().toString(Qt::ISODate)));
    if (!SaveImage(archived, main.LogStore(), {}).ok) gShots.fail();

    // The service report of that read: its first page as a PDF reader shows it.
    const QString report = QDir::temp().filePath(QStringLiteral("quentry-service-report.pdf"));
    // Queued before the click, so the scripted message service has this path ready when the report
    // needs a file name.
    w.Messages->queueFileName(report);
    if (auto* button = main.findChild<QPushButton*>(QStringLiteral("ButtonReport"))) button->click();
    const QString page = gShots.directory().filePath(QStringLiteral("service-report"));
    // pdftoppm renders page 1 at 100 dpi as one PNG named page plus .png. A nonzero result,
    // including a program that cannot be started, marks the run failed.
    if (QProcess::execute(QStringLiteral("pdftoppm"), {"-r", "100", "-f", "1", "-l", "1", "-png", "-singlefile", report, page}) == 0)
        std::fprintf(stderr, "%s.png\n", qPrintable(page));
    else
        gShots.fail();
    // The PDF is removed whether or not the rendering worked.
    QFile::remove(report);

    TComSetupDlgForm& setup = *w.ComSetupDlgForm;
    setup.InitPortComboBoxByName(main.COMEngine().PortName());
    setup.show();
    Save(setup, QStringLiteral("communication-setup"));
    // The stored history is kept so that the team value is shown for one shot only and then put
    // back.
    const QString history = setup.History();
    setup.SetHistory(QStringLiteral("postgresql://anna@records.example/site"));
    Save(setup, QStringLiteral("communication-setup-team"));
    setup.SetHistory(history);
    // A network link is shown for one shot, then the current port is restored.
    setup.InitPortComboBoxByName(QStringLiteral("hart-ip://gateway.site"));
    Save(setup, QStringLiteral("communication-setup-network"));
    setup.InitPortComboBoxByName(main.COMEngine().PortName());
    setup.hide();

    TYesNoBottomDlgForm& yesNo = *w.YesNoBottomDlgForm;
    yesNo.Prepare(QStringLiteral("Confirmation"), QStringLiteral("Are You sure to delete all records from the Device?"));
    yesNo.show();
    Save(yesNo, QStringLiteral("yes-no"));
    yesNo.hide();

    {
        TProgressOptions o;
        o.caption = QStringLiteral("Reading RTC ...");
        o.text = QStringLiteral("Reading Month/Day");
        o.maximum = 3;
        o.position = 2;
        // The shot is taken while the handle from showProgress is alive; it goes at the end of the
        // block. The dialog is found among the top-level widgets.
        auto progress = w.Messages->showProgress(o);
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(top); dialog && dialog->isVisible())
                Save(*dialog, QStringLiteral("progress"));
    }

    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                    QStringLiteral("RTC Write Failed!\nPlease try with other device!"), QMessageBox::Ok);
    box.show();
    Save(box, QStringLiteral("message-box"));
    box.hide();

    // The close sequence, as the close box starts it.
    main.close();
    // Closing may take several steps, so the wait is up to 10 s for the form to hide.
    WaitUntil([&main] { return !main.isVisible(); }, 10000);
    w.LogForm->hide();

    // First start at the office: the settings name a port that is not plugged in.
    {
        QFile ini(QDir(office.path()).filePath(QStringLiteral("Quentry.ini")));
        // Overwrites the office settings with only a port name.
        if (ini.open(QIODevice::WriteOnly)) ini.write("[Main]\nComPortName=ttyUSB9\n");
        // Closed before the windows below read the file.
        ini.close();
        TSettingsLocation desk;
        desk.fallbackDir = office.path();
        // A second, separate set of windows; it is destroyed at the end of the block.
        TQuentryWindows at(desk, {});
        at.Messages->setScripted(true);
        at.MainForm->show();
        WaitFor(100);
        Save(*at.MainForm, QStringLiteral("first-start"));
        at.MainForm->LoadImageFile(archived);
        WaitFor(100);
        Save(*at.MainForm, QStringLiteral("logger-control-sheet-no-port"));
    }
    // A transmitter with a longer record and a clock that drifts ahead: the memo after
    // Detect, and Program > Site History...
    {
        QTemporaryDir site;
        const QString history = QDir(site.path()).filePath(QStringLiteral("history.sqlite"));
        QString why;
        // The fleet is added only if the history was written, because both write the same file. A
        // failure marks the run failed, but the shots go on.
        if (!MakeSampleHistory(history, why) || !MakeSampleFleet(history, why)) {
            std::fprintf(stderr, "sample history: %s\n", qPrintable(why));
            gShots.fail();
        }
        emulator::TEmulatorConfig c;
        c.turnaroundMs = 0;
        // The virtual transmitter's clock runs 92 seconds off.
        c.clockOffsetSeconds = 92;
        emulator::TVirtualTransmitter transmitter(c);
        const QString port = transmitter.start();
        // The ini names the transmitter's port, and history.sqlite beside it is the file just
        // filled.
        const TSettingsLocation at = SiteSettings(site.path(), port);
        TQuentryWindows visit(at, {});
        visit.Messages->setScripted(true);
        visit.MainForm->show();
        WaitFor(100);
        visit.MainForm->ButtonRefreshClick();
        visit.MainForm->ShowPage(TMainForm::kPageDetection);
        Save(*visit.MainForm, QStringLiteral("device-detection-history"));
        // Queued before the menu action opens the dialog. It takes two shots, the second on the
        // record tab's second page, and then accepts.
        visit.Messages->queueDialogAnswer([](QDialog& d) {
            d.show();
            Save(d, QStringLiteral("site-history"));
            if (auto* tabs = d.findChild<QTabWidget*>(QStringLiteral("TabsRecord"))) tabs->setCurrentIndex(1);
            Save(d, QStringLiteral("site-history-gaps"));
            d.hide();
            return int(QDialog::Accepted);
        });
        // A missing action is skipped without marking the run failed.
        if (auto* item = visit.MainForm->findChild<QAction*>(QStringLiteral("SiteHistory1"))) item->trigger();
        // Program > Fleet... once its status has come in.
        visit.Messages->queueDialogAnswer([](QDialog& d) {
            auto* fleet = qobject_cast<TFleetDialog*>(&d);
            if (!fleet) return int(QDialog::Rejected);
            fleet->show();
            // The shot waits until the fleet refresh has finished and at least one row is listed.
            if (!WaitUntil([fleet] { return !fleet->Refreshing() && fleet->Model().rowCount() > 0; }, 20000)) gShots.fail();
            WaitFor(100);
            Save(*fleet, QStringLiteral("fleet"));
            fleet->hide();
            return int(QDialog::Accepted);
        });
        if (auto* item = visit.MainForm->findChild<QAction*>(QStringLiteral("Fleet1"))) item->trigger();
        transmitter.stop();
    }
    // A transmitter behind a serial device server: the status bar names the link.
    {
        QTemporaryDir site;
        emulator::TEmulatorConfig c;
        c.turnaroundMs = 0;
        // A short record of 288 rows. Listening over TCP makes start return a URL, and that URL
        // becomes the ComPortName.
        c.rows = 288;
        emulator::TListen listen;
        listen.kind = emulator::TListen::TKind::Tcp;
        emulator::TVirtualTransmitter transmitter(c);
        const QString url = transmitter.start(listen);
        TQuentryWindows remote(SiteSettings(site.path(), url), {});
        remote.Messages->setScripted(true);
        TMainForm& form = *remote.MainForm;
        form.show();
        WaitFor(100);
        form.ButtonRefreshClick();
        WaitFor(100);
        form.ShowPage(TMainForm::kPageDetection);
        Save(form, QStringLiteral("device-detection-network"));
        // The port is closed before the block ends and the transmitter is destroyed.
        form.COMEngine().CloseCom(true);
    }
    // A revisit: the same logger a day on, 288 rows later. Detect says what the history
    // holds, Read New Rows reads only what is new and says where it joined.
    {
        QTemporaryDir site;
        emulator::TEmulatorConfig c;
        c.turnaroundMs = 0;
        c.rows = 576;
        // Cleared about three days ago: the second visit's newest rows are today's.
        c.startMinute = emulator::MinuteOf(QDateTime::currentDateTime()) - (576 + 288) * 5 - 60;
        auto transmitter = std::make_unique<emulator::TVirtualTransmitter>(c);
        QString port = transmitter->start();
        const TSettingsLocation at = SiteSettings(site.path(), port);
        TQuentryWindows revisit(at, {});
        revisit.Messages->setScripted(true);
        TMainForm& form = *revisit.MainForm;
        form.show();
        WaitFor(100);
        // Set after each opening of the port, and repeated after the reopen below.
        form.COMEngine().SetTime_ByteGap(0);
        form.ButtonRefreshClick();
        WaitFor(100);
        form.ShowPage(TMainForm::kPageControlSheet);
        if (!ReadWith(form, "ButtonStart")) gShots.fail();
        // The port is closed before the transmitter behind it is destroyed.
        form.COMEngine().CloseCom(true);
        transmitter.reset();
        // The same start minute with 288 more rows, so the new transmitter holds the first 576
        // rows and then a day of new ones.
        c.rows += 288;
        transmitter = std::make_unique<emulator::TVirtualTransmitter>(c);
        port = transmitter->start();
        if (!form.COMEngine().OpenComByName(port)) gShots.fail();
        form.COMEngine().SetTime_ByteGap(0);
        form.ButtonRefreshClick();
        WaitFor(100);
        form.ShowPage(TMainForm::kPageDetection);
        Save(form, QStringLiteral("device-detection-revisit"));
        form.ShowPage(TMainForm::kPageControlSheet);
        if (!ReadWith(form, "ButtonReadNew")) gShots.fail();
        Save(form, QStringLiteral("logger-control-sheet-new-rows"));
    }
    {
        // The two keys are the devices written by MakeSampleHistory, and the second is
        // preselected. The check accepts any text that TDeviceKey::Parse can read.
        TTransmitterChoiceDlg choice(QStringLiteral("Site History"),
                                     QStringLiteral("Over FAST the transmitter does not tell who it is. Which "
                                                    "transmitter of the site history is this? The rows read join "
                                                    "its record."),
                                     {QStringLiteral("96-81-70211"), QStringLiteral("96-81-74565")},
                                     QStringLiteral("96-81-74565"),
                                     [](const QString& t) { return TDeviceKey::Parse(t).has_value(); }, true);
        choice.show();
        Save(choice, QStringLiteral("transmitter-choice"));
        choice.hide();
    }

    // An image saved by a program that dated rows written after April 2021 21 years early:
    // Load Image asks whether to place them anew.
    {
        QTemporaryDir files;
        const QString path = QDir(files.path()).filePath(QStringLiteral("pumping-station.img"));
        TLogStore rows;
        THART_PAS_LOG_Row row;
        // One row dated 21 years and four months before today, at 8:30.
        row.datetime = fromQDateTime(QDateTime(QDate::currentDate().addYears(-21).addMonths(-4), QTime(8, 30)));
        rows.Log_AddToArray(row);
        TMessageService asked;
        asked.setScripted(true);
        // The scripted service answers No. AskPlacingAnew runs only if the image was saved, and if
        // no question was shown the run fails.
        asked.queueAnswer(QMessageBox::No);
        if (SaveImage(path, rows, {}).ok) AskPlacingAnew(asked, path, rows);
        if (asked.shownMessages().isEmpty()) {
            gShots.fail();
        } else {
            const TMessage& m = asked.shownMessages().last();
            // The last question asked is rebuilt as a real message box, because the scripted
            // service shows nothing.
            QMessageBox question(m.icon, m.caption, m.text, m.buttons);
            question.setDefaultButton(m.defaultButton);
            question.show();
            Save(question, QStringLiteral("image-dates-question"));
            question.hide();
        }
    }

    // The text a permission failure on the port produces.
    QMessageBox refused(QMessageBox::Critical, QStringLiteral("Error"),
                        PortOpenFailureText(QStringLiteral("ttyUSB0"), TLinkProblemKind::Permission, {}, {}),
                        QMessageBox::Ok);
    refused.show();
    Save(refused, QStringLiteral("port-error"));
    refused.hide();
    // Nonzero if any step called fail.
    return gShots.exitCode();
}
