// The Logger Control Sheet offscreen: reading against the virtual transmitter over HART
// and FAST, stopping, clearing, images and exports, and what is kept when a file
// operation is cancelled or fails.
#include "engineretries.h"
#include "imagefile.h"
#include "loggercontent.h"
#include "logtexts.h"
#include "rowdecode.h"
#include "sheetrig.h"
#include "testrows.h"
#include "virtualtransmitter.h"
#include "waiting.h"
#include "wire/date3.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::emulator;
using quentry::test::TSheetRig;

namespace {

// The index is the big-endian 16-bit value at bytes 3 and 4 of a raw row; bytes 0x01 and 0x2C give
// 300.
quint16 heldIndex(const TLogRowBytes& b) { return quint16(b[3] << 8 | b[4]); }

TEmulatorConfig logger(TEmuProtocol protocol, int pages, int rows)
{
    TEmulatorConfig c;
    c.protocol = protocol;
    c.pages = pages;
    c.rows = rows;
    return c;
}

// The rows the store holds are the transmitter's, oldest first.
void expectHeldRows(const TSheetRig& rig, const std::vector<TLogRowBytes>& held, int count)
{
    // count may not exceed what the transmitter holds. Each stored row's index must equal the
    // transmitter's at the same position, which checks order and completeness together.
    ASSERT_LE(size_t(count), held.size());
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(rig.store.Row(i).index, heldIndex(held[size_t(i)])) << "row " << i;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a failed comparison shows that text
    // rather than an empty difference.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QList<QByteArray> storeBytes(const TLogStore& store)
{
    QList<QByteArray> rows;
    // The image bytes of every row, so the store before and after an action can be compared whole.
    for (int i = 0; i < store.LogCount(); ++i) rows << test::ImageBytes(store.Row(i));
    return rows;
}

bool exportGroupEnabled(const TSheetRig& rig)
{
    // The five export buttons are checked together because the sheet enables and disables them as
    // one group.
    return rig.enabled("ButtonSImage") && rig.enabled("ButtonASC") && rig.enabled("ButtonDBase") &&
           rig.enabled("ButtonTrend") && rig.enabled("ButtonReport");
}

// Presses Cancel on the progress dialog of this caption once it has moved past 0.
class TCanceller
{
public:
    // A zero-interval timer fires each time events are processed, which lets it press Cancel while
    // the save is running; waiting for a value above 0 makes sure part of the file is already
    // written.
    explicit TCanceller(const QString& caption)
    {
        FTimer.setInterval(0);
        QObject::connect(&FTimer, &QTimer::timeout, [this, caption] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QProgressDialog*>(w);
                if (d && d->isVisible() && d->windowTitle() == caption && d->value() > 0) {
                    d->cancel();
                    // Counted so the test can require exactly one cancel.
                    ++canceled;
                }
            }
        });
        FTimer.start();
    }
    int canceled = 0;

private:
    QTimer FTimer;
};

} // namespace

// ---- reading ---------------------------------------------------------------------------

