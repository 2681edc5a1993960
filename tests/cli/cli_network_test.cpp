// quentry-cli over network links, against quentry-emulator's listeners and small
// misbehaving far ends: a HART revisit over HART-IP, and every way a network can fail, each
// with its one line naming the address and its exit status.
#include "clireadfixture.h"
#include "freeport.h"
#include "net/hartipport.h"
#include "wire/hartip.h"

#include <QNetworkDatagram>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

using namespace quentry;
using namespace quentry::test;

namespace {

// Runs quentry-cli over network links against quentry-emulator's TCP and HART-IP listeners and
// against small in-process peers that misbehave on purpose. Each failure test starts its far ends,
// runs detect or read as a separate process, and checks the exit status and one stderr line naming
// the address. MisbehavingPeer runs its sockets on a worker thread so they keep answering while
// the test thread blocks waiting for the tool. kStory fixes the emulator's start time and seed, so
// the row counts and join indexes match between visits.
const QStringList kStory = {"--start", "2020-06-01T00:00", "--seed", "3"};

// A far end that misbehaves, on a thread of its own: the tool runs as another process
// while this one waits for it without an event loop.
class MisbehavingPeer
{
public:
    // NakGateway: every request for a transmitter gets a NAK (busy). ForeignGateway: the
    // gateway answers for a polling address it does not serve, with bit 7 of the first status
    // byte set and no communication error named.
    enum class TKind { GarbageTcp, GarbageUdp, NakGateway, ForeignGateway };

    // The thread is started before the context moves to it, and begin runs there with a blocking
    // call. So the socket is listening and FPort is set by the time the constructor returns.
    explicit MisbehavingPeer(TKind kind) : FKind(kind)
    {
        FThread.start();
        FContext.moveToThread(&FThread);
        QMetaObject::invokeMethod(&FContext, [this] { begin(); }, Qt::BlockingQueuedConnection);
    }
    ~MisbehavingPeer()
    {
        // The sockets were created on the worker thread, so they are deleted there, before that
        // thread is stopped.
        QMetaObject::invokeMethod(&FContext, [this] { delete FTcp; delete FUdp; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        // Waits at most 5 s for the thread to end.
        FThread.wait(5000);
    }
    quint16 port() const { return FPort; }

private:
    // Port 0 lets the system choose a free loopback port, and port() reports it. GarbageTcp gets a
    // TCP server; every other kind gets a UDP socket.
    void begin()
    {
        if (FKind == TKind::GarbageTcp) {
            FTcp = new QTcpServer();
            FTcp->listen(QHostAddress::LocalHost, 0);
            FPort = FTcp->serverPort();
            QObject::connect(FTcp, &QTcpServer::newConnection, FTcp, [this] {
                QTcpSocket* s = FTcp->nextPendingConnection();
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    // Whatever arrives is thrown away, and each batch of input gets the same HTTP
                    // reply.
                    s->readAll();
                    s->write("HTTP/1.1 400 Bad Request\r\n\r\n"); // a web server where a device server was meant
                });
            });
            return;
        }
        FUdp = new QUdpSocket();
        FUdp->bind(QHostAddress::LocalHost, 0);
        FPort = FUdp->localPort();
        QObject::connect(FUdp, &QUdpSocket::readyRead, FUdp, [this] {
            // Drains every pending datagram and answers each one to its own sender.
            while (FUdp->hasPendingDatagrams()) {
                const QNetworkDatagram d = FUdp->receiveDatagram();
                FUdp->writeDatagram(answer(d.data()), d.senderAddress(), quint16(d.senderPort()));
            }
        });
    }

    QByteArray answer(const QByteArray& request) const
    {
        // The tool reads the first byte, 0x02, as a HART-IP version, as the expected "version 2"
        // message shows.
        if (FKind == TKind::GarbageUdp) return QByteArrayLiteral("\x02 hello");
        hartip::TMessage m;
        QString why;
        // The parse result is not checked; the pdu test below decides how the request is treated.
        hartip::Parse(reinterpret_cast<const quint8*>(request.constData()), int(request.size()), m, why);
        const bool pdu = m.id == hartip::mi_Pdu && m.body.size() >= 3;
        // A PDU body needs at least 3 bytes, because bytes 1 and 2 are copied into the answer
        // frame.
        if (FKind == TKind::ForeignGateway && pdu) {
            // 06, the request's address, its command, two status bytes 84 00, the checksum.
            QByteArray frame = QByteArray(1, char(0x06)) + m.body.mid(1, 2) + QByteArray::fromHex("028400");
            char x = 0;
            // The frame's last byte is the XOR of every byte before it.
            for (char c : frame) x = char(x ^ c);
            m.type = hartip::mt_Response;
            m.body = frame + x;
            return hartip::Build(m);
        }
        // Sessions are granted; every request for the transmitter gets a NAK: busy.
        m.type = pdu ? hartip::mt_Nak : hartip::mt_Response;
        m.status = pdu ? 32 : 0;
        if (pdu) m.body.clear();
        return hartip::Build(m);
    }

