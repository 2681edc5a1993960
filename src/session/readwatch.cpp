/*
 * Polls a running read every 100 ms from a timer. A stop request asks the read to stop, and no
 * change in the engine's reply count for the give-up time aborts it and sets gaveUp().
 */
#include "readwatch.h"

namespace quentry {

TReadWatch::TReadWatch(TCOMEngine& engine, TRevisitRead& read, int giveUpSeconds, std::function<bool()> stopAsked)
    : FEngine(engine), FRead(read), FGiveUpMs(qint64(giveUpSeconds) * 1000), FStopAsked(std::move(stopAsked))
{
    FTimer.setInterval(100);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { tick(); });
}

void TReadWatch::start()
{
    FLastReplies = FEngine.RxCount();
    FSinceReply.start();
    FTimer.start();
}

void TReadWatch::tick()
{
    if (!FRead.Active()) return;
    if (FStopAsked && FStopAsked()) {
        FRead.Stop();
        return;
    }
    // Any new reply restarts the give-up clock.
    if (FEngine.RxCount() != FLastReplies) {
        FLastReplies = FEngine.RxCount();
        FSinceReply.restart();
    } else if (FGiveUpMs > 0 && FSinceReply.hasExpired(FGiveUpMs)) {
        FGaveUp = true;
        FRead.Abort();
    }
}

} // namespace quentry
