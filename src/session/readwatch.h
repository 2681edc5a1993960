#pragma once
// Watches a running read from outside the reader: a stop asked for (Ctrl-C, SIGTERM, a
// collector told to end) stops it after the transaction under way, and a line that has
// given no good reply for the give-up time ends it at once, without more traffic. Works
// through the event loop, so it also sees a page read that keeps the loop turning itself.
#include "comengine.h"
#include "revisitread.h"

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace quentry {

class TReadWatch
{
public:
    // giveUpSeconds 0: never gives up.
    TReadWatch(TCOMEngine& engine, TRevisitRead& read, int giveUpSeconds, std::function<bool()> stopAsked);

    void start();
    void stop() { FTimer.stop(); }
    bool gaveUp() const { return FGaveUp; }

private:
    void tick();

    TCOMEngine& FEngine;
    TRevisitRead& FRead;
    const qint64 FGiveUpMs;
    std::function<bool()> FStopAsked;
    QTimer FTimer;
    QElapsedTimer FSinceReply;
    quint32 FLastReplies = 0;
    bool FGaveUp = false;
};

} // namespace quentry
