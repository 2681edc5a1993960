/*
 * Mounts a tmpfs of the given size over a temporary directory when running as root, and unmounts
 * it when the object goes. FillLeaving, Free and ReadOnly then shape what the code under test
 * finds on that disk.
 */
#include "smalldisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quentry::test {

TSmallDisk::TSmallDisk(int kilobytes)
{
    // Not being root only sets FWhy: nothing is mounted, so the destructor does nothing.
    if (::geteuid() != 0) {
        FWhy = QStringLiteral("a small file system of its own needs root to mount");
        return;
    }
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", QStringLiteral("size=%1k,mode=0755").arg(kilobytes),
                                          "tmpfs", FDir.path()});
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0) {
        FWhy = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
        return;
    }
    FMounted = true;
}

TSmallDisk::~TSmallDisk()
{
    // Unmounted in the destructor body, before QTemporaryDir removes the directory.
    if (!FMounted) return;
    QProcess umount;
    umount.start(QStringLiteral("umount"), {FDir.path()});
    umount.waitForFinished(10000);
}

QString TSmallDisk::Path(const QString& name) const { return name.isEmpty() ? FDir.path() : QDir(FDir.path()).filePath(name); }

bool TSmallDisk::ReadOnly(bool on)
{
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-o", on ? "remount,ro" : "remount,rw", FDir.path()});
    return mount.waitForFinished(10000) && mount.exitCode() == 0;
}

qint64 TSmallDisk::Free() const
{
    struct statvfs s = {};
    if (::statvfs(QFile::encodeName(FDir.path()).constData(), &s) != 0) return -1;
    // Blocks free to unprivileged writers times the fragment size, in bytes; -1 when statvfs
    // fails.
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

bool TSmallDisk::FillLeaving(qint64 bytesLeft)
{
    QFile filler(Path(QStringLiteral(".filler")));
    if (!filler.open(QIODevice::Append)) return false;
    const QByteArray page(4096, 'x');
    while (Free() > bytesLeft)
        if (filler.write(page.left(int(qMin<qint64>(page.size(), Free() - bytesLeft)))) <= 0 || !filler.flush()) break;
    // Allows one page over the target, which a failed write or flush can leave.
    return Free() <= bytesLeft + 4096;
}

} // namespace quentry::test
