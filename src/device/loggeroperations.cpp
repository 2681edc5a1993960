// Logger access: open and close, status, clear, seek, reading one row at a time (HART and
// MODE3) and one page of six rows at a time (MODE3 only), and the logger layout data.
#include "operationsupport.h"
#include "wirefields.h"

namespace quentry {

using namespace wirefield;
using detail::TEngineCommand;
using detail::run;

namespace {

// Each helper below follows one pattern: fill the raw wire record from the request, run the engine
// command, then crack the error and status bytes into the caller's record. FERR_INTERFACE means
// the command could not run at all; otherwise the frame error left in d is returned.
TFrameError openClose(TOstraDevice& dev, TTXRXInfo& d, THART_PAS_LOG_OpenClose& r,
                      TEngineCommand<THART_LOG_OpenClose> command)
{
    // Zero-initialised, so any byte the request does not set goes out as zero.
    THART_LOG_OpenClose raw{};
    raw.mode = r.mode;
    if (!run(dev, d, raw, command)) return FERR_INTERFACE;
    CrackErrStat(d, raw.es, r.es);
    CrackLOGStat(d, raw.lstat, r.lstat);
    return d.FrameError;
}

TFrameError rdStatus(TOstraDevice& dev, TTXRXInfo& d, THART_PAS_LOG_RdStatus& r,
                     TEngineCommand<THART_LOG_RdStatus> command)
{
    THART_LOG_RdStatus raw{};
    if (!run(dev, d, raw, command)) return FERR_INTERFACE;
    CrackErrStat(d, raw.es, r.es);
    CrackLOGStat(d, raw.lstat, r.lstat);
    return d.FrameError;
}

TFrameError seek(TOstraDevice& dev, TTXRXInfo& d, THART_PAS_LOG_Seek& r, TEngineCommand<THART_LOG_Seek> command)
{
    THART_LOG_Seek raw{};
    raw.Whence = r.Whence;
    // Offset is narrowed to 16 bits before putWord writes it; any higher bits are dropped.
    putWord(raw.Offset, quint16(r.Offset));
    if (!run(dev, d, raw, command)) return FERR_INTERFACE;
    CrackErrStat(d, raw.es, r.es);
    CrackLOGStat(d, raw.lstat, r.lstat);
    return d.FrameError;
}

// hart: the row's status texts are cracked for the addressed device type (MODE3: type 0).
TFrameError rdRecord(TOstraDevice& dev, TTXRXInfo& d, THART_PAS_LOG_RdRecord& r, bool hart,
                     TEngineCommand<THART_LOG_RdRecord> command)
{
    THART_LOG_RdRecord raw{};
    raw.mode = r.mode;
    if (!run(dev, d, raw, command)) return FERR_INTERFACE;
    // On a frame error it beeps and returns before any part of the reply is read, so r keeps what
    // it held.
    if (d.FrameError != FRERR_OK) {
        dev.Feedback().beep();
        return d.FrameError;
    }
    CrackLOGStat(d, raw.lstat, r.lstat);
    // With a logger error code only lstat is filled; r.row keeps what it held, and the frame
    // error, OK here, is returned.
    if (r.lstat.errorcode != 0) return d.FrameError; // the reader decides what to do
    // Conversion into r.row comes first, because the cracking below reads r.row.es rather than the
    // raw bytes.
    dev.LogConvertRowAndSwap(raw.row, r.row);
    // The row's error and status words are in host order already.
    _CrackErrStat(hart ? d.DeviceTypeID : 0, r.row.es);
    return d.FrameError;
}

TFrameError rdLFData(TOstraDevice& dev, TTXRXInfo& d, THART_PAS_LOG_RdLFData& r,
                     TEngineCommand<THART_LOG_RdLFData> command)
{
    THART_LOG_RdLFData raw{};
    if (!run(dev, d, raw, command)) return FERR_INTERFACE;
    CrackErrStat(d, raw.es, r.es);
    r.sor = raw.sor;
    // Multi-byte fields go through word() and one-byte fields are copied as they are; the two date
    // fields are turned into TDateTime by the device.
    r.index = word(raw.index);
    r.page = word(raw.page);
    r.elsoiras = dev.Log_ConvertDate3ToDateTime(raw.elsoiras);
    r.utolsoiras = dev.Log_ConvertDate3ToDateTime(raw.utolsoiras);
    r.status = raw.status;
    r.error = raw.error;
    r.x = raw.x;
    r.y = raw.y;
    r.ksz = raw.ksz;
    r.totalpagecount = word(raw.totalpagecount);
    r.rowperpage = raw.rowperpage;
    return d.FrameError;
}

} // namespace

// Each Log_ entry picks the HART or FAST variant through dispatch. In each pair here and below,
// the variants differ only in the engine command, and for RdRecord also in the hart flag.
TFrameError TOstraDevice::Log_OpenClose(TTXRXInfo& d, THART_PAS_LOG_OpenClose& r)
{
    return dispatch(d, r, &TOstraDevice::HartLog_OpenClose, &TOstraDevice::FastLog_OpenClose);
}
TFrameError TOstraDevice::HartLog_OpenClose(TTXRXInfo& d, THART_PAS_LOG_OpenClose& r)
{
    return openClose(*this, d, r, &TCOMEngine::HART_LOG_OpenClose);
}
TFrameError TOstraDevice::FastLog_OpenClose(TTXRXInfo& d, THART_PAS_LOG_OpenClose& r)
{
    return openClose(*this, d, r, &TCOMEngine::FAST_LOG_OpenClose);
}

TFrameError TOstraDevice::Log_RdStatus(TTXRXInfo& d, THART_PAS_LOG_RdStatus& r)
{
    return dispatch(d, r, &TOstraDevice::HartLog_RdStatus, &TOstraDevice::FastLog_RdStatus);
}
TFrameError TOstraDevice::HartLog_RdStatus(TTXRXInfo& d, THART_PAS_LOG_RdStatus& r)
{
    return rdStatus(*this, d, r, &TCOMEngine::HART_LOG_RdStatus);
}
TFrameError TOstraDevice::FastLog_RdStatus(TTXRXInfo& d, THART_PAS_LOG_RdStatus& r)
{
    return rdStatus(*this, d, r, &TCOMEngine::FAST_LOG_RdStatus);
}

TFrameError TOstraDevice::Log_Clr(TTXRXInfo& d, THART_PAS_LOG_RdStatus& r)
{
    // Clearing reuses the status helper: the request and the reply have the same shape as a status
    // read, and only the engine command differs.
    return dispatch(d, r, &TOstraDevice::HartLog_Clr, &TOstraDevice::FastLog_Clr);
}
TFrameError TOstraDevice::HartLog_Clr(TTXRXInfo& d, THART_PAS_LOG_RdStatus& r)
{
    return rdStatus(*this, d, r, &TCOMEngine::HART_LOG_Clr);
}
TFrameError TOstraDevice::FastLog_Clr(TTXRXInfo& d, THART_PAS_LOG_RdStatus& r)
{
    return rdStatus(*this, d, r, &TCOMEngine::FAST_LOG_Clr);
}

TFrameError TOstraDevice::Log_Seek(TTXRXInfo& d, THART_PAS_LOG_Seek& r)
{
    return dispatch(d, r, &TOstraDevice::HartLog_Seek, &TOstraDevice::FastLog_Seek);
}
TFrameError TOstraDevice::HartLog_Seek(TTXRXInfo& d, THART_PAS_LOG_Seek& r)
{
    return seek(*this, d, r, &TCOMEngine::HART_LOG_Seek);
}
TFrameError TOstraDevice::FastLog_Seek(TTXRXInfo& d, THART_PAS_LOG_Seek& r)
{
    return seek(*this, d, r, &TCOMEngine::FAST_LOG_Seek);
}

TFrameError TOstraDevice::Log_RdRecord(TTXRXInfo& d, THART_PAS_LOG_RdRecord& r)
{
    return dispatch(d, r, &TOstraDevice::HartLog_RdRecord, &TOstraDevice::FastLog_RdRecord);
}
TFrameError TOstraDevice::HartLog_RdRecord(TTXRXInfo& d, THART_PAS_LOG_RdRecord& r)
{
    return rdRecord(*this, d, r, true, &TCOMEngine::HART_LOG_RdRecord);
}
TFrameError TOstraDevice::FastLog_RdRecord(TTXRXInfo& d, THART_PAS_LOG_RdRecord& r)
{
    return rdRecord(*this, d, r, false, &TCOMEngine::FAST_LOG_RdRecord);
}

TFrameError TOstraDevice::Log_RdLFData(TTXRXInfo& d, THART_PAS_LOG_RdLFData& r)
{
    return dispatch(d, r, &TOstraDevice::HartLog_RdLFData, &TOstraDevice::FastLog_RdLFData);
}
TFrameError TOstraDevice::HartLog_RdLFData(TTXRXInfo& d, THART_PAS_LOG_RdLFData& r)
{
    return rdLFData(*this, d, r, &TCOMEngine::HART_LOG_RdLFData);
}
TFrameError TOstraDevice::FastLog_RdLFData(TTXRXInfo& d, THART_PAS_LOG_RdLFData& r)
{
    return rdLFData(*this, d, r, &TCOMEngine::FAST_LOG_RdLFData);
}

TFrameError TOstraDevice::Log_RdPage(TTXRXInfo& d, TFAST_PAS_LOG_RdPage& r)
{
    // Pages are read only over FAST, so the HART slot passed to dispatch is nullptr.
    return dispatch(d, r, nullptr, &TOstraDevice::FastLog_RdPage);
}
TFrameError TOstraDevice::FastLog_RdPage(TTXRXInfo& d, TFAST_PAS_LOG_RdPage& r)
{
    TFAST_LOG_RdPage raw{};
    // The page index goes out as a 16-bit word.
    putWord(raw.wrpageindex, r.pageindex);
    if (!run(*this, d, raw, &TCOMEngine::FAST_LOG_RdPage)) return FERR_INTERFACE;
    if (d.FrameError != FRERR_OK) {
        Feedback().beep();
        return d.FrameError;
    }
    // Page rows are decoded against StampReference: the set reference time, or else the present
    // moment.
    LogDecodePage(raw, r, StampReference());
    return d.FrameError;
}

} // namespace quentry