    TKind FKind;
    QThread FThread;
    QObject FContext;
    QTcpServer* FTcp = nullptr;
    QUdpSocket* FUdp = nullptr;
    quint16 FPort = 0;
};

class CliNetwork : public CliRead
{
protected:
    // detect always asks polling address 0, and any extra options come after the link.
    TRun detect(const QString& url, const QStringList& extra = {})
    {
        return runCli(QStringList{"detect", "--address", "0"} + link(url) + extra);
    }
};

// Returns the adapter of the visit with the highest id in the history file, or an empty string if
// the file cannot be opened or has no visits. Like integrity, it scopes the handle so it is gone
// before removeDatabase.
QString visitAdapter(const QString& file)
{
    QString adapter;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "visits");
        d.setDatabaseName(file);
        if (d.open()) {
            QSqlQuery q("SELECT adapter FROM visits ORDER BY id DESC", d);
            if (q.next()) adapter = q.value(0).toString();
        }
        d.close();
    }
    QSqlDatabase::removeDatabase("visits");
    return adapter;
}

} // namespace

TEST_F(CliNetwork, AHartRevisitOverHartIpReadsOnlyTheNewRows)
{
    // Port 0 makes the emulator choose its port; the URL it returns carries the address.
    QString url = startEmulator(kStory + QStringList{"--listen", "hart-ip:0", "--rows", "12", "--pages", "10"});
    ASSERT_TRUE(url.startsWith("hart-ip://127.0.0.1:")) << qPrintable(url);
    TRun r = runCli(QStringList{"read", "--new"} + link(url));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("Result: 12 new record(s); nothing missing.")) << qPrintable(r.err);

    url = startEmulator(kStory + QStringList{"--listen", "hart-ip:0", "--rows", "20", "--pages", "10"});
    r = runCli(QStringList{"read", "--new", "--out", path("new.img")} + link(url));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    // As over a serial link: 12 rows held, so the revisit joins at index 11 and adds 8.
    EXPECT_TRUE(r.err.contains("Result: 8 new record(s), joined at index 11; nothing missing.")) << qPrintable(r.err);
    EXPECT_EQ(imageRows(path("new.img")), 9) << "the eight new rows and the join row";
    // The visit names the link it went over.
    EXPECT_EQ(visitAdapter(path("history.sqlite")), "none via " + url);
}

