#pragma once
// A program's command line read one option at a time, as every program of the tool takes
// them: "--name VALUE" or "--name=VALUE".
#include <QString>
#include <QStringList>
#include <optional>

namespace quentry {

class TProgramArgs
{
public:
    // The arguments as the program got them, its own name first.
    explicit TProgramArgs(QStringList args) : FArgs(std::move(args)) {}

    // On to the next option; false after the last.
    bool Next();
    // Its name ("--history"), or the argument as it stands when it is no option.
    const QString& Name() const { return FName; }
    // Whether it came as "--name=VALUE" (a switch takes no value).
    bool HasInlineValue() const { return FInline.has_value(); }
    // Its value, after '=' or as the next argument; false when there is none or it is empty.
    bool Value(QString& into);
    // Its value as a whole number from low to high; false otherwise.
    bool Number(int low, int high, int& into);

private:
    QStringList FArgs;
    qsizetype FAt = 0;
    QString FName;
    std::optional<QString> FInline;
};

} // namespace quentry
