#pragma once
// The files this process has open through a database (the site history), which nothing
// else in it may open, replace or close: on POSIX a process loses all its locks on a file
// as soon as it closes any descriptor of it, and another program may then take the
// database's write-ahead log away from under it. A held file's companions (-wal, -shm,
// -journal) count as the file. Files are told apart as the system does (device and inode),
// so another name of a held file is held too.
#include <QString>
#include <mutex>

namespace quentry {

// One hold of a file by a database connection of this process.
class THeldFile
{
public:
    THeldFile() = default;
    ~THeldFile() { Release(); }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;

    // Takes hold of the existing file at path. False when it is not there, or when other
    // holds of it in this process were found broken and are not all let go yet: a
    // connection opened beside them would share what they have lost.
    bool Hold(const QString& path);
    void Release();
    bool Holds() const { return FHeld; }
    // This process lost its locks on the file (another program removed or replaced the
    // log its connections write into): every hold lets go before the file is held anew.
    void MarkBroken();
    bool Broken() const;

private:
    bool FHeld = false;
    quint64 FDevice = 0, FInode = 0;
};

// Taken around a look at a file before its database opens it (its header, what lies
// beside it) and the hold that follows, so that no other thread opens it in between.
std::unique_lock<std::mutex> LockHeldFiles();

// Whether path names a file this process holds, or one of its companions.
bool IsHeldFile(const QString& path);
// Why path may not be opened or replaced here ("... is the site history this program has
// open"), or empty when it may.
QString HeldFileRefusal(const QString& path);

} // namespace quentry
