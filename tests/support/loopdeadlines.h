#pragma once
// Upper bounds on the engine's waits that a busy machine cannot break. Qt fires due timers
// in the order of their deadlines, however late the event loop gets to them; a deadline
// armed just after the engine armed the timer it races can therefore only fire after that
// one. "Not done when our deadline fired" then means the engine waited too long, never that
// the machine was slow. Lower bounds need no help: a timer never fires early, so a
// stopwatch gives the least a wait lasted.
#include "comengine.h"

#include <QObject>
#include <QTimer>
#include <functional>

namespace quentry::test {

class TLoopDeadlines
{
public:
    // One more deadline, ms from now: done() is asked when it fires, and a false answer
    // counts as missed.
    void arm(int ms, std::function<bool()> done)
    {
        ++FArmed;
        QTimer::singleShot(ms, Qt::PreciseTimer, &FTimers, [this, done = std::move(done)] {
            ++FFired;
            if (!done()) ++FMissed;
        });
    }
    int armed() const { return FArmed; }
    int fired() const { return FFired; }
    int missed() const { return FMissed; }

private:
    QObject FTimers; // deadlines still pending go with it
    int FArmed = 0, FFired = 0, FMissed = 0;
};

// Holds each answer wait of an engine to its bound: longestMs(n) for the n-th wait (from 0)
// since the engine began waiting. The deadline is armed from the engine's own report that it
// waits, which comes just after it armed its answer timer.
class TAnswerWaitBounds
{
public:
    TAnswerWaitBounds(TCOMEngine& engine, std::function<int(int)> longestMs)
        : FEngine(engine), FPrevious(engine.OnComStateChangedEvent), FLongest(std::move(longestMs))
    {
        FEngine.OnComStateChangedEvent = [this](TCOMEngine* e, TComState s) {
            FState = s;
            if (s == rxst_WAIT) {
                const int n = FStarted++;
                // Still waiting, and on this wait, when the bound passed: the wait overran it.
                FDeadlines.arm(FLongest(n), [this, n] { return FState != rxst_WAIT || FStarted != n + 1; });
            }
            if (FPrevious) FPrevious(e, s);
        };
    }
    ~TAnswerWaitBounds() { FEngine.OnComStateChangedEvent = FPrevious; }
    TAnswerWaitBounds(const TAnswerWaitBounds&) = delete;
    TAnswerWaitBounds& operator=(const TAnswerWaitBounds&) = delete;

    int started() const { return FStarted; }
    int overran() const { return FDeadlines.missed(); }

private:
    TCOMEngine& FEngine;
    TComStateChangedEvent FPrevious;
    std::function<int(int)> FLongest;
    TLoopDeadlines FDeadlines;
    TComState FState = rxst_IDLE;
    int FStarted = 0;
};

} // namespace quentry::test
