/*
 * Detects the transmitter and its logger over the communication engine and records what it learns
 * in memo and the Read flags. Detect resets that state, puts the adapter in adapter mode and runs
 * RunDetection, which steps through identification, the feature id, the logger status, the clock
 * and the logger configuration, checking for a stop before each request. A failing request stores
 * its reason in Failure through failedRequest, while the outcome still counts the device as found
 * once it has answered.
 */
#include "detection.h"

#include "loggerengine.h"

#include <cmath>

namespace quentry {

TDetection::TOutcome TDetection::Detect(TProtokoll protocol)
{
    // Every flag and message is reset so a repeated detection reports nothing left from the
    // previous one.
    memo.clear();
    ConfigRead = false;
    IdentityRead = FeatureIdRead = LoggerStatusRead = RtcRead = false;
    Failure.clear();
    FAccess.ClearLastFailure();
    FAccess.DeviceFound = false;
    // The heartbeat stays off while detecting and is turned back on only for an IrDA adapter once
    // a logger was found.
    FAccess.engine().SetHeartBeatActive(false);
    if (!FAccess.engine().SendAdapterMode()) {
        memo << QStringLiteral("Communication Adapter is not found.");
        return TOutcome::AdapterNotFound;
    }
    FAccess.WaitMs(500);
    // True once the device answered any step, even if a later one failed; LoggerDetected then
    // decides between NoLogger and Found.
    FAccess.DeviceFound = RunDetection(protocol);
    if (!FAccess.DeviceFound) {
        memo << QStringLiteral("Device is not found.");
        return TOutcome::DeviceNotFound;
    }
    if (!FAccess.LoggerDetected) return TOutcome::NoLogger;
    if (FAccess.engine().Adapter() == adt_IrDA) FAccess.engine().SetHeartBeatActive(true);
    return TOutcome::Found;
}

bool TDetection::RunDetection(TProtokoll protocol)
{
    // A stop asked before the first step starts none: the address scan cancels only on a
    // stop that comes while it runs, and would otherwise poll all sixteen addresses.
    if (stopRequested()) return false;
    bool result = false;
    FAccess.LoggerDetected = false;
    TProgressOptions o;
    o.caption = QStringLiteral("Reading Device Information");
    o.maximum = 6;
    auto progress = FAccess.feedback().showProgress(o);
    progress->setPosition(1);
    progress->setCaption(QStringLiteral("Detecting Device"));

    // Only these protocols identify the device by its unique id; for the others, reading the
    // feature id is the first contact.
    const bool identify = protocol == prt_HART || protocol == prt_MODBUS_RTU || protocol == prt_MODBUS_ASCII;
    if (identify) {
        if (!DetectDevice()) return false;
        result = true;
        progress->setPosition(2);
        progress->setText(QStringLiteral("Reading Device Hardware Feature ID"));
    }
    quint16 id = 0;
    if (stopRequested()) return result;
    // failedRequest always returns false, so this returns true only when identification already
    // succeeded, while Failure keeps the reason.
    if (!ReadFeatureId(id)) return failedRequest() || result;
    FeatureId = id;
    FeatureIdRead = true;
    result = true;
    progress->setPosition(3);
    progress->setText(QStringLiteral("Checking Logger Feature"));
    if (!CheckLoggerFeature(id)) {
        FAccess.feedback().showError(
            QStringLiteral("On-board logger is NOT detected!\r\nPlease try with other device!"));
        return result;
    }
    FAccess.LoggerDetected = true;
    progress->setPosition(2);
    progress->setText(QStringLiteral("Escaping Remote Menu"));
    progress->setPosition(4);
    progress->setText(QStringLiteral("Reading Logger Status"));
    int status = 0;
    if (stopRequested()) return result;
    if (!ReadLoggerStatus(status)) return failedRequest() || result;
    LoggerStatus = status;
    LoggerStatusRead = true;
    progress->setPosition(5);
    progress->setText(QStringLiteral("Checking RTC Status"));
    CheckRtcStatus(status);
    if (stopRequested()) return result;
    if (!FSettings.ReadRtc()) return failedRequest() || result;
    RtcRead = true;
    const TRtcValue& r = FSettings.RtcValue;
    memo << QString::asprintf("Date on RTC: %.4d-%.2d-%.2d %.2d:%.2d", r.year, r.month, r.day, r.hour,
                              r.minute);
    progress->setPosition(6);
    progress->setCaption(QStringLiteral("Reading Logger Config"));
    if (stopRequested()) return result;
    ConfigRead = FSettings.ReadLoggerConfig();
    // A failed configuration read keeps its reason in Failure but leaves the result unchanged.
    if (!ConfigRead) failedRequest();
    return result;
}

bool TDetection::stopRequested() const { return StopRequested && StopRequested(); }

// Keeps what went wrong with the last request; false, so a failing step can return it.
bool TDetection::failedRequest()
{
    Failure = FAccess.LastFailure.text();
    return false;
}

QString TDetection::AddressesTried() const
{
    return FixedAddress ? QStringLiteral("polling address %1").arg(*FixedAddress)
                        : QStringLiteral("polling addresses 0-15");
}

bool TDetection::DetectDevice()
{
    quint8 address = FixedAddress.value_or(0);
    THART_PAS_UniqueID id;
    const bool found = FixedAddress ? FAccess.device().RdUniqueID(address, id) == FRERR_OK
                                    : FAccess.device().DetectFirstDevice(address, id);
    // A miss sets PollingAddress to 255 and shows an error; a hit stores the address and unique
    // id, sets the tested device and calls OnIdentified.
    if (!found) {
        PollingAddress = 255;
        FAccess.feedback().showError(QStringLiteral("Device Not Found!\r\nPlease Detect Again!"));
        return false;
    }
    PollingAddress = address;
    FAccess.DeviceUniqueID = id;
    memo << QStringLiteral("Polling Address: %1").arg(address);
    memo << QStringLiteral("FactoryID: %1").arg(id.FactoryID);
    memo << QStringLiteral("DeviceTypeID: %1").arg(id.DeviceTypeID);
    memo << QStringLiteral("DeviceID: %1").arg(id.DeviceID);
    TTestedDevice tested;
    tested.UniqueID = id;
    FReader.SetTestedDevice(tested);
    IdentityRead = true;
    if (OnIdentified) OnIdentified();
    return true;
}

bool TDetection::ReadFeatureId(quint16& Id)
{
    float v = 0;
    if (!FAccess.ReadParam(98, v)) return false;
    // Rounds the float reply to the nearest integer with ties to even (2.5 becomes 2), then keeps
    // the low 16 bits: 70000 becomes 4464; a non-finite or out-of-range value becomes 0.
    const double r = std::nearbyint(double(v)); // halves to even
    Id = std::isfinite(r) && std::fabs(r) < 9.0e18 ? quint16(qint64(r) & 0xFFFF) : quint16(0);
    return true;
}

bool TDetection::LoggerPresentIn(quint16 featureId)
{
    // The logger is present when the third decimal digit of the id has its 2 bit set: 12345 has 3
    // and gives true, 12145 has 1 and gives false, and an id under 100 has no third digit and
    // gives false.
    const QString digits = QString::number(featureId);
    if (digits.size() < 3) return false;
    const int third = digits[2].digitValue();
    return third >= 0 && (third & 2);
}

bool TDetection::CheckLoggerFeature(quint16 Id)
{
    const bool present = LoggerPresentIn(Id);
    memo << (present ? QStringLiteral("On-board logger detected!") : QStringLiteral("On-board logger NOT detected!"));
    return present;
}

bool TDetection::ReadLoggerStatus(int& Status)
{
    float v = 0;
    if (!FAccess.ReadParam(92, v)) return false;
    const double r = std::nearbyint(double(v));
    // Values that are not finite or lie beyond two thousand million become 0 instead of
    // overflowing int.
    Status = std::isfinite(r) && std::fabs(r) < 2.0e9 ? int(r) : 0;
    return true;
}

bool TDetection::CheckRtcStatus(int Status)
{
    // The mask 4 in the low byte marks an initialised clock: a status of 0x0C has it, 0x08 does
    // not.
    RtcInitialized = (Status & 0xFF) & 4;
    memo << ((Status & 0xFF) & 4 ? QStringLiteral("RTC Initialized!") : QStringLiteral("RTC Not Initialized!"));
    return true;
}

} // namespace quentry
