// Network links against the serial port, ratios in one run.
//   FAST: the whole logger of the paced virtual transmitter (3 072 rows, 57 600 baud, quick
//   replies everywhere, since a network link always ends a reply on its frame) read on its
//   pty; over raw TCP to the transmitter's own listener (the link alone, no device server);
//   then through ser2net in front of the same pty: raw as installed, raw with its character
//   delay off (it otherwise holds each piece of a reply until the line has been quiet for
//   two characters, at least 1 ms), and with com port control (the server set up at 9600
//   baud, the line set from here). "ratio" is the time against the pty read; the goal is
//   1.05 at most.
//   HART over HART-IP: a revisit of 200 new rows (after 100 held) through the virtual
//   transmitter's own gateway, no line at all: the transmitter answers after its turnaround
//   (10 ms). Reported: transactions per second and the time against the turnaround floor
//   (transactions x turnaround + the reader's timer steps), beside the same revisit on
//   the pty, unpaced.
// One iteration each; about three minutes. --benchmark_filter=Fast or =HartIp.
#include "comengine.h"
#include "loggerengine.h"
#include "ostradevice.h"
#include "revisitread.h"
#include "ser2net.h"
#include "sqlhistorystore.h"
#include "virtualtransmitter.h"
#include "waiting.h"
#include "wirecount.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quentry;
using namespace quentry::emulator;
using quentry::bench::TWireCount;
using quentry::test::TSer2Net;