TEST(ControlSheetRead, HartReadShowsProgressAndEndsWithTheResult)
{
    TSheetRig rig;
    ASSERT_EQ(rig.connect(logger(TEmuProtocol::Hart, 100, 240)), "");
    EXPECT_FALSE(exportGroupEnabled(rig));
    QStringList lines, times;
    bool onlyStopEnabled = true;
    // Runs on each gauge update. While the read is active it samples the labels and requires that
    // Stop is the only control enabled.
    rig.onGauge = [&](int) {
        if (!rig.sheet->ReadingActive()) return; // the 0 at the end
        lines << rig.text("LabelTotalRec");
        times << rig.text("LabelTime");
        onlyStopEnabled &= rig.enabled("Buttonstop") && !rig.enabled("ButtonStart") && !rig.enabled("ButtonClear") &&
                           !rig.enabled("ButtonSImage") && !rig.enabled("ButtonASC") && !rig.menuEnabled &&
                           !rig.backEnabled;
    };
    ASSERT_TRUE(rig.click("ButtonStart"));

    const auto held = rig.transmitter->loggerRows();
    ASSERT_EQ(rig.store.LogCount(), 240);
    expectHeldRows(rig, held, 240);
    // Every row refreshes the display over HART.
    ASSERT_EQ(lines.size(), 240);
    const QRegularExpression progress(QStringLiteral("^Total: 240, Current: \\d+, Last Index: \\d+$"));
    for (const QString& l : lines) EXPECT_TRUE(progress.match(l).hasMatch()) << qPrintable(l);
    // The last progress line shows Current 239 of 240, counting from 0, and the index of the
    // newest held row.
    EXPECT_EQ(lines.last(), QStringLiteral("Total: 240, Current: 239, Last Index: %1").arg(heldIndex(held.back())));
    for (const QString& t : times) EXPECT_TRUE(t.startsWith("Elapsed Time: ")) << qPrintable(t);
    EXPECT_TRUE(onlyStopEnabled);
    // The gauge starts at ReadGaugePercent(0, 240), reaches 100, then drops to 0; everything
    // before that final 0 must never go down.
    EXPECT_EQ(rig.gauge.first(), ReadGaugePercent(0, 240).value());
    EXPECT_EQ(rig.gauge.at(rig.gauge.size() - 2), 100);
    EXPECT_EQ(rig.gauge.last(), 0) << "the gauge goes back to 0 at the end";
    EXPECT_TRUE(std::is_sorted(rig.gauge.begin(), rig.gauge.end() - 1));

    EXPECT_EQ(rig.text("LabelTotalRec"), "Result: 240 record(s) readed.");
    EXPECT_TRUE(rig.text("LabelTime").startsWith("Elapsed Time: "));
    // Reading is reported once on and once off, with no extra toggles.
    EXPECT_EQ(rig.reading, (QList<bool>{true, false}));
    EXPECT_TRUE(rig.enabled("ButtonStart") && rig.enabled("ButtonClear") && !rig.enabled("Buttonstop"));
    EXPECT_TRUE(exportGroupEnabled(rig) && rig.menuEnabled && rig.backEnabled);
    EXPECT_FALSE(rig.transmitter->loggerState().open);
}

TEST(ControlSheetRead, FastReadOfAFullLoggerRefreshesEvery24Rows)
{
    TSheetRig rig;
    ASSERT_EQ(rig.connect(logger(TEmuProtocol::Fast, 2048, 12288)), "");
    // Records the engine's retries, so requests beyond one per page are allowed only where a retry
    // happened.
    const test::TEngineRetries retries(rig.engine);
    // 240 s for a full logger of 12288 rows on a loaded machine.
    ASSERT_TRUE(rig.click("ButtonStart", 240000));
    const auto held = rig.transmitter->loggerRows();
    ASSERT_EQ(held.size(), 12288u);
    ASSERT_EQ(rig.store.LogCount(), 12288);
    expectHeldRows(rig, held, 12288);
    // Over FAST the display refreshes once per 24 rows: 12288 / 24 = 512 updates, plus the final
    // 0, gives 513.
    EXPECT_EQ(rig.gauge.size(), 12288 / 24 + 1); // and the 0 at the end
    EXPECT_EQ(rig.text("LabelTotalRec"), "Result: 12288 record(s) readed.");
    EXPECT_TRUE(exportGroupEnabled(rig));
    // Each page once; a page asked for again only where the engine retried it (a late byte
    // on a loaded machine).
    EXPECT_EQ(rig.transmitter->stats().fastCount(106), 2048 + retries.of(106));
}

TEST(ControlSheetRead, StopMidReadKeepsTheRowsRead)
{
    TSheetRig rig;
    ASSERT_EQ(rig.connect(logger(TEmuProtocol::Fast, 200, 1200)), "");
    bool pressed = false;
    rig.onGauge = [&](int) {
        // Stop is pressed once, after at least 240 rows, through a zero-delay timer so the click
        // comes after the gauge callback has returned and not inside it.
        if (pressed || rig.store.LogCount() < 240) return;
        pressed = true;
        QTimer::singleShot(0, rig.button("Buttonstop"), &QPushButton::click);
    };
    ASSERT_TRUE(rig.click("ButtonStart"));
    ASSERT_TRUE(pressed);
    const int kept = rig.store.LogCount();
    EXPECT_GE(kept, 240);
    EXPECT_LT(kept, 1200);
    expectHeldRows(rig, rig.transmitter->loggerRows(), kept);
    // The file pointer counts from 0, so the rows kept and the count shown are its position + 1.
    EXPECT_EQ(rig.text("LabelTotalRec"), ResultRecText(rig.reader.FilePointerPos() + 1));
    EXPECT_EQ(rig.reader.FilePointerPos() + 1, kept);
    EXPECT_TRUE(exportGroupEnabled(rig) && rig.enabled("ButtonStart"));
    EXPECT_FALSE(rig.transmitter->loggerState().open) << "the logger is closed after a stop";
}

