#pragma once
// Counts the requests the engine sent again (its RETRY log entries), by command: on a
// loaded machine a late byte makes the engine ask again, so a test that counts requests
// the far side saw allows exactly these beyond what the work needs.
#include "comengine.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>

namespace quentry::test {

class TEngineRetries
{
public:
    explicit TEngineRetries(TCOMEngine& engine) : FEngine(engine), FPrevious(engine.OnComLogEvent)
    {
        FEngine.OnComLogEvent = [this](TCOMEngine* e, const QDateTime& t, const QString& cls, const QString& text) {
            static const QRegularExpression command(QStringLiteral("Sending Command: (\\d+) to Device:(\\d+)"));
            if (cls == QLatin1String("RETRY"))
                if (const auto m = command.match(text); m.hasMatch()) {
                    ++FByCommand[m.captured(1).toInt()];
                    ++FByDevice[{m.captured(1).toInt(), m.captured(2).toLongLong()}];
                }
            if (FPrevious) FPrevious(e, t, cls, text);
        };
    }
    ~TEngineRetries() { FEngine.OnComLogEvent = FPrevious; }
    TEngineRetries(const TEngineRetries&) = delete;
    TEngineRetries& operator=(const TEngineRetries&) = delete;

    int of(int command) const
    {
        const auto it = FByCommand.find(command);
        return it == FByCommand.end() ? 0 : it->second;
    }

    // Of a command to one device (a polling address, or the long address's device id).
    int of(int command, qint64 device) const
    {
        const auto it = FByDevice.find({command, device});
        return it == FByDevice.end() ? 0 : it->second;
    }

private:
    TCOMEngine& FEngine;
    TComLogEvent FPrevious;
    std::map<int, int> FByCommand;
    std::map<std::pair<int, qint64>, int> FByDevice;
};

// The far side saw each request the work needs, and again only where the engine retried.
// Not exactly that many: before it asks again the engine empties the line both ways, and a
// request the far side had not yet taken (a busy machine) goes with it, unseen.
inline testing::AssertionResult SeenOnceButWhereRetried(int seen, int needed, int retried)
{
    if (seen >= needed && seen <= needed + retried) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the far side saw " << seen << " requests; the work needs " << needed
                                       << " and the engine asked again " << retried << " times";
}

} // namespace quentry::test
