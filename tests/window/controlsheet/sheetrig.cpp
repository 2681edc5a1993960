/*
 * Builds a Logger Control Sheet for tests, with every part the main window would hand it and hooks
 * that record what the sheet asks for. The constructor chains the message service into the engine,
 * the engine into the device and the device into the reader, then points each hook at a rig field
 * and only then creates the sheet. connect puts a virtual transmitter behind the engine and
 * detects it. click presses a button and waits for the sheet to go idle. The destructor undoes the
 * chain in reverse order.
 */
#include "sheetrig.h"

#include "virtualtransmitter.h"
#include "waiting.h"

#include <QLabel>
#include <QPushButton>

namespace quentry::test {

// The hooks are filled before the sheet is made, because the sheet receives them by value at
// construction.
TSheetRig::TSheetRig()
{
    messages.setScripted(true);
    engine.SetFeedback(&messages);
    device.SetComEngine(&engine);
    reader.SetOstraDevice(&device);
    hooks.setMenuEnabled = [this](bool on) { menuEnabled = on; };
    hooks.setBackEnabled = [this](bool on) { backEnabled = on; };
    hooks.setNextEnabled = [this](bool on) { nextEnabled = on; };
    hooks.setGauge = [this](int p) {
        gauge << p;
        if (onGauge) onGauge(p);
    };
    hooks.readingChanged = [this](bool on) { reading << on; };
    // Clearing here leaves memo with the lines of the latest image load only.
    hooks.imageLoadStarting = [this] { memo.clear(); };
    hooks.imageLoadFinished = [this](const QString& line, const QString& path, bool loaded) {
        memo << line;
        if (loaded) loadedPath = path;
    };
    hooks.showTrend = [this](TLogTableModel& t) { trendRecords << t.RecordCount(); };
    sheet = std::make_unique<TLoggerControlSheet>(TControlSheetParts{access, reader, read, store, table, messages}, hooks);
    sheet->resize(392, 220);
}

TSheetRig::~TSheetRig()
{
    // The sheet goes first so that nothing on it still drives the reader or engine while they are
    // detached and the port is closed.
    sheet.reset();
    reader.SetOstraDevice(nullptr);
    engine.CloseCom(true);
}

QString TSheetRig::connect(emulator::TEmulatorConfig config)
{
    const bool fast = config.protocol == emulator::TEmuProtocol::Fast;
    // config is a copy, so zeroing the turnaround leaves the caller's value alone.
    config.turnaroundMs = 0;
    transmitter = std::make_unique<emulator::TVirtualTransmitter>(config);
    const QString port = transmitter->start();
    if (port.isEmpty()) return transmitter->errorString();
    // Any protocol other than Fast is opened as HART.
    const TProtokoll protocol = fast ? prt_MODE3 : prt_HART;
    engine.SetProtokoll(protocol);
    if (!engine.OpenComByName(port)) return QStringLiteral("the port did not open");
    engine.SetTime_ByteGap(0); // 20 ms byte gap, 30 ms answer wait: the transmitter answers at once
    if (detection.Detect(protocol) != TDetection::TOutcome::Found) return QStringLiteral("not detected");
    sheet->SetStartClearGroupEnabled(true); // as the window does after a detection
    return {};
}

QPushButton* TSheetRig::button(const char* name) const
{
    return sheet->findChild<QPushButton*>(QLatin1String(name));
}

QString TSheetRig::text(const char* label) const
{
    const auto* l = sheet->findChild<QLabel*>(QLatin1String(label));
    // A missing label gives "<no Name>" rather than an empty string, so a failed comparison names
    // the label.
    return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(label));
}

bool TSheetRig::enabled(const char* name) const
{
    const QPushButton* b = button(name);
    return b && b->isEnabled();
}

bool TSheetRig::click(const char* name, int boundMs)
{
    QPushButton* b = button(name);
    if (!b || !b->isEnabled()) return false;
    b->click();
    // False means the button was absent or disabled, or the sheet was still busy after boundMs; a
    // sheet that has been destroyed counts as done.
    return WaitUntil([this] { return !sheet || sheet->Idle(); }, boundMs);
}

} // namespace quentry::test