namespace {

constexpr quint32 kByteGapMs = 150;
constexpr int kTurnaroundMs = 10;
constexpr int kFastRows = 3072;
const qint64 kCleared = qint64(QDate(2001, 1, 1).daysTo(QDate(2019, 6, 1))) * 1440;

enum class TPath { Pty, Ser2NetRaw, Ser2NetComPort, HartIp, OwnTcp, Ser2NetRawNoCharDelay };

double gPtyFastMs = 0;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The name to open for the transmitter on this path; empty with the reason in error.
QString reach(TVirtualTransmitter& transmitter, TPath path, TSer2Net& server, QString& error)
{
    TListen listen;
    if (path == TPath::HartIp) listen.kind = TListen::TKind::HartIp;
    if (path == TPath::OwnTcp) listen.kind = TListen::TKind::Tcp;
    const QString name = transmitter.start(listen);
    if (name.isEmpty()) {
        error = transmitter.errorString();
        return {};
    }
    if (path == TPath::Pty || path == TPath::HartIp || path == TPath::OwnTcp) return name;
    if (!(error = TSer2Net::Unavailable()).isEmpty()) return {};
    // Raw, the server's line must be the protocol's; with com port control it is set from here.
    const bool comPort = path == TPath::Ser2NetComPort;
    const QStringList options = path == TPath::Ser2NetRawNoCharDelay ? QStringList{"chardelay: false"} : QStringList{};
    if (!server.Start(name, comPort ? TSer2Net::TKind::ComPortControl : TSer2Net::TKind::Raw,
                      comPort ? QStringLiteral("9600n81") : QStringLiteral("57600n81"), error, options))
        return {};
    return server.Url();
}

void BM_FastRead(benchmark::State& state)
{
    const TPath path = TPath(state.range(0));
    TEmulatorConfig c;
    c.protocol = TEmuProtocol::Fast;
    c.pace = true;
    c.turnaroundMs = kTurnaroundMs;
    c.rows = kFastRows;
    TVirtualTransmitter transmitter(c);
    TSer2Net server;
    QString error;
    const QString name = reach(transmitter, path, server, error);
    if (name.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    TCOMEngine engine;
    TOstraDevice device;
    TLOGGEREngine reader;
    device.SetComEngine(&engine);
    reader.SetOstraDevice(&device);
    engine.SetProtokoll(prt_MODE3);
    engine.SetTime_ByteGap(kByteGapMs);
    engine.SetQuickReplies(true);
    if (!engine.OpenComByName(name)) {
        state.SkipWithError(engine.LinkProblem().words.toStdString().c_str());
        return;
    }
    TWireCount wire;
    engine.OnComLogEvent = [&wire](TCOMEngine*, const QDateTime&, const QString& cls, const QString& text) { wire.note(cls, text); };
    int rows = 0;
    reader.OnRdLogger = [&rows](TLOGGEREngine*, const THART_PAS_LOG_Row&) { ++rows; };
    double ms = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        reader.AssyReadByPage();
        WaitUntil([&reader] { return !reader.Active(); }, 30 * 60 * 1000);
        ms = msSince(t);
    }
    if (path == TPath::Pty) gPtyFastMs = ms;
    // The line alone: request and reply bytes at 10 bits a byte, 57 600 baud.
    const double lineMs = double(wire.requestBytes + wire.replyBytes) * 10 * 1000.0 / 57600;
    state.counters["rows"] = rows;
    state.counters["transactions"] = wire.transactions;
    state.counters["retries"] = wire.retries;
    state.counters["measured_s"] = ms / 1000;
    state.counters["line_s"] = lineMs / 1000;
    if (gPtyFastMs > 0) state.counters["ratio"] = ms / gPtyFastMs;
    static const char* const kWhat[] = {"the pty", "ser2net raw TCP, as installed",
                                        "ser2net com port control (set from 9600)", "",
                                        "raw TCP to the transmitter's own listener",
                                        "ser2net raw TCP, character delay off"};
    state.SetLabel(kWhat[int(path)]);
    reader.SetOstraDevice(nullptr);
    engine.CloseCom(true);
    if (rows != kFastRows || wire.retries != 0) state.SkipWithError("the read did not run clean");
}
BENCHMARK(BM_FastRead)->Arg(int(TPath::Pty))->Arg(int(TPath::OwnTcp))->Arg(int(TPath::Ser2NetRaw))
    ->Arg(int(TPath::Ser2NetRawNoCharDelay))->Arg(int(TPath::Ser2NetComPort))
    ->ArgName("path")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One visit of the HART transmitter with `rows` written, into the history, on this path.
struct TVisit
{
    TWireCount wire;
    double ms = 0;
    TRevisitRead::TResult result;
    int readerInterval = 20;
    QString error;
};

TVisit visit(THistoryStore& history, TPath path, int rows, TRevisitRead::TKind kind)
{
    TVisit v;
    TEmulatorConfig c;
    c.protocol = TEmuProtocol::Hart;
    c.turnaroundMs = kTurnaroundMs; // no line: the transmitter's own answer time only
    c.rows = rows;
    c.startMinute = kCleared;
    TVirtualTransmitter transmitter(c);
    TSer2Net unused;
    const QString name = reach(transmitter, path, unused, v.error);
    TCOMEngine engine;
    TOstraDevice device;
    TLOGGEREngine reader;
    TDeviceAccess access(engine, device, silentFeedback());
    device.SetComEngine(&engine);
    reader.SetOstraDevice(&device);
    engine.SetProtokoll(prt_HART);
    engine.SetTime_ByteGap(20);
    engine.SetQuickReplies(true);
    if (name.isEmpty() || !engine.OpenComByName(name)) {
        if (v.error.isEmpty()) v.error = engine.LinkProblem().words;
        return v;
    }
    TTestedDevice tested;
    device.RdUniqueID(0, tested.UniqueID);
    access.DeviceUniqueID = tested.UniqueID;
    reader.SetTestedDevice(tested);
    engine.OnComLogEvent = [&v](TCOMEngine*, const QDateTime&, const QString& cls, const QString& text) { v.wire.note(cls, text); };
    TRevisitRead read(access, reader);
    TRevisitRead::TOptions o;
    o.kind = kind;
    o.history = &history;
    o.visit.device = TDeviceKey{c.factoryId, c.deviceTypeId, c.deviceId};
    o.visit.started = QDateTime::currentDateTimeUtc();
    o.visit.protocol = "hart";
    o.visit.adapter = "none";
    o.visit.programVersion = "bench";
    QElapsedTimer t;
    t.start();
    read.Start(o);
    WaitUntil([&read] { return !read.Active(); }, 30 * 60 * 1000);
    v.ms = msSince(t);
    v.result = read.Result();
    v.readerInterval = reader.LoopInterval();
    reader.SetOstraDevice(nullptr);
    engine.CloseCom(true);
    return v;
}

void BM_HartRevisit(benchmark::State& state)
{
    const TPath path = TPath(state.range(0));
    QTemporaryDir dir;
    QString error;
    auto history = TSqlHistoryStore::OpenFile(dir.filePath("history.sqlite"), error);
    visit(*history, path, 100, TRevisitRead::TKind::All);
    TVisit v;
    for (auto _ : state) v = visit(*history, path, 300, TRevisitRead::TKind::NewRows);
    if (!v.error.isEmpty()) {
        state.SkipWithError(v.error.toStdString().c_str());
        return;
    }
    // The transmitter's answer time per transaction, and a reader timer step before each
    // record read after the first and before the close.
    const double floorMs = double(v.wire.transactions) * kTurnaroundMs + 201.0 * v.readerInterval;
    state.counters["rows_added"] = v.result.join.added;
    state.counters["transactions"] = v.wire.transactions;
    state.counters["measured_s"] = v.ms / 1000;
    state.counters["tx_per_s"] = v.wire.transactions / (v.ms / 1000);
    state.counters["floor_s"] = floorMs / 1000;
    state.counters["floor_ratio"] = v.ms / floorMs;
    state.SetLabel(path == TPath::HartIp ? "HART-IP (UDP) to the gateway's own listener" : "the pty, unpaced");
    if (v.result.end != TReadEnd::Completed || v.wire.retries != 0) state.SkipWithError("the read did not run clean");
}
BENCHMARK(BM_HartRevisit)->Arg(int(TPath::Pty))->Arg(int(TPath::HartIp))->ArgName("path")->Iterations(1)
    ->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
