#pragma once
// What a command line reads and what it writes, as the user named them, so that one check
// refuses an output that would replace one of its inputs, the site history, the settings
// file or another output, before anything is read or written.
#include "clioptions.h"
#include "fileclash.h"

namespace quentry::cli {

struct TCommandFiles
{
    QList<TNamedPath> inputs;  // read, or kept: never replaced by an output
    QList<TNamedPath> outputs; // the files the command writes
};

TCommandFiles FilesOf(const TCommandLine& c);

// The first clash of these files as a sentence, or empty.
QString OutputClash(const TCommandLine& c);

} // namespace quentry::cli
