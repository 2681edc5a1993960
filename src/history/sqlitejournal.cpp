#include "sqlitejournal.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <dirent.h>
#endif

namespace quentry {
namespace {

constexpr int kWalHeaderSize = 32;
constexpr int kWalFrameHeaderSize = 24;
constexpr quint32 kWalMagicLittle = 0x377f0682;
constexpr quint32 kWalMagicBig = 0x377f0683;
constexpr quint32 kWalVersion = 3007000;
// Where SQLite's connections hold a shared lock on the log's index while they have the
// database open (its "dead man switch" byte).
constexpr off_t kShmOpenLockByte = 128;
constexpr qsizetype kMarksSize = 512;
const char kMarksHead[] = "# Quentry";

quint32 be32(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8 |
           quint8(b[at + 3]);
}
quint32 le32(const QByteArray& b, int at)
{
    return quint32(quint8(b[at + 3])) << 24 | quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 1])) << 8 |
           quint8(b[at]);
}

// The page size in a database file's header.
std::optional<quint32> databasePageSize(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray head = f.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArray("SQLite format 3\0", 16))) return std::nullopt;
    const quint32 raw = quint32(quint8(head[16])) << 8 | quint8(head[17]);
    return raw == 1 ? 65536 : raw;
}

QString stateText(const TFileState& s)
{
    return QStringLiteral("%1 %2 %3 %4 %5").arg(s.device).arg(s.inode).arg(s.size).arg(s.modifiedNs).arg(s.changedNs);
}

std::optional<TFileState> parseState(const QList<QByteArray>& words, int count)
{
    if (words.size() != count + 1) return std::nullopt;
    qint64 v[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        v[i] = words[i + 1].toLongLong(&ok);
        if (!ok || v[i] < 0) return std::nullopt;
    }
    return TFileState{quint64(v[0]), quint64(v[1]), v[2], v[3], v[4]};
}

} // namespace

std::optional<TWalHeader> ParseWalHeader(const QByteArray& bytes)
{
    if (bytes.size() < kWalHeaderSize) return std::nullopt;
    const quint32 magic = be32(bytes, 0);
    if (magic != kWalMagicLittle && magic != kWalMagicBig) return std::nullopt;
    if (be32(bytes, 4) != kWalVersion) return std::nullopt;
    TWalHeader h;
    h.pageSize = be32(bytes, 8);
    if (h.pageSize < 512 || h.pageSize > 65536 || (h.pageSize & (h.pageSize - 1)) != 0) return std::nullopt;
    h.checkpoint = be32(bytes, 12);
    h.salt1 = be32(bytes, 16);
    h.salt2 = be32(bytes, 20);
    // The header's checksum, over its first 24 bytes in the byte order the magic names.
    quint32 s0 = 0, s1 = 0;
    for (int at = 0; at < 24; at += 8) {
        const bool big = magic == kWalMagicBig;
        s0 += (big ? be32(bytes, at) : le32(bytes, at)) + s1;
        s1 += (big ? be32(bytes, at + 4) : le32(bytes, at + 4)) + s0;
    }
    if (s0 != be32(bytes, 24) || s1 != be32(bytes, 28)) return std::nullopt;
    return h;
}

std::optional<TFileState> StateOf(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return TFileState{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                      qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
#else
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    return TFileState{0, 0, info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000, 0};
#endif
}

std::optional<THistoryMarks> ParseHistoryMarks(const QByteArray& text)
{
    if (!text.startsWith(kMarksHead)) return std::nullopt;
    THistoryMarks marks;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words[0] == "journal") {
            marks.journal = parseState(words, 2);
            if (!marks.journal) return std::nullopt;
        } else if (words[0] == "whole") {
            marks.whole = parseState(words, 5);
            if (!marks.whole) return std::nullopt;
        } // a later program's own lines are left to it
    }
    return marks;
}

