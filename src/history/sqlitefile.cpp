/*
 * Vets a history file before SQLite opens it. PrepareHistoryFile refuses a dangling link, creates
 * a missing file empty and owner-only, and passes any other file to CheckHistoryFile.
 * CheckHistoryFile accepts an empty file; any other file must start with the SQLite header, and
 * that header's page size and page count must agree with the file's length. Each refusal returns
 * false, sets error and leaves the file as it was.
 */
#include "sqlitefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quentry {
namespace {

// SQLite's header stores integers big-endian. The caller must give offsets inside the bytes read.
quint16 readBE16At(const QByteArray& b, int at) { return quint16(quint8(b[at]) << 8 | quint8(b[at + 1])); }
quint32 readBE32At(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8 |
           quint8(b[at + 3]);
}

} // namespace

bool PrepareHistoryFile(const QString& path, QString& error)
{
    const QFileInfo info(path);
    // A link whose target is missing reports that it does not exist.
    if (info.isSymLink() && !info.exists()) {
        // Made anew at the link's end it would be another history (a drive not mounted...).
        error = QStringLiteral("the site history %1 is a link to %2, which does not exist (a dangling link); it was "
                               "left as it is")
                    .arg(path, info.symLinkTarget());
        return false;
    }
    if (!info.exists()) {
        if (!QDir().mkpath(info.absolutePath())) {
            error = QStringLiteral("cannot create the directory %1 for the site history").arg(info.absolutePath());
            return false;
        }
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return true;
            error = QStringLiteral("cannot make the site history %1 private: %2").arg(path, f.errorString());
            return false;
        }
        if (!QFileInfo::exists(path)) {
            error = QStringLiteral("cannot create the site history %1: %2").arg(path, f.errorString());
            return false;
        }
        // Another program made it meanwhile: it is checked like any existing file.
    }
    return CheckHistoryFile(path, error);
}

bool CheckHistoryFile(const QString& path, QString& error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        error = QStringLiteral("the site history %1 is not there").arg(path);
        return false;
    }
    if (!info.isFile()) {
        error = QStringLiteral("%1 is not a file").arg(path);
        return false;
    }
    // An empty file has no header to check.
    if (info.size() == 0) return true; // nothing in it to lose: it becomes a history
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the site history %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray head = f.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArray("SQLite format 3\0", 16))) {
        error = QStringLiteral("%1 is not a Quentry site history (not an SQLite database); it was left as it is")
                    .arg(path);
        return false;
    }
    const quint16 rawPageSize = readBE16At(head, 16);
    // The field is 16 bits, so the value 1 stands for 65536.
    const qint64 pageSize = rawPageSize == 1 ? 65536 : rawPageSize;
    const bool powerOfTwo = pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    const qint64 pages = readBE32At(head, 28);
    // The page count at offset 28 is trusted only when the version-valid-for number at 92 equals
    // the change counter at 24, and the count is above zero.
    const bool pagesValid = readBE32At(head, 92) == readBE32At(head, 24) && pages > 0;
    // With a write-ahead log beside it the file may lag behind its header: the log holds the rest.
    const bool withLog = QFileInfo::exists(path + QStringLiteral("-wal"));
    const qint64 size = QFileInfo(path).size();
    // The size must be a whole number of pages and not shorter than the header says, unless a -wal
    // file is beside it. With 4096-byte pages and a count of 10, a 36864-byte file with no log is
    // refused; with a log it passes.
    if (!powerOfTwo || size % pageSize != 0 || (pagesValid && !withLog && size < pages * pageSize)) {
        error = QStringLiteral("the site history %1 is damaged (its size does not match its header); it was left "
                               "as it is")
                    .arg(path);
        return false;
    }
    return true;
}

} // namespace quentry