TEST(ControlSheetRead, AnEmptyLoggerReadsNoRecord)
{
    TSheetRig rig;
    ASSERT_EQ(rig.connect(logger(TEmuProtocol::Hart, 10, 0)), "");
    ASSERT_TRUE(rig.click("ButtonStart"));
    EXPECT_EQ(rig.store.LogCount(), 0);
    EXPECT_EQ(rig.text("LabelTotalRec"), "Result: 0 record(s) readed.");
    // With no rows there is nothing to export, so the export group stays disabled while Start is
    // enabled again.
    EXPECT_FALSE(exportGroupEnabled(rig));
    EXPECT_TRUE(rig.enabled("ButtonStart"));
}

TEST(ControlSheetRead, ClosingThePageDuringAReadEndsTheRead)
{
    for (const TEmuProtocol protocol : {TEmuProtocol::Hart, TEmuProtocol::Fast}) {
        SCOPED_TRACE(protocol == TEmuProtocol::Hart ? "HART" : "FAST");
        TSheetRig rig;
        ASSERT_EQ(rig.connect(logger(protocol, 200, 1200)), "");
        rig.onGauge = [&](int) {
            // Destroying the sheet from a queued call after 48 rows stands for closing the page
            // during the read. The reader must then stop on its own within 30 s, keeping the rows
            // so far and closing the logger, over both protocols.
            if (rig.store.LogCount() >= 48) QTimer::singleShot(0, [&rig] { rig.sheet.reset(); });
        };
        rig.button("ButtonStart")->click();
        EXPECT_TRUE(WaitUntil([&rig] { return !rig.reader.Active(); }, 30000));
        EXPECT_EQ(rig.sheet, nullptr);
        EXPECT_GE(rig.store.LogCount(), 48);
        EXPECT_LT(rig.store.LogCount(), 1200);
        EXPECT_FALSE(rig.transmitter->loggerState().open);
    }
}

// ---- clearing --------------------------------------------------------------------------

TEST(ControlSheetClear, OnlyYesClearsTheLogger)
{
    TSheetRig rig;
    ASSERT_EQ(rig.connect(logger(TEmuProtocol::Hart, 20, 30)), "");
    test::FillStore(rig.store, 5);

    // The answer is queued before the click; No must leave all 30 logger rows in place, and the
    // box must offer No as its default.
    rig.messages.queueAnswer(QMessageBox::No);
    ASSERT_TRUE(rig.click("ButtonClear"));
    ASSERT_EQ(rig.messages.shownMessages().size(), 1);
    const TMessage asked = rig.messages.shownMessages().first();
    EXPECT_EQ(asked.caption, "Confirmation");
    EXPECT_EQ(asked.text, "Are You sure to delete all records from the Device?");
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked.defaultButton, QMessageBox::No);
    EXPECT_EQ(rig.transmitter->loggerState().total, 30);

    rig.messages.queueAnswer(QMessageBox::Yes);
    ASSERT_TRUE(rig.click("ButtonClear"));
    // Yes empties the logger and leaves it closed.
    EXPECT_EQ(rig.transmitter->loggerState().total, 0);
    EXPECT_FALSE(rig.transmitter->loggerState().open);
    EXPECT_EQ(rig.store.LogCount(), 5) << "clearing the transmitter leaves the rows in hand";
}

// ---- images and exports ----------------------------------------------------------------

