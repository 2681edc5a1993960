/*
 * Walks a command line one argument at a time, splitting "--name=value" into name and value, and
 * otherwise taking the value from the next argument.
 */
#include "programargs.h"

namespace quentry {

bool TProgramArgs::Next()
{
    // Index 0 is the program name, so it is never read as an option.
    if (++FAt >= FArgs.size()) return false;
    FName = FArgs[FAt];
    FInline.reset();
    if (const qsizetype eq = FName.indexOf(QLatin1Char('=')); FName.startsWith(QLatin1String("--")) && eq > 2) {
        FInline = FName.mid(eq + 1);
        FName.truncate(eq);
    }
    return true;
}

bool TProgramArgs::Value(QString& into)
{
    if (FInline) into = *FInline;
    else if (FAt + 1 < FArgs.size()) into = FArgs[++FAt];
    else return false;
    return !into.isEmpty();
}

bool TProgramArgs::Number(int low, int high, int& into)
{
    QString text;
    if (!Value(text)) return false;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high) return false;
    into = n;
    return true;
}

} // namespace quentry
