#pragma once
// Room kept on the disk of a history file while a collector works on it: a file of its
// own beside the history, given back when the disk is full, so that each attempt under
// way can still record how it ended and why (SQLite needs new room in its log for every
// write, however small). Made again at the next start; none for a history on a server.
#include <QString>
#include <atomic>

namespace quentry::collect {

class THistoryRoom
{
public:
    static constexpr qint64 kBytes = 256 * 1024;

    THistoryRoom() = default;
    // Removed again: the room is a collector's only while it works.
    ~THistoryRoom();
    THistoryRoom(const THistoryRoom&) = delete;
    THistoryRoom& operator=(const THistoryRoom&) = delete;

    // Keeps room beside the history file (nothing for a server URL); false when the disk
    // has not that much left, and then nothing is kept.
    bool Keep(const QString& history);
    // Gives the room back to the disk; true when room was kept, now or before, so that a
    // write refused for lack of it is worth trying again. From any thread.
    bool GiveBack();
    static QString PathBeside(const QString& history) { return history + QStringLiteral("-quentry-room"); }

private:
    QString FPath;
    std::atomic<bool> FKept{false};
};

} // namespace quentry::collect
