#pragma once
// ser2net, the serial device server, in front of a serial device (the virtual
// transmitter's pseudo-terminal) for tests and benchmarks: a configuration file in a
// temporary folder, a free port on the loopback, raw TCP or Telnet Com Port Control, and
// stopped by its pid when the object goes (or when this process dies first).
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace quentry::test {

class TSer2Net
{
public:
    enum class TKind { Raw, ComPortControl };

    TSer2Net() = default;
    ~TSer2Net();
    TSer2Net(const TSer2Net&) = delete;
    TSer2Net& operator=(const TSer2Net&) = delete;

    // Why there is no ser2net to run here (empty when there is).
    static QString Unavailable();

    // Serves device with its line set to `line` (ser2net's form: 1200o81, 57600n81) until
    // Stop; waits until it takes connections. options: more lines of the connection's
    // options ("chardelay: false").
    bool Start(const QString& device, TKind kind, const QString& line, QString& error, const QStringList& options = {});
    void Stop();
    // tcp://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT
    QString Url() const;
    qint64 Pid() const { return FProcess ? FProcess->processId() : 0; }

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<QProcess> FProcess;
    TKind FKind = TKind::Raw;
    int FPort = 0;
};

} // namespace quentry::test