QByteArray FormatHistoryMarks(const THistoryMarks& marks)
{
    QByteArray text = QByteArray(kMarksHead) +
                      ": what it knows of the site history beside this file. Removing this file only makes\n"
                      "# the next program that writes to the history check all of it first.\n";
    if (marks.journal) text += "journal " + QByteArray::number(marks.journal->device) + ' ' +
                               QByteArray::number(marks.journal->inode) + '\n';
    if (marks.whole) text += "whole " + stateText(*marks.whole).toLatin1() + '\n';
    // Always the same size, so that writing it again in place needs no more room.
    if (text.size() < kMarksSize) text += QByteArray(kMarksSize - text.size(), ' ');
    return text;
}

QString HistoryMarksPath(const QString& history) { return history + QStringLiteral("-quentry"); }

std::optional<THistoryMarks> ReadHistoryMarks(const QString& history)
{
    QFile f(HistoryMarksPath(history));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return ParseHistoryMarks(f.read(4 * kMarksSize));
}

bool WriteHistoryMarks(const QString& history, const THistoryMarks& marks, QString& error)
{
    const QByteArray text = FormatHistoryMarks(marks);
    const QString path = HistoryMarksPath(history);
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (qsizetype done = 0; ok && done < text.size();) {
        const ssize_t n = ::pwrite(fd, text.constData() + done, size_t(text.size() - done), off_t(done));
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ok && ::ftruncate(fd, off_t(text.size())) == 0 && ::fsync(fd) == 0;
    if (!ok) error = QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(errno));
    if (fd >= 0) ::close(fd);
    return ok;
#else
    QFile f(path);
    if (f.open(QIODevice::ReadWrite) && f.write(text) == text.size() && f.resize(text.size()) && f.flush()) return true;
    error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return false;
#endif
}

