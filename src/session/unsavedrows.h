#pragma once
// Rows of a read that neither the site history nor a file asked for took: written as an
// unsaved image into the first folder that takes it, of: beside the laptop's own history,
// the folder the program runs in, the user's documents, the temporary folder.
#include "historytypes.h"
#include "logstore.h"

#include <QStringList>

namespace quentry {

// The image's path, or empty when no folder took it (why: each folder with its reason).
// feedback shows nothing: the caller says where the rows are, or that they are nowhere.
QString KeepUnsavedRows(const TLogStore& store, const QString& historyFile, const std::optional<TDeviceKey>& key,
                        QStringList& why);

} // namespace quentry