TEST_F(CliNetwork, EveryNetworkFailureSaysWhatAndWhere)
{
    // A loopback port that was free when asked for, so a connect to it is refused.
    const int nobody = FreeLoopbackPort();
    QUdpSocket silent; // takes datagrams and never answers
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    // A plain TCP listener, used below as the wrong kind of far end for rfc2217.
    const QString raw = startEmulator({"--listen", "tcp:0"});
    MisbehavingPeer web(MisbehavingPeer::TKind::GarbageTcp);
    MisbehavingPeer noise(MisbehavingPeer::TKind::GarbageUdp);
    MisbehavingPeer busy(MisbehavingPeer::TKind::NakGateway);
    // The port is everything after the last colon of the emulator's URL.
    const QString rawPort = raw.mid(raw.lastIndexOf(':') + 1);

    const struct
    {
        QString url;
        QString says;
    } cases[] = {
        {"tcp://nosuchhost.invalid:4001", "tcp://nosuchhost.invalid:4001: the name nosuchhost.invalid does not resolve"},
        {QStringLiteral("tcp://127.0.0.1:%1").arg(nobody),
         QStringLiteral("tcp://127.0.0.1:%1: nothing listens at 127.0.0.1:%1 (connection refused)").arg(nobody)},
        {"rfc2217://127.0.0.1:" + rawPort,
         QStringLiteral("rfc2217://127.0.0.1:%1: no RFC 2217 negotiation from 127.0.0.1:%1 within 5 s; for a raw TCP "
                        "port use tcp://127.0.0.1:%1").arg(rawPort)},
        {QStringLiteral("hart-ip://127.0.0.1:%1").arg(silent.localPort()),
         QStringLiteral("hart-ip://127.0.0.1:%1: no answer to the HART-IP session request from 127.0.0.1:%1 within 5 s")
             .arg(silent.localPort())},
        {QStringLiteral("hart-ip://127.0.0.1:%1").arg(noise.port()),
         QStringLiteral("hart-ip://127.0.0.1:%1: the answer from 127.0.0.1:%1 is not HART-IP (version 2 where 1 was "
                        "expected)").arg(noise.port())},
        {QStringLiteral("tcp://127.0.0.1:%1").arg(web.port()),
         QStringLiteral("no transmitter answered on tcp://127.0.0.1:%1 (hart").arg(web.port())},
        {QStringLiteral("hart-ip://127.0.0.1:%1").arg(busy.port()),
         QStringLiteral("the link reported: hart-ip://127.0.0.1:%1: the gateway answered the request with NAK with "
                        "status 32 (busy)").arg(busy.port())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.url));
        const TRun r = detect(c.url);
        // Every case, whatever the cause, ends with exit 1.
        EXPECT_EQ(r.exit, 1);
        EXPECT_TRUE(r.err.contains(c.says)) << qPrintable(r.err);
    }
    // A web server where a device server was meant: what came back was no frame at all.
    EXPECT_TRUE(detect(QStringLiteral("tcp://127.0.0.1:%1").arg(web.port())).err.contains("came back garbled: the far end sends no valid frames"));
}

TEST_F(CliNetwork, AGatewayThatServesNoTransmitterAtTheAddressIsToldAsItAnswered)
{
    MisbehavingPeer gateway(MisbehavingPeer::TKind::ForeignGateway);
    const QString url = QStringLiteral("hart-ip://127.0.0.1:%1").arg(gateway.port());
    // Polling address 3 is asked, and the peer echoes the request's address bytes back, so the
    // answer claims that address.
    const TRun r = runCli(QStringList{"detect", "--address", "3"} + link(url));
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("the transmitter on " + url + " does not answer as expected: command 0 to polling address 3 "
                               "was answered with communication status 0x84, which names no known communication error"))
        << qPrintable(r.err);
    // The answer frame had a correct checksum, so the tool must describe the status and not call
    // the frame garbled.
    EXPECT_FALSE(r.err.contains("garbled")) << "the frames were valid";
}

TEST_F(CliNetwork, AGatewayWhoseOnlySessionIsTakenRefusesAndSaysSo)
{
    const QString url = startEmulator({"--listen", "hart-ip:0"});
    // holder opens the emulator's session before detect runs and keeps it open until the test
    // ends, so detect is refused.
    THartIpPort holder; // another master holds the gateway's session
    TSerialSettings s;
    s.portName = url;
    holder.SetSettings(s);
    ASSERT_TRUE(holder.Open()) << qPrintable(holder.ErrorString());
    const TRun r = detect(url);
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(url + ": the gateway refused the session: answer with status 15 (all sessions in use)"))
        << qPrintable(r.err);
}

TEST_F(CliNetwork, ALinkLostMidReadKeepsTheRowsAndEndsWithStatusFour)
{
    const struct
    {
        const char* listen;
        const char* says;
    } cases[] = {
        {"tcp:0", "closed the connection"},
        {"hart-ip:0", "the gateway ended the session (error message: session closed)"},
    };
    // The same emulator fault over a raw TCP link and over HART-IP; each link type has its own
    // closing message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen);
        const QString url = startEmulator({"--listen", c.listen, "--rows", "60", "--faults", "unplug/164=30"});
        // --no-history keeps the cut reads out of the history file, so only the image is checked.
        const TRun r = runCli(QStringList{"read", "--no-history", "--out", path("cut.img")} + link(url));
        // Exit 4 is the status for a read cut short by a lost link.
        EXPECT_EQ(r.exit, 4) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains("read cut short: the port " + url + " was lost: " + url + ": ")) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << qPrintable(r.err);
        const int rows = imageRows(path("cut.img"));
        // Between 20 and 60 rows: the image keeps the rows read before the link went down.
        EXPECT_GT(rows, 20);
        EXPECT_LT(rows, 60);
        // The file is removed so the next case's imageRows cannot count rows left by this one.
        QFile::remove(path("cut.img"));
    }
}
