#pragma once
// The tables older versions of the program made, written out as they made them: a history of
// schema 1, 3 or 5 for the tests of the steps after it. Kept as literal statements, never
// taken from today's steps, so that a change to a step shows up as a failing upgrade test
// instead of silently changing the history the test starts from.
#include <QStringList>

namespace quentry::test {

// The CREATE statements of `version` (1 to 5) on SQLite or (server) PostgreSQL, and the row
// of the version table as that version wrote it.
QStringList OldSchema(int version, bool server);

} // namespace quentry::test
