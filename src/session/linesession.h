#pragma once
// One line to a transmitter and what talks over it: the engine on the port, the device
// object, the logger reader, parameter access, logger settings and detection, made together
// and torn down in the reverse order. quentry-cli and a collection each open one; a failure
// on it (the port's problem, a detection that found nothing, a read that stopped) becomes
// the words a person reads here, once.
#include "comengine.h"
#include "detection.h"
#include "deviceaccess.h"
#include "linksettings.h"
#include "loggerengine.h"
#include "loggersettings.h"
#include "ostradevice.h"

#include <QDateTime>
#include <functional>
#include <optional>

namespace quentry {

class TLineSession
{
public:
    // feedback hears what the core would show a person (progress, error boxes).
    explicit TLineSession(TUserFeedback& feedback);
    ~TLineSession();
    TLineSession(const TLineSession&) = delete;
    TLineSession& operator=(const TLineSession&) = delete;

    // The engine set up for the link, then its port opened; false with the link's problem
    // in words.
    bool Open(const TLinkSettings& link, QString& error);
    // The detection sequence, at a polling address or (none) the first that answers; asked
    // between its steps, stop ends it there.
    TDetection::TOutcome Detect(std::optional<int> address, std::function<bool()> stop);

    // Why the detection did not find a transmitter with a logger; empty for Found.
    QString DetectionFailure(TDetection::TOutcome outcome) const;
    // "the port NAME was lost", with what the link knows of why.
    QString LostText() const;
    // Why a read that did not complete stopped, as the line and the reader know it.
    QString ReadStopText() const;
    // "the device at polling address N (manufacturer .., device type .., device id ..)".
    QString IdentityText() const;

    const TLinkSettings& Link() const { return FLink; }
    // Requests repeated after a bad or missing reply, and the transactions without them.
    int Retries() const { return FRetries; }
    int Transactions() const { return int(engine.TxCount()) - FRetries; }

    // The engine's communication log (SEND, STX, ACK, RETRY, ...) and the reader's messages.
    std::function<void(const QDateTime& when, const QString& cls, const QString& text)> OnLog;
    std::function<void(const QString& cls, const QString& text)> OnReaderMessage;

    TCOMEngine engine;
    TOstraDevice device;
    TLOGGEREngine reader;
    TDeviceAccess access;
    TLoggerSettings settings;
    TDetection detection;

private:
    // What a network link said of itself and how its answers looked, for a failure's line.
    QString linkAside() const;

    TLinkSettings FLink;
    int FRetries = 0;
    QString FReaderStop; // the reader's own words for why it gave up
};

} // namespace quentry