bool HistoryInUseElsewhere(const QString& history)
{
#ifdef Q_OS_UNIX
    // Opened and closed here only when this process does not have the history open: the
    // system drops a process's locks on a file when any of its descriptors of it closes.
    const int fd = ::open(QFile::encodeName(history + QStringLiteral("-shm")).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kShmOpenLockByte;
    probe.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
#else
    Q_UNUSED(history);
    return false;
#endif
}

QString HeldHistoryFilesGone(const QString& canonicalHistory)
{
#ifdef Q_OS_LINUX
    struct TNamed
    {
        QByteArray path;
        const char* what;
        struct stat now = {};
        bool there = false;
    };
    const QByteArray base = QFile::encodeName(canonicalHistory);
    TNamed named[] = {{base + "-wal", "its write-ahead log"}, {base + "-shm", "the log's index"}, {base, "the file"}};
    for (TNamed& n : named) n.there = ::stat(n.path.constData(), &n.now) == 0;
    // The system names each open descriptor's file, and marks one whose name is gone.
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (!descriptors) return {};
    const QByteArray removed(" (deleted)");
    QString gone;
    char fd[sizeof "/proc/self/fd/" + sizeof(dirent::d_name)];
    char link[4096];
    while (const dirent* e = ::readdir(descriptors)) {
        if (e->d_name[0] == '.') continue;
        std::snprintf(fd, sizeof fd, "/proc/self/fd/%s", e->d_name);
        const ssize_t size = ::readlink(fd, link, sizeof link);
        if (size < base.size() || size == ssize_t(sizeof link) || std::memcmp(link, base.constData(), size_t(base.size())) != 0)
            continue;
        QByteArray target(link, int(size));
        const bool wasRemoved = target.endsWith(removed);
        if (wasRemoved) target.chop(removed.size());
        for (const TNamed& n : named) {
            if (target != n.path) continue;
            struct stat open = {};
            const bool replaced = !wasRemoved && ::stat(fd, &open) == 0 &&
                                  (!n.there || open.st_dev != n.now.st_dev || open.st_ino != n.now.st_ino);
            if (wasRemoved || replaced)
                gone = QStringLiteral("%1 %2 was %3")
                           .arg(QLatin1String(n.what), QFile::decodeName(n.path),
                                wasRemoved ? QStringLiteral("removed") : QStringLiteral("replaced"));
            break;
        }
        if (!gone.isEmpty()) break;
    }
    ::closedir(descriptors);
    return gone;
#else
    Q_UNUSED(canonicalHistory);
    return {};
#endif
}

namespace {

// What a log beside a history is to it, looked at without changing anything.
enum class TLogFound {
    Harmless,   // none, one without a frame, or one another program has open
    Owned,      // the one the marks name
    Unnoted,    // one of the file's page size that the marks do not name
    OtherPages, // one of another page size: never the file's own
};
TLogFound logFound(const QString& history, std::optional<TFileState>& log, std::optional<THistoryMarks>& marks)
{
    const QString wal = history + QStringLiteral("-wal");
    log = StateOf(wal);
    if (!log || HistoryInUseElsewhere(history)) return TLogFound::Harmless;
    QFile f(wal);
    const std::optional<TWalHeader> header = f.open(QIODevice::ReadOnly) ? ParseWalHeader(f.read(kWalHeaderSize))
                                                                          : std::nullopt;
    f.close();
    // A log without a frame, or without a header SQLite takes, changes nothing.
    if (!header || log->size < kWalHeaderSize + kWalFrameHeaderSize + qint64(header->pageSize))
        return TLogFound::Harmless;
    marks = ReadHistoryMarks(history);
    if (databasePageSize(history) != header->pageSize) return TLogFound::OtherPages;
    return marks && marks->journal && marks->journal->sameFile(*log) ? TLogFound::Owned : TLogFound::Unnoted;
}

} // namespace

TJournalCheck CheckJournalBeside(const QString& history, const std::function<bool(const QString&)>& logFits)
{
    TJournalCheck c;
    const QString wal = history + QStringLiteral("-wal"), shm = history + QStringLiteral("-shm");
    std::optional<TFileState> log;
    std::optional<THistoryMarks> marks;
    const TLogFound found = logFound(history, log, marks);
    if (found == TLogFound::Harmless) return c;
    // The log the marks name is the history's own. Without them (a copy of the file taken
    // with its log, or a history no program of this version has opened) a log is the file's
    // own only when the file it makes passes every check; applying another file's log would
    // destroy rows, keeping it aside keeps them.
    if (found == TLogFound::Owned) {
        c.leftOver = true;
        return c;
    }
    if (found == TLogFound::Unnoted && logFits && logFits(history)) {
        THistoryMarks m = marks.value_or(THistoryMarks{});
        m.journal = log;
        QString ignored; // unnoted, the next opening proves it again
        WriteHistoryMarks(history, m, ignored);
        c.leftOver = true;
        return c;
    }
    // Opened by another program while the proof was sought: the log is in use, not to be moved.
    if (HistoryInUseElsewhere(history)) return c;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString walAside = wal + QStringLiteral(".aside-") + stamp;
    QFile aside(wal);
    if (!aside.rename(walAside)) {
        c.ok = false;
        c.error = QStringLiteral("the write-ahead log %1 beside the site history %2 is not its own, and it could not "
                                 "be moved aside: %3; the history was not opened")
                      .arg(wal, history, aside.errorString());
        return c;
    }
    QString moved = walAside;
    if (QFileInfo::exists(shm) && QFile::rename(shm, shm + QStringLiteral(".aside-") + stamp))
        moved += QStringLiteral(" and ") + shm + QStringLiteral(".aside-") + stamp;
    c.notice = QStringLiteral("the write-ahead log beside the site history %1 could not be shown to be its own (left "
                              "there by another copy of the file or another history); it was moved aside to %2, and the "
                              "history is used as it was last written whole")
                   .arg(history, moved);
    return c;
}

TJournalCheck LookAtJournalBeside(const QString& history)
{
    TJournalCheck c;
    std::optional<TFileState> log;
    std::optional<THistoryMarks> marks;
    switch (logFound(history, log, marks)) {
    case TLogFound::Harmless:
        break;
    case TLogFound::Owned:
        c.leftOver = true;
        break;
    case TLogFound::Unnoted:
    case TLogFound::OtherPages:
        c.ok = false;
        c.error = QStringLiteral("the site history %1 cannot be read as it is: the write-ahead log %1-wal beside it is "
                                 "not known to be its own, and reading it could show another history's rows; a program "
                                 "that writes to it (quentry-cli, quentry-collect or the window) settles that when it "
                                 "opens it (quentry-cli history check %1, for one)")
                      .arg(history);
        break;
    }
    return c;
}

} // namespace quentry
