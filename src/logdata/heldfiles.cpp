/*
 * Keeps a process-wide table of the files this program holds open, so other code can refuse to
 * write over them. On Unix each file is keyed by device and inode; elsewhere it is keyed by a hash
 * of its canonical path. Several THeldFile objects may hold one file, and its entry is removed
 * when the last of them releases it. A path also counts as held when it is a held file's name
 * followed by "-wal", "-shm" or "-journal".
 */
#include "heldfiles.h"

#include <QFile>
#include <QFileInfo>
#include <map>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace quentry {
namespace {

using TFileId = std::pair<quint64, quint64>; // device, inode

// count is the number of holders, broken is set by MarkBroken, and path is the first holder's
// absolute path, used in refusal messages.
struct THolds
{
    int count = 0;
    bool broken = false;
    QString path;
};

std::mutex gLookMutex; // the look before an opening and its hold
std::mutex gMutex;     // the table
std::map<TFileId, THolds> gHeld;

std::optional<TFileId> idOf(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return TFileId{quint64(st.st_dev), quint64(st.st_ino)};
#else
    // Elsewhere a file is named by its one canonical path.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return std::nullopt;
    return TFileId{0, qHash(canonical)};
#endif
}

// The held file path names, itself or as a companion; the table's lock is held.
const THolds* heldAt(const QString& path)
{
    // An empty table needs no stat call.
    if (gHeld.empty()) return nullptr;
    if (const auto id = idOf(path))
        if (const auto it = gHeld.find(*id); it != gHeld.end()) return &it->second;
    // Example: site.db-wal is looked up as site.db.
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        const QLatin1String suffix(companion);
        if (!path.endsWith(suffix)) continue;
        if (const auto id = idOf(path.chopped(suffix.size())))
            if (const auto it = gHeld.find(*id); it != gHeld.end()) return &it->second;
    }
    return nullptr;
}

} // namespace

bool THeldFile::Hold(const QString& path)
{
    // Releasing first means one object holds at most one file.
    Release();
    const auto id = idOf(path);
    if (!id) return false;
    const std::lock_guard lock(gMutex);
    THolds& h = gHeld[*id];
    // A broken file accepts no new holder; its entry stays while earlier holders remain.
    if (h.broken) return false;
    ++h.count;
    if (h.path.isEmpty()) h.path = QFileInfo(path).absoluteFilePath();
    FDevice = id->first;
    FInode = id->second;
    FHeld = true;
    return true;
}

void THeldFile::Release()
{
    if (!FHeld) return;
    FHeld = false;
    const std::lock_guard lock(gMutex);
    const auto it = gHeld.find({FDevice, FInode});
    if (it != gHeld.end() && --it->second.count <= 0) gHeld.erase(it);
}

void THeldFile::MarkBroken()
{
    if (!FHeld) return;
    const std::lock_guard lock(gMutex);
    if (const auto it = gHeld.find({FDevice, FInode}); it != gHeld.end()) it->second.broken = true;
}

bool THeldFile::Broken() const
{
    if (!FHeld) return false;
    const std::lock_guard lock(gMutex);
    const auto it = gHeld.find({FDevice, FInode});
    return it != gHeld.end() && it->second.broken;
}

std::unique_lock<std::mutex> LockHeldFiles() { return std::unique_lock(gLookMutex); }

bool IsHeldFile(const QString& path)
{
    const std::lock_guard lock(gMutex);
    return heldAt(path) != nullptr;
}

QString HeldFileRefusal(const QString& path)
{
    const std::lock_guard lock(gMutex);
    const THolds* h = heldAt(path);
    if (!h) return {};
    return QFileInfo(path).absoluteFilePath() == h->path
               ? QStringLiteral("%1 is the site history this program has open").arg(h->path)
               : QStringLiteral("%1 belongs to the site history %2, which this program has open")
                     .arg(QFileInfo(path).absoluteFilePath(), h->path);
}

} // namespace quentry
