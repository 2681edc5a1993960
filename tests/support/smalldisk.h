#pragma once
// A small file system of its own (tmpfs) in a temporary folder, for what a program does
// when the disk is full. Mounting needs root: elsewhere Available() says why not, and the
// test skips with that reason. Unmounted when it goes.
#include <QString>
#include <QTemporaryDir>

namespace quentry::test {

class TSmallDisk
{
public:
    explicit TSmallDisk(int kilobytes);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    // Empty when mounted; else why not (not root, no mount).
    QString Unavailable() const { return FWhy; }
    QString Path(const QString& name = {}) const;
    // Fills the disk until only `bytesLeft` are free (a filler file of its own).
    bool FillLeaving(qint64 bytesLeft);
    qint64 Free() const;
    // Mounted again for reading only (or for writing again).
    bool ReadOnly(bool on);

private:
    QTemporaryDir FDir;
    QString FWhy;
    bool FMounted = false;
};

} // namespace quentry::test