TEST(ControlSheetFiles, SaveLoadAndExportsMatchTheCommandLineTool)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path() + "/";
    TSheetRig rig;
    rig.sheet->SetFullLog(true);
    ASSERT_EQ(rig.connect(logger(TEmuProtocol::Fast, 60, 300)), "");
    ASSERT_TRUE(rig.click("ButtonStart"));
    ASSERT_EQ(rig.store.LogCount(), 300);
    const QList<QByteArray> read = storeBytes(rig.store);

    rig.messages.queueFileName(base + "site"); // the dialog adds the extension
    ASSERT_TRUE(rig.click("ButtonSImage"));
    const TFileDialogRequest saved = rig.messages.shownFileDialogs().last();
    EXPECT_EQ(saved.caption, "Saving Logger Image File");
    EXPECT_EQ(saved.filter, "Logger Image files (*.img);;All files (*.*)");
    EXPECT_EQ(saved.defaultSuffix, "img");
    EXPECT_TRUE(saved.confirmOverwrite);
    // A 4-byte start and 457 bytes per row: 4 + 457 × 300 = 137,104 bytes.
    EXPECT_EQ(contents(base + "site.img").size(), 4 + 457 * 300);
    EXPECT_TRUE(rig.text("Label4").startsWith("Saved 300 record(s), Elapsed Time: ")) << qPrintable(rig.text("Label4"));
    EXPECT_TRUE(rig.enabled("ButtonStart") && rig.menuEnabled);

    rig.messages.queueFileName(base + "site.img");
    rig.sheet->ButtonLImageClick();
    const TFileDialogRequest opened = rig.messages.shownFileDialogs().last();
    EXPECT_EQ(opened.caption, "Loading Logger Image File");
    EXPECT_EQ(opened.mode, TFileDialogRequest::TMode::Open);
    // The open dialog is given the last name used, without its extension.
    EXPECT_EQ(opened.fileName, base + "site") << "the last name, without its extension";
    EXPECT_EQ(rig.memo, QStringList{"Image File: " + base + "site.img Loaded."});
    EXPECT_EQ(rig.loadedPath, base + "site.img");
    EXPECT_EQ(storeBytes(rig.store), read);
    EXPECT_TRUE(rig.text("Label4").startsWith("Loading from 300 record(s), "));
    // After the load the window works on file data only, so Start and Clear stay off while
    // exports, menu and navigation come on.
    EXPECT_FALSE(rig.access.DeviceFound) << "after a load the window works on file data only";
    EXPECT_FALSE(rig.enabled("ButtonStart") || rig.enabled("ButtonClear"));
    EXPECT_TRUE(exportGroupEnabled(rig) && rig.menuEnabled && rig.nextEnabled && rig.backEnabled);

    rig.messages.queueFileName(base + "gui");
    ASSERT_TRUE(rig.click("ButtonASC"));
    EXPECT_EQ(rig.messages.shownFileDialogs().last().caption, "Saving ASCII Text File");
    EXPECT_TRUE(rig.text("Label4").startsWith("Exported 300 record(s), "));
    EXPECT_EQ(rig.text("LabelTotalRec"), "Result: 300 record(s) readed.");

    // The port is closed while the table is written and open again afterwards.
    QList<bool> connected;
    QTimer sample;
    // Samples the engine's connection on every pass of the event loop during the dBASE export; one
    // false sample shows the port was closed while the table was written.
    QObject::connect(&sample, &QTimer::timeout, [&] { connected << rig.engine.Connected(); });
    sample.start(0);
    rig.messages.queueFileName(base + "gui.dbf");
    ASSERT_TRUE(rig.click("ButtonDBase"));
    sample.stop();
    EXPECT_EQ(rig.messages.shownFileDialogs().last().caption, "Saving Database");
    EXPECT_TRUE(connected.contains(false));
    EXPECT_TRUE(rig.engine.Connected());
    EXPECT_TRUE(rig.text("Label4").startsWith("Exported 300 record(s), "));
    EXPECT_TRUE(exportGroupEnabled(rig) && rig.menuEnabled);

    QProcess cli;
    cli.start(QStringLiteral(QUENTRY_CLI_PROGRAM),
              {"convert", base + "site.img", "--ascii", base + "cli.txt", "--dbf", base + "cli.dbf"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();
    EXPECT_EQ(contents(base + "gui.txt"), contents(base + "cli.txt"));
    EXPECT_EQ(contents(base + "gui.dbf"), contents(base + "cli.dbf"));
    EXPECT_EQ(contents(base + "gui.txt").count("\r\n"), 300);
}

// An image saved by a program that dated rows written after April 2021 21 years early: Load
// Image asks, and places the rows anew as read on the day of the file, or keeps them as stored.
TEST(ControlSheetFiles, LoadImageOffersToPlaceRowsDatedEarlyAnew)
{
    QTemporaryDir dir;
    const QString image = dir.filePath("early.img");
    const QDateTime end(QDate::currentDate().addDays(-1), QTime(12, 0));
    TLogStore early;
    std::vector<TDateTime> written;
    // early holds the rows converted against FirstEraReference; written holds, for each row, the
    // date PlaceDate3 gives relative to end, which is what a Yes answer must set.
    for (const TLogRowBytes& bytes : GenerateLoggerRows(20, 0, 7, MinuteOf(end))) {
        THART_LOG_Row raw;
        std::memcpy(&raw, bytes.data(), sizeof raw);
        THART_PAS_LOG_Row row;
        LogConvertRowAndSwap(raw, row, FirstEraReference());
        early.Log_AddToArray(row);
        written.push_back(PlaceDate3(bytes.data(), fromQDateTime(end)));
    }
    ASSERT_TRUE(SaveImage(image, early, {}).ok);

    // Run once per answer: No keeps the stored dates, Yes replaces each one with its written date.
    // Either way exactly one question is asked, naming the file, the last row's date and the day
    // the file was written.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        TSheetRig rig;
        rig.messages.queueFileName(image);
        rig.messages.queueAnswer(answer);
        rig.sheet->ButtonLImageClick();
        ASSERT_EQ(rig.store.LogCount(), 20);
        ASSERT_EQ(rig.messages.shownMessages().size(), 1);
        const TMessage& asked = rig.messages.shownMessages().last();
        EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_TRUE(asked.text.startsWith("The rows of early.img end on " + toQDateTime(early.Row(19).datetime).date().toString(Qt::ISODate) +
                                          ", more than 20 years before the file was written (" +
                                          QDate::currentDate().toString(Qt::ISODate) + ")"))
            << qPrintable(asked.text);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(rig.store.Row(i).datetime, answer == QMessageBox::Yes ? written[size_t(i)] : early.Row(i).datetime) << i;
    }
    // Rows at their times ask nothing.
    for (int i = 0; i < 20; ++i) early.Row(i).datetime = written[size_t(i)];
    ASSERT_TRUE(SaveImage(image, early, {}).ok);
    TSheetRig rig;
    rig.messages.queueFileName(image);
    rig.sheet->ButtonLImageClick();
    EXPECT_EQ(rig.store.LogCount(), 20);
    EXPECT_TRUE(rig.messages.shownMessages().isEmpty());
}

