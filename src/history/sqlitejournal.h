#pragma once
// What lies beside an SQLite history file: its write-ahead log (-wal, with its index -shm)
// and a small file of this program's own (-quentry) that names the log the history owns
// and the state of the file when it was last known whole. SQLite applies any log it finds
// beside a database, also one left there by another copy of the file or another history;
// so a log this history cannot be shown to own is moved aside (renamed, never deleted)
// before SQLite opens the file.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace quentry {

// The first 32 bytes of a write-ahead log, when they are one (magic, version, a page size
// SQLite uses, and the header's own checksum).
struct TWalHeader
{
    quint32 pageSize = 0;
    quint32 checkpoint = 0;
    quint32 salt1 = 0, salt2 = 0;
};
std::optional<TWalHeader> ParseWalHeader(const QByteArray& bytes);

// A file as the system describes it: which file it is, and its size and times.
struct TFileState
{
    quint64 device = 0, inode = 0;
    qint64 size = 0, modifiedNs = 0, changedNs = 0;
    bool operator==(const TFileState&) const = default;
    bool sameFile(const TFileState& o) const { return device == o.device && inode == o.inode; }
};
std::optional<TFileState> StateOf(const QString& path);

// What this program keeps beside a history.
struct THistoryMarks
{
    std::optional<TFileState> journal; // the log the history owns (device and inode)
    std::optional<TFileState> whole;   // the file as it was last known whole
};
// Empty for text that is not such a file.
std::optional<THistoryMarks> ParseHistoryMarks(const QByteArray& text);
QByteArray FormatHistoryMarks(const THistoryMarks& marks);
QString HistoryMarksPath(const QString& history);
std::optional<THistoryMarks> ReadHistoryMarks(const QString& history);
// Written in place (a full disk has room for what takes the place of the same bytes).
bool WriteHistoryMarks(const QString& history, const THistoryMarks& marks, QString& error);

// Whether another program has the history open now (it holds the log's locks).
bool HistoryInUseElsewhere(const QString& history);

// Whether the files this process has open as the history (given by its canonical path),
// its write-ahead log and the log's index are still the files of those names: empty when
// they are (or none is open), else what became of them in words ("the write-ahead log
// H-wal was removed"). A write into a log that was removed or replaced would go where no
// other program reads it.
QString HeldHistoryFilesGone(const QString& canonicalHistory);

// Before SQLite opens the history: a log with rows in it that the history cannot be shown
// to own is moved aside with its index, and notice says where to. The history owns the log
// its marks name, and one (without marks, or with marks naming another) for which
// logFits(history) says the file as that log makes it is whole. leftOver: the history's own
// log is there, left by a program that stopped without closing the file.
struct TJournalCheck
{
    bool ok = true;
    QString error;
    QString notice;
    bool leftOver = false;
};
TJournalCheck CheckJournalBeside(const QString& history, const std::function<bool(const QString&)>& logFits);
// The same look for a program that only reads and so changes nothing beside the file: a log
// it cannot take as the history's own (one the marks do not name) is not read, and the
// error says that a writer settles it.
TJournalCheck LookAtJournalBeside(const QString& history);

} // namespace quentry
