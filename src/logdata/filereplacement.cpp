#include "filereplacement.h"

#include "heldfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quentry {
namespace {

// Writes size bytes with write(data, n) again and again after a short write; false with the
// file's reason once a write fails (a short write leaves none: the write of the rest gives it).
template <class TWrite> bool WriteAll(QFileDevice& file, const char* data, qint64 size, QString* why, TWrite write)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = write(data + done, size - done);
        if (n <= 0) {
            if (why) *why = file.errorString();
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

// The work file of a replacement: writes gather into large pieces that go out whole, or
// the first failure is kept with its reason (a plain buffered file loses it, or takes a
// short write for a whole one, and a writer such as the PDF engine never asks).
class TReplacementFile final : public QFile
{
public:
    explicit TReplacementFile(const QString& path) : QFile(path) {}
    // Writes what is gathered; false when it or an earlier write failed.
    bool Drain()
    {
        if (FWhy.isEmpty() && !FPending.isEmpty())
            WriteAll(*this, FPending.constData(), FPending.size(), &FWhy,
                     [this](const char* d, qint64 n) { return QFile::writeData(d, n); });
        FPending.clear();
        return FWhy.isEmpty();
    }
    QString Why() const { return FWhy; }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        if (!FWhy.isEmpty()) return -1;
        FPending.append(data, len);
        if (FPending.size() >= kPiece && !Drain()) return -1;
        return len;
    }

private:
    static constexpr qsizetype kPiece = 1 << 16;
    QByteArray FPending;
    QString FWhy;
};

bool WriteWhole(QFileDevice& file, const char* data, qint64 size, QString* why)
{
    return WriteAll(file, data, size, why, [&file](const char* d, qint64 n) { return file.write(d, n); });
}

namespace {

// The replacements under way, in plain bytes a signal handler may use.
struct TActiveSlot
{
    volatile std::sig_atomic_t used = 0;
    char file[4096] = {};
    char dir[4096] = {};
};
TActiveSlot gActive[4];

int Register(const QString& file, const QString& dir)
{
    const QByteArray f = QFile::encodeName(file), d = QFile::encodeName(dir);
    if (f.size() >= qsizetype(sizeof gActive[0].file) || d.size() >= qsizetype(sizeof gActive[0].dir))
        return -1;
    for (int i = 0; i < int(std::size(gActive)); ++i) {
        TActiveSlot& s = gActive[i];
        if (s.used) continue;
        std::memcpy(s.file, f.constData(), size_t(f.size()) + 1);
        std::memcpy(s.dir, d.constData(), size_t(d.size()) + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        s.used = 1;
        return i;
    }
    return -1;
}

void Unregister(int slot)
{
    if (slot >= 0) gActive[slot].used = 0;
}

// The file a path names once its links are followed; the path itself when it names none yet.
QString FollowLinks(const QString& path)
{
    QString p = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 32; ++hops) {
        const QFileInfo info(p);
        if (!info.isSymLink()) return p;
        if (info.exists()) return info.canonicalFilePath();
        p = info.symLinkTarget(); // a link to a file still to be made
    }
    return p;
}

#ifdef Q_OS_UNIX
bool SyncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
#endif

} // namespace

TFileReplacement::TFileReplacement(const QString& path) : FTarget(FollowLinks(path)) {}

TFileReplacement::~TFileReplacement()
{
    discard();
}

bool TFileReplacement::Begin()
{
    // Put in its place, the history would be another file under the program that has it open.
    if (const QString held = HeldFileRefusal(FTarget); !held.isEmpty()) {
        FError = held + QStringLiteral("; choose another name");
        return false;
    }
    const QFileInfo target(FTarget);
    if (target.isDir()) {
        FError = QStringLiteral("%1 is a folder").arg(FTarget);
        return false;
    }
    const QString folder = target.absolutePath();
    if (target.exists() && !target.isFile()) {
        // A device or a pipe (/dev/stdout) has no old contents to keep: it is written as it is.
        FDirect = true;
        FWorkPath = FTarget;
        FWorkDir = folder;
        return true;
    }
    if (!QFileInfo(folder).isDir()) {
        FError = QStringLiteral("the folder %1 does not exist").arg(folder);
        return false;
    }
    QTemporaryDir work(
        QDir(folder).filePath(QLatin1Char('.') + target.fileName() + QStringLiteral(".writing-XXXXXX")));
    if (!work.isValid()) {
        FError = QStringLiteral("cannot write in %1: %2").arg(folder, work.errorString());
        return false;
    }
    work.setAutoRemove(false);
    FWorkDir = work.path();
    FWorkPath = QDir(FWorkDir).filePath(target.fileName());
    FSlot = Register(FWorkPath, FWorkDir);
    return true;
}

QIODevice* TFileReplacement::Open()
{
    if (FWorkPath.isEmpty()) {
        FError = QStringLiteral("nothing to write to");
        return nullptr;
    }
    FFile = std::make_unique<TReplacementFile>(FWorkPath);
    // Unbuffered: the pieces go out as gathered, and a failure is seen with its reason.
    if (!FFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        FError = FFile->errorString();
        FFile.reset();
        return nullptr;
    }
    return FFile.get();
}

bool TFileReplacement::Commit()
{
    if (FWorkPath.isEmpty()) {
        FError = QStringLiteral("nothing was written");
        return false;
    }
    if (FFile) {
        const bool whole = FFile->Drain();
        const QString why = FFile->Why();
        FFile->close();
        FFile.reset();
        if (!whole) {
            FError = why;
            return false;
        }
    }
    if (FDirect) return true;
    const QFileInfo written(FWorkPath);
    if (!written.isFile()) {
        FError = QStringLiteral("%1 was not written").arg(QFileInfo(FTarget).fileName());
        return false;
    }
    if (QFileInfo::exists(FTarget)) QFile::setPermissions(FWorkPath, QFile::permissions(FTarget));
#ifdef Q_OS_UNIX
    // On the disk before it takes the old file's place, or a power cut could leave neither.
    if (!SyncPath(FWorkPath, O_RDONLY)) {
        FError = QStringLiteral("%1 could not be flushed to the disk: %2").arg(FWorkPath, qt_error_string(errno));
        return false;
    }
#endif
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(FWorkPath.toStdU16String()),
                            std::filesystem::path(FTarget.toStdU16String()), ec);
    if (ec) {
        FError = QStringLiteral("%1 could not be put in place: %2")
                     .arg(FTarget, QString::fromLocal8Bit(ec.message()));
        return false;
    }
#ifdef Q_OS_UNIX
    SyncPath(QFileInfo(FTarget).absolutePath(), O_RDONLY | O_DIRECTORY); // the rename itself
#endif
    discard();
    return true;
}

void TFileReplacement::discard()
{
    FFile.reset();
    Unregister(FSlot);
    FSlot = -1;
    if (FWorkDir.isEmpty()) return;
    if (!FDirect) QDir(FWorkDir).removeRecursively(); // the private folder, never the device's
    FDirect = false;
    FWorkDir.clear();
    FWorkPath.clear();
}

bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    TFileReplacement replacement(path);
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!replacement.Begin()) return fail(replacement.ErrorString());
    QIODevice* file = replacement.Open();
    if (!file) return fail(replacement.ErrorString());
    file->write(bytes);
    if (!replacement.Commit()) return fail(replacement.ErrorString());
    return true;
}

void RemoveUnfinishedReplacements()
{
#ifdef Q_OS_UNIX
    for (TActiveSlot& s : gActive) {
        if (!s.used) continue;
        ::unlink(s.file);
        ::rmdir(s.dir);
    }
#endif
}

} // namespace quentry