TEST(ControlSheetFiles, ACancelledSaveLeavesAFileThatLoads)
{
    QTemporaryDir dir;
    TSheetRig rig;
    // 3000 rows make the save last long enough for the canceller to see progress above 0.
    test::FillStore(rig.store, 3000);
    rig.sheet->SetExportGroupEnabled(true);
    const QString path = dir.path() + "/cut.img";
    rig.messages.queueFileName(path);
    TCanceller cancel("Saving Image");
    ASSERT_TRUE(rig.click("ButtonSImage"));
    EXPECT_EQ(cancel.canceled, 1);
    EXPECT_EQ(rig.store.LogCount(), 3000);

    TLogStore back;
    // The cut file must still load and hold a strict prefix of the rows, each identical to the
    // store's row at the same position.
    const TFileResult r = LoadImage(path, back, {});
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_GT(back.LogCount(), 0);
    EXPECT_LT(back.LogCount(), 3000);
    for (int i = 0; i < back.LogCount(); ++i)
        ASSERT_EQ(test::ImageBytes(back.Row(i)), test::ImageBytes(rig.store.Row(i))) << i;
    EXPECT_TRUE(rig.menuEnabled && exportGroupEnabled(rig));
}

TEST(ControlSheetFiles, FailuresAreReportedAndLoseNothing)
{
    QTemporaryDir dir;
    const QString base = dir.path() + "/";
    const QString missing = base + "no such directory/";
    // A valid image of 10 rows with one byte of row 5 spoiled.
    {
        TLogStore ten;
        test::FillStore(ten, 10);
        ASSERT_TRUE(SaveImage(base + "bad.img", ten, {}).ok);
        QFile f(base + "bad.img");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // 4 + 457 × 5 + 100 = 2389 lies 100 bytes into row 5 (counting from 0), so loading must
        // stop with a CRC error.
        f.seek(4 + 457 * 5 + 100);
        f.write("\x7f", 1);
    }
    struct Case
    {
        const char* what;
        std::function<void(TSheetRig&)> act;
        QString message; // the start of the box shown; empty: none
        QString memo;
    } cases[] = {
        {"save into a missing directory",
         [&](TSheetRig& rig) {
             rig.messages.queueFileName(missing + "x.img");
             rig.click("ButtonSImage");
         },
         "Error writing x.img!", {}},
        {"ASCII into a missing directory",
         [&](TSheetRig& rig) {
             rig.messages.queueFileName(missing + "x.txt");
             rig.click("ButtonASC");
         },
         "Error creating x.txt!", {}},
        {"dBASE into a missing directory",
         [&](TSheetRig& rig) {
             rig.messages.queueFileName(missing + "x.dbf");
             rig.click("ButtonDBase");
         },
         "Error creating table x.dbf!", {}},
        {"a corrupt image", [&](TSheetRig& rig) { rig.sheet->LoadImageFile(base + "bad.img"); }, "Crc Error!\rAborted!",
         "Image File: " + base + "bad.img Canceled."},
        {"the load dialog cancelled", [&](TSheetRig& rig) { rig.sheet->ButtonLImageClick(); }, {},
         "Image File:  Canceled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSheetRig rig;
        // Each case starts from a device found, 400 rows and both button groups enabled. After the
        // failure all of that must be as before, and Label4 must be empty.
        rig.access.DeviceFound = true;
        test::FillStore(rig.store, 400);
        rig.sheet->SetStartClearGroupEnabled(true);
        rig.sheet->SetExportGroupEnabled(true);
        const QList<QByteArray> before = storeBytes(rig.store);

        c.act(rig);
        EXPECT_TRUE(rig.sheet->Idle());
        // An empty message means the case must show no box at all, as when the load dialog is
        // cancelled.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(rig.messages.shownMessages().isEmpty());
        } else {
            ASSERT_EQ(rig.messages.shownMessages().size(), 1);
            EXPECT_TRUE(rig.messages.shownMessages().first().text.startsWith(c.message))
                << qPrintable(rig.messages.shownMessages().first().text);
        }
        if (!c.memo.isEmpty()) {
            EXPECT_EQ(rig.memo, QStringList{c.memo});
        }
        EXPECT_EQ(storeBytes(rig.store), before);
        EXPECT_TRUE(rig.access.DeviceFound);
        EXPECT_TRUE(rig.menuEnabled);
        EXPECT_TRUE(exportGroupEnabled(rig));
        EXPECT_TRUE(rig.enabled("ButtonStart") && rig.enabled("ButtonClear"));
        EXPECT_EQ(rig.text("Label4"), "");
    }
}

