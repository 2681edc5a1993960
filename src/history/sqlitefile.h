#pragma once
// What an SQLite history file must be before SQLite sees it: a missing one is created
// empty and private; an existing one must carry the SQLite header and be as long as that
// header says, so that a file of something else or a damaged one is refused untouched.
#include <QString>

namespace quentry {

bool PrepareHistoryFile(const QString& path, QString& error);
// The checks of an existing file alone, for a program that makes nothing.
bool CheckHistoryFile(const QString& path, QString& error);

} // namespace quentry
