#pragma once
// The program's file dialogs tell a folder's files by their names only. Telling a file's
// type from its contents (as Qt's dialog does for its icons and its Type column, and a
// desktop's own dialog running inside this process may do) opens and closes the file,
// and a program that has the site history open must never do that to the history or the
// files beside it: it would lose its locks on them, and another program could then take
// the history's write-ahead log away from under it. So every dialog is Qt's own (a
// desktop's dialog in another process would be safe, but which kind is shown cannot be
// chosen), with icons and types told from the names.
class QFileDialog;

namespace quentry {

void ShowFilesByNameOnly(QFileDialog& dialog);

} // namespace quentry