// ---- hand-offs -------------------------------------------------------------------------

TEST(ControlSheetTrend, ShowTrendHandsTheConvertedTableOrSaysItIsMissing)
{
    TSheetRig rig;
    rig.sheet->SetExportGroupEnabled(true);
    ASSERT_TRUE(rig.click("ButtonTrend"));
    // With no rows, Show Trend hands nothing over.
    EXPECT_TRUE(rig.trendRecords.isEmpty()) << "nothing to show without rows";

    test::FillStore(rig.store, 120);
    ASSERT_TRUE(rig.click("ButtonTrend"));
    // One hand-off with all 120 records, made after the table has been converted.
    EXPECT_EQ(rig.trendRecords, QList<int>{120});
    EXPECT_TRUE(rig.table.TableConverted());
    EXPECT_EQ(rig.text("LabelTotalRec"), "Result: 120 record(s) readed.");
    EXPECT_TRUE(exportGroupEnabled(rig) && rig.menuEnabled && rig.backEnabled && rig.nextEnabled);

    // A sheet built with an empty second argument reports, through the shared message service,
    // that the trend window is not available, and keeps ButtonSimulate hidden.
    TLoggerControlSheet bare({rig.access, rig.reader, rig.read, rig.store, rig.table, rig.messages}, {});
    bare.SetExportGroupEnabled(true);
    bare.findChild<QPushButton*>("ButtonTrend")->click();
    ASSERT_EQ(rig.messages.shownMessages().size(), 1);
    EXPECT_EQ(rig.messages.shownMessages().first().text, "The trend window is not available yet.");
    EXPECT_TRUE(bare.findChild<QPushButton*>("ButtonSimulate")->isHidden());
}
