/*
 * Turns parsed requests from the line into reply actions for one emulated transmitter, and builds
 * its data logger from the configuration. receive() and idle() pass bytes through the parser, then
 * handle() sends each request by its mode to the HART, FAST or adapter handler. That handler
 * counts the request in the stats, asks the fault injector for hits, runs the command set and
 * queues the reply with its delay and end offset. An unplug hit emits an Unplug action and makes
 * the object ignore everything after it. The adapter handlers can switch the protocol, which
 * modeFor() then uses for the next bytes.
 */
#include "transmitterlogic.h"

#include "loggercontent.h"
#include "loggerrow.h"
#include "replyframes.h"
#include "wire/datetime.h"

#include <algorithm>

namespace quentry::emulator {
namespace {

// Only a line at exactly these rates is served in the matching mode; see modeFor() and lineFits().
constexpr int kHartBaud = 1200, kFastBaud = 57600, kAdapterBaud = 9600;

// Result bytes of the adapters' mode commands.
constexpr quint8 kTavixHart = 0x34, kTavixFast = 0x35, kIrDAOk = 0x30;

} // namespace

int TTransmitterStats::hartCount(int cmd, int pollingAddress) const
{
    // Short-address counts are keyed by address in the high byte and command in the low one:
    // address 2, command 1 gives 0x0201.
    const auto it = hartShort.find(pollingAddress << 8 | cmd);
    return it == hartShort.end() ? 0 : it->second;
}

int TTransmitterStats::hartLongCount(int cmd) const
{
    const auto it = hartLong.find(cmd);
    return it == hartLong.end() ? 0 : it->second;
}

int TTransmitterStats::fastCount(int cmd) const
{
    const auto it = fast.find(cmd);
    return it == fast.end() ? 0 : it->second;
}

// The ring as written, before any defect.
static std::unique_ptr<TLoggerRing> MakeRing(const TEmulatorConfig& c)
{
    const int cap = c.capacity();
    if (!c.presetRows.empty()) {
        std::vector<TLogRowBytes> rows = c.presetRows;
        if (!c.keepRowChecksums)
            for (TLogRowBytes& r : rows) SetRowChecksum(r);
        quint32 written = quint32(rows.size());
        // sor is how many rows the newest page holds when all other pages are full.
        const int sor = int(rows.size()) - (c.pages - 1) * kRowsPerPage;
        // A wrapped ring whose readable rows are exactly these: the newest page holds the
        // rows past the other full pages.
        if (c.wrapped && sor >= 1 && sor <= kRowsPerPage) written = quint32(cap + sor);
        return std::make_unique<TLoggerRing>(c.pages, std::move(rows), written);
    }
    const quint32 written = c.written();
    int readable = int(written);
    // Once more rows were written than the ring holds, only the full older pages plus the rows on
    // the newest page stay readable. With cap 12, kRowsPerPage 6 and pages 2, written 15 gives sor
    // = 14 % 12 % 6 + 1 = 3, readable = 6 + 3 = 9 and oldest = 6.
    if (written > quint32(cap)) {
        const int sor = int((written - 1) % quint32(cap)) % kRowsPerPage + 1;
        readable = (c.pages - 1) * kRowsPerPage + sor;
    }
    const quint32 oldest = written - quint32(readable);
    return std::make_unique<TLoggerRing>(c.pages,
                                         c.startMinute ? GenerateLoggerRowsFrom(*c.startMinute, readable, oldest, c.seed)
                                                       : GenerateLoggerRows(readable, oldest, c.seed, c.newestRowMinute()),
                                         written);
}

std::unique_ptr<TLoggerRing> MakeLogger(const TEmulatorConfig& c)
{
    std::unique_ptr<TLoggerRing> ring = MakeRing(c);
    // Without defects the ring is returned as built; otherwise its rows are copied, damaged and
    // put in a new ring with the same pages and written count.
    if (c.defects.empty()) return ring;
    std::vector<TLogRowBytes> rows = ring->rows();
    // Stamps are moved as the moments they were written at: none after the transmitter's
    // clock, nor after the newest row generated.
    const qint64 newest = c.startMinute ? *c.startMinute + StoryMinutes(c.written()) : c.newestRowMinute();
    const QDateTime written = QDateTime(QDate(2001, 1, 1), QTime(0, 0)).addSecs(newest * 60);
    c.defects.applyTo(rows, fromQDateTime(std::max(written, c.clockNow())));
    ring = std::make_unique<TLoggerRing>(ring->pages(), std::move(rows), ring->written());
    ring->setDefectiveRows(c.defects.readErrorRows, c.defects.badCheckRows);
    return ring;
}

TTransmitterLogic::TTransmitterLogic(const TEmulatorConfig& config)
    : FConfig(config), FProtocol(config.protocol), FModel(std::make_unique<TDeviceModel>(config)),
      FLogger(MakeLogger(config)), FFaults(config.faults, config.seed)
{
    // Built in the body because the command set holds references to the model and logger, which
    // must already exist.
    FCommands = std::make_unique<TCommandSet>(*FModel, *FLogger);
    FModel->setLoggerWrapped(FLogger->wrapped());
    // The parser starts in the configured protocol's mode; receive() sets it again for each chunk.
    FParser.setMode(FProtocol == TEmuProtocol::Hart ? TLineMode::Hart : TLineMode::Fast);
}

void TTransmitterLogic::setFaults(const TFaultPlan& plan) { FFaults = TFaultInjector(plan, FConfig.seed); }

const TTransmitterStats& TTransmitterLogic::stats() const
{
    FStats.garbageBytes = FParser.garbageBytes();
    return FStats;
}

TLineMode TTransmitterLogic::modeFor(const TLineSettings& line) const
{
    // Adapter mode is chosen only with an adapter configured and a known 9600 rate; otherwise the
    // current protocol decides.
    if (FConfig.adapter != TEmuAdapter::None && line.known && line.baud == kAdapterBaud) return TLineMode::Adapter;
    return FProtocol == TEmuProtocol::Hart ? TLineMode::Hart : TLineMode::Fast;
}

bool TTransmitterLogic::lineFits(const TLineSettings& line, TLineMode mode) const
{
    if (!line.known) return true;
    switch (mode) {
    case TLineMode::Hart: return line.baud == kHartBaud;
    case TLineMode::Fast: return line.baud == kFastBaud;
    case TLineMode::Adapter: return line.baud == kAdapterBaud;
    }
    return false;
}

int TTransmitterLogic::framingBits(const TLineSettings& line) const
{
    return modeFor(line) == TLineMode::Hart ? 11 : 10;
}

std::vector<TLineAction> TTransmitterLogic::receive(const quint8* data, int count, const TLineSettings& line)
{
    std::vector<TLineAction> out;
    // After an unplug every later chunk is dropped unread.
    if (FUnplugged || count <= 0) return out;
    FLastLine = line;
    const TLineMode mode = modeFor(line);
    FParser.setMode(mode);
    if (!lineFits(line, mode)) {
        // A HART modem hears nothing of a FAST frame, and the other way round.
        FStats.mismatchedBytes += count;
        return out;
    }
    std::vector<TParsedRequest> found;
    FParser.feed(data, count, found);
    for (const TParsedRequest& r : found) {
        handle(r, out);
        if (FUnplugged) break;
    }
    return out;
}

std::vector<TLineAction> TTransmitterLogic::idle()
{
    std::vector<TLineAction> out;
    if (FUnplugged) return out;
    std::vector<TParsedRequest> found;
    FParser.flushIdle(found);
    for (const TParsedRequest& r : found) {
        handle(r, out);
        if (FUnplugged) break;
    }
    return out;
}

void TTransmitterLogic::remember(const TParsedRequest& r)
{
    FStats.recentRequests.push_back(r.raw);
    while (int(FStats.recentRequests.size()) > TTransmitterStats::kRecentRequests) FStats.recentRequests.pop_front();
}

void TTransmitterLogic::handle(const TParsedRequest& r, std::vector<TLineAction>& out)
{
    remember(r);
    switch (r.mode) {
    case TLineMode::Hart: handleHart(r, out); break;
    case TLineMode::Fast: handleFast(r, out); break;
    case TLineMode::Adapter: handleAdapter(r, out); break;
    }
}

bool TTransmitterLogic::hartForUs(const TParsedRequest& r) const
{
    // Only the low six bits of the first address byte carry the address; the rest is ignored in
    // the comparison.
    if (!r.longAddress) return (r.address[0] & 0x3F) == FModel->pollingAddress();
    const std::array<quint8, 5>& mine = FModel->longAddress();
    if ((r.address[0] & 0x3F) == (mine[0] & 0x3F) && r.address[1] == mine[1] && r.address[2] == mine[2] &&
        r.address[3] == mine[3] && r.address[4] == mine[4])
        return true;
    // Command 11 goes to the broadcast address; the tag decides who answers.
    return r.cmd == 11 && (r.address[0] & 0x3F) == 0 && r.address[1] == 0 && r.address[2] == 0 &&
           r.address[3] == 0 && r.address[4] == 0;
}

void TTransmitterLogic::send(QByteArray frame, const TFaultHits& hits, int endOffset, std::vector<TLineAction>& out)
{
    // A dropped reply is counted and nothing is queued; a sent one keeps its fault delay and the
    // request's end offset for the scheduler.
    if (hits.badChecksum) SpoilChecksum(frame);
    if (hits.drop) {
        ++FStats.repliesDropped;
        return;
    }
    ++FStats.repliesSent;
    TLineAction a;
    a.bytes = std::move(frame);
    a.delayMs = hits.delayMs;
    a.endOffset = endOffset;
    out.push_back(std::move(a));
}

void TTransmitterLogic::handleHart(const TParsedRequest& r, std::vector<TLineAction>& out)
{
    const bool forUs = hartForUs(r);
    // Short-address requests are counted under their address whether or not it is ours;
    // long-address ones are split into ours and others.
    if (!r.longAddress) ++FStats.hartShort[(r.address[0] & 0x3F) << 8 | r.cmd];
    else if (forUs) ++FStats.hartLong[r.cmd];
    else ++FStats.hartLongOther;
    if (!forUs) {
        ++FStats.notForUs;
        return;
    }
    const TFaultHits hits = FFaults.evaluate(TCommandSet::hartFacts(r.cmd, r.data));
    if (hits.unplug) {
        FUnplugged = true;
        out.push_back({TLineAction::TKind::Unplug, {}, 0, r.endOffset});
        return;
    }
    const TCommandOutcome o = FCommands->hart(r.cmd, r.data, hits);
    if (!o.reply) {
        ++FStats.notForUs;
        return;
    }
    TParsedRequest from = r;
    if (hits.otherAddress) {
        // The reply then names another device. A long address flips the lowest bit of its last
        // byte. A short one keeps the top two bits and puts the next polling address in the low
        // four, so address 5 answers as 6 and 15 as 0.
        if (r.longAddress) from.address[4] ^= 0x01;
        else from.address[0] = quint8((r.address[0] & 0xC0) | ((FModel->pollingAddress() + 1) & 0x0F));
    }
    send(HartReply(from, FConfig.replyPreambles, o.code, FModel->deviceStatus(), o.data), hits, r.endOffset, out);
}

void TTransmitterLogic::handleFast(const TParsedRequest& r, std::vector<TLineAction>& out)
{
    ++FStats.fast[r.cmd];
    const TFaultHits hits = FFaults.evaluate(TCommandSet::fastFacts(r.cmd, r.data));
    if (hits.unplug) {
        FUnplugged = true;
        out.push_back({TLineAction::TKind::Unplug, {}, 0, r.endOffset});
        return;
    }
    const TCommandOutcome o = FCommands->fast(r.cmd, r.data, hits);
    // FAST requests are not address-checked; every one that is neither unplugged nor dropped gets
    // a reply.
    send(FastReply(r.cmd, o.code, o.data), hits, r.endOffset, out);
}

void TTransmitterLogic::handleAdapter(const TParsedRequest& r, std::vector<TLineAction>& out)
{
    // A wake-up byte only arms the IrDA module; it gets no reply and no fault check.
    if (r.wakeUp) {
        ++FStats.wakeUps;
        FIrDAAwake = true;
        return;
    }
    // Packs the two mode-command bytes, first one high: bytes 0x30 and 0x34 give 0x3034.
    const int key = r.modeCommand[0] << 8 | r.modeCommand[1];
    ++FStats.adapterCommands[key];
    TRequestFacts facts;
    facts.command = kAdapterCommand;
    const TFaultHits hits = FFaults.evaluate(facts);
    if (hits.unplug) {
        FUnplugged = true;
        out.push_back({TLineAction::TKind::Unplug, {}, 0, r.endOffset});
        return;
    }
    // -1 stays for keys the adapter does not know, and then nothing is sent.
    int result = -1;
    if (FConfig.adapter == TEmuAdapter::Usb) {
        switch (key) {
        case 0x3030: result = FProtocol == TEmuProtocol::Hart ? kTavixHart : kTavixFast; break; // status
        case 0x3031: result = 0x31; break;
        case 0x3032: result = 0x32; break;
        case 0x3033: result = 0x33; break;
        case 0x3034: result = kTavixHart; FProtocol = TEmuProtocol::Hart; break;
        case 0x3035: result = kTavixFast; FProtocol = TEmuProtocol::Fast; break;
        default: break;
        }
    } else if (FConfig.adapter == TEmuAdapter::IrDA) {
        // The IrDA module listens only after its wake-up byte.
        if (!FIrDAAwake) return;
        // Each wake-up admits one command; the next needs a fresh wake-up.
        FIrDAAwake = false;
        switch (key) {
        case 0x0000: case 0x3031: case 0x3732: case 0x3733: result = kIrDAOk; break;
        case 0x3730: result = kIrDAOk; FProtocol = TEmuProtocol::Hart; break;
        case 0x3030: result = kIrDAOk; FProtocol = TEmuProtocol::Fast; break;
        default: break;
        }
    }
    if (result < 0) return;
    send(AdapterAnswer(r.modeCommand, quint8(result)), hits, r.endOffset, out);
}

} // namespace quentry::emulator
