// TOstraDevice itself: properties, addressing of transactions, identification and the
// detection of the first transmitter on the line.
#include "ostradevice.h"

namespace quentry {

// Copies the raw reply field by field and joins the three device ID bytes from high to low.
// Example: HI 0x12, MID 0x34 and LO 0x56 give 0x123456.
THART_PAS_UniqueID UniqueIDFromRaw(const THART_UniqueID& r)
{
    THART_PAS_UniqueID id;
    id.Expansion = r.Expansion;
    id.FactoryID = r.FactoryID;
    id.DeviceTypeID = r.DeviceTypeID;
    id.Preemables = r.Preemables;
    id.UniversalCmdRev = r.UniversalCmdRev;
    id.DevspecCmdRev = r.DevspecCmdRev;
    id.SwRev = r.SwRev;
    id.HwRev = r.HwRev;
    id.Function_flag = r.Function_flag;
    id.DeviceID = quint32(r.DeviceID_HI) << 16 | quint32(r.DeviceID_MID) << 8 | r.DeviceID_LO;
    id.CommonPracticeCmdRev = r.CommonPracticeCmdRev;
    id.CommonTablesRev = r.CommonTablesRev;
    id.DataLinkRev = r.DataLinkRev;
    id.DeviceFamilyCode = r.DeviceFamilyCode;
    return id;
}

// The inverse of UniqueIDFromRaw. Only the low 24 bits of DeviceID are written; any higher bits
// are dropped.
THART_UniqueID UniqueIDToRaw(const THART_PAS_UniqueID& id)
{
    THART_UniqueID r{};
    r.Expansion = id.Expansion;
    r.FactoryID = id.FactoryID;
    r.DeviceTypeID = id.DeviceTypeID;
    r.Preemables = id.Preemables;
    r.UniversalCmdRev = id.UniversalCmdRev;
    r.DevspecCmdRev = id.DevspecCmdRev;
    r.SwRev = id.SwRev;
    r.HwRev = id.HwRev;
    r.Function_flag = id.Function_flag;
    r.DeviceID_HI = quint8(id.DeviceID >> 16);
    r.DeviceID_MID = quint8(id.DeviceID >> 8);
    r.DeviceID_LO = quint8(id.DeviceID);
    r.CommonPracticeCmdRev = id.CommonPracticeCmdRev;
    r.CommonTablesRev = id.CommonTablesRev;
    r.DataLinkRev = id.DataLinkRev;
    r.DeviceFamilyCode = id.DeviceFamilyCode;
    return r;
}

TOstraDevice::TOstraDevice(QObject* AOwner) : QObject(AOwner) {}

TUserFeedback& TOstraDevice::Feedback() const
{
    // The device's own feedback object is used if set, else the engine's, else a silent one, so
    // callers always get one to use.
    if (FFeedback) return *FFeedback;
    if (FCOMEngine) return FCOMEngine->Feedback();
    return silentFeedback();
}

// The set reference time when there is one, else the current time at each call.
TDateTime TOstraDevice::StampReference() const { return FStampReference.value_or(nowDateTime()); }

TTXRXInfo TOstraDevice::BuildTTXRXInfo(const THART_PAS_UniqueID& f_pas_UniqueID) const
{
    TTXRXInfo result; // every field the identifier does not give starts cleared
    // The engine takes the raw identifier, so the parsed one is packed back into raw form first.
    TCOMEngine::BuildTTXRXInfo(UniqueIDToRaw(f_pas_UniqueID), result);
    return result;
}

void TOstraDevice::PrepareSend(TTXRXInfo& f_device) const
{
    // Every outgoing transaction is marked primary and not in burst, and the address length
    // follows FIsLongFrame.
    f_device.IsPrimary = true;
    f_device.IsInBurst = false;
    f_device.IsLongAddress = FIsLongFrame;
    f_device.Preemables = 5; // whatever the identifier asked for
}

TFrameError TOstraDevice::RdUniqueID(quint8 f_polladdress, THART_PAS_UniqueID& f_pas_UniqueID)
{
    if (!FCOMEngine) return FERR_INTERFACE;
    TTXRXInfo device;
    device.IsPrimary = true;
    device.IsInBurst = false;
    device.IsLongAddress = false;
    device.Preemables = 5;
    device.Saddress = f_polladdress;
    THART_UniqueID raw{};
    // The outcome is read from device.FrameError after the call. The ID is converted in every
    // case, so on failure it holds whatever raw held.
    FCOMEngine->HART_RdUniqueID(device, raw);
    f_pas_UniqueID = UniqueIDFromRaw(raw);
    return device.FrameError;
}

TFrameError TOstraDevice::RdUniqueIDWithTag(TTXRXInfo& f_device, const QString& f_TAG,
                                            THART_PAS_UniqueID& f_pas_UniqueID)
{
    if (!FCOMEngine) return FERR_INTERFACE;
    PrepareSend(f_device);
    THART_UniqueID raw{};
    // A transmitter holds its tag blank-padded to 8 characters; packed unpadded, a shorter
    // tag would lose its last group and match nobody.
    FCOMEngine->HART_RdUniqueIDWithTag(f_device, PadString(f_TAG, 8), raw);
    f_pas_UniqueID = UniqueIDFromRaw(raw);
    return f_device.FrameError;
}

// Scans poll addresses upward from FromPollAddress to kMaxPollAddress and stops at the first that
// answers with FRERR_OK. On success FromPollAddress is set to that address; on cancel or with no
// answer, it is set to kNoPollAddress.
bool TOstraDevice::DetectFirstDevice(quint8& FromPollAddress, THART_PAS_UniqueID& f_pas_UniqueID)
{
    if (!FCOMEngine) {
        FromPollAddress = kNoPollAddress;
        return false;
    }
    TProgressOptions options;
    options.caption = QStringLiteral("Scanning Network");
    options.minimum = 0;
    options.maximum = kMaxPollAddress;
    options.position = 0;
    options.cancelButton = true;
    options.smooth = true;
    options.centre = TCentre::MainWindow;
    auto progress = Feedback().showProgress(options);

    bool found = false;
    // Retries drop to kScanRetries for the scan and are set to kNormalRetries afterwards, on every
    // way out of the loop, cancel included.
    FCOMEngine->SetMaxRetrycount(kScanRetries);
    for (int addr = FromPollAddress; addr <= kMaxPollAddress; ++addr) {
        progress->setText(QStringLiteral("Query Node: %1").arg(addr));
        progress->setPosition(addr);
        // Cancel is seen between addresses, never inside a transaction.
        if (progress->canceled()) break;
        if (RdUniqueID(quint8(addr), f_pas_UniqueID) == FRERR_OK) {
            FromPollAddress = quint8(addr);
            found = true;
            break;
        }
    }
    FCOMEngine->SetMaxRetrycount(kNormalRetries);
    if (!found) FromPollAddress = kNoPollAddress;
    progress.reset(); // hides the dialog before the caller shows anything of its own
    return found;
}

} // namespace quentry
