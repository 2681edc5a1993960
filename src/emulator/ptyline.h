#pragma once
// The pseudo-terminal the virtual transmitter sits on. The master side is ours and is
// non-blocking; the slave side is the "serial port" the service tool opens by path. One
// slave descriptor of our own stays open, so the master never reads EIO while the tool
// has its port closed; only unplugging closes that too.
#include "emuline.h"

#include <QSocketNotifier>
#include <QString>
#include <memory>

namespace quentry::emulator {

class TPtyLine final : public TEmuLine
{
public:
    TPtyLine() = default;
    ~TPtyLine() override { close(); }
    TPtyLine(const TPtyLine&) = delete;
    TPtyLine& operator=(const TPtyLine&) = delete;

    bool open(std::function<void()> readable, QString* error) override;
    void close() override;
    QString name() const override { return FSlavePath; }
    bool isOpen() const { return FMaster >= 0; }

    QByteArray readAvailable(int limit) override;
    int write(const char* data, int count) override;
    // The line settings the tool set on the slave side (the terminal driver keeps one set
    // for both sides).
    TLineSettings settings() const override;

private:
    int FMaster = -1;
    int FSlaveKeepAlive = -1;
    QString FSlavePath;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

} // namespace quentry::emulator
