#pragma once
// The line of one quentry-cli run: its settings from the settings file and the options, the
// line session on them, the communication log file, and with --demo a virtual transmitter
// inside the process.
#include "clioptions.h"
#include "historytypes.h"
#include "linesession.h"
#include "terminalfeedback.h"

#include <QFile>
#include <memory>

namespace quentry::emulator {
class TVirtualTransmitter;
}

namespace quentry::cli {

class TCliLink
{
public:
    TCliLink(const TCommonOptions& options, TTerminalFeedback& feedback);
    ~TCliLink();

    // Settings (file, then options), the virtual transmitter with --demo, the port.
    bool open(QString& error);
    // The detection sequence of the Detect button; the reason in error when it fails.
    bool detect(QString& error);

    QString portName() const { return line.Link().port; }
    // The link as the options and the settings file chose it, taken once when it opened.
    const TLinkSettings& linkSettings() const { return line.Link(); }
    QString protocolName() const;
    QString adapterName() const;
    // The transmitter's key for the site history: known once HART detection identified it
    // (or from the demo's own transmitter); FAST never tells it.
    std::optional<TDeviceKey> deviceKey() const;
    bool demo() const { return bool(FDemo); }
    const TCommonOptions& options() const { return FOptions; }

private:
    void writeLog(const QString& cls, const QString& text, const QDateTime& when);

    const TCommonOptions& FOptions;
    TTerminalFeedback& FFeedback;
    std::unique_ptr<emulator::TVirtualTransmitter> FDemo;
    QFile FLog;

public:
    // Declared last, so torn down first: its port closes before the demo's transmitter goes
    // and while the log file it writes into is still open.
    TLineSession line;
};

} // namespace quentry::cli
