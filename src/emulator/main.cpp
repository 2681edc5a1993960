// quentry-emulator: a virtual transmitter on a pseudo-terminal, or behind a network
// listener. Prints the port path (or the URL) on stdout and serves it until SIGINT or SIGTERM.
#include "faultplan.h"
#include "loggercontent.h"
#include "quentryversion.h"
#include "virtualtransmitter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace quentry::emulator;

namespace {

// The ends of a socket pair set up in main: the signal handler writes to [1], and a
// QSocketNotifier watches [0]. Both are -1 until socketpair succeeds.
int gSignalPipe[2] = {-1, -1};

// Does nothing but write one byte, a call allowed inside a signal handler. The event loop then
// sees the read end become readable. The byte's value and the write's result are not used.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// Usage errors exit with status 2, while failures after parsing return 1 from main. Being noreturn
// lets callers such as configFrom go on as if every check had passed.
[[noreturn]] void usageError(const QString& text)
{
    std::fprintf(stderr, "quentry-emulator: %s (see --help)\n", qPrintable(text));
    std::exit(2);
}

int intOption(const QCommandLineParser& p, const QString& name, int lo, int hi)
{
    bool ok = false;
    // Base 0 follows C conventions: "0x10" reads as 16 and "010" as 8. Text that is not a number,
    // or that lies outside lo..hi inclusive, exits with a usage error.
    const int v = p.value(name).toInt(&ok, 0);
    if (!ok || v < lo || v > hi) usageError(QStringLiteral("--%1 wants a number %2..%3").arg(name).arg(lo).arg(hi));
    return v;
}

// Fills the config option by option and exits with status 2 at the first bad one. --rows is
// checked against c.capacity() only after c.pages has been set. The final validate() gets the last
// word on the whole config.
TEmulatorConfig configFrom(const QCommandLineParser& p)
{
    TEmulatorConfig c;
    const QString protocol = p.value(QStringLiteral("protocol"));
    if (protocol == QLatin1String("hart")) c.protocol = TEmuProtocol::Hart;
    else if (protocol == QLatin1String("fast")) c.protocol = TEmuProtocol::Fast;
    else usageError(QStringLiteral("--protocol is hart or fast"));
    const QString adapter = p.value(QStringLiteral("adapter"));
    if (adapter == QLatin1String("none")) c.adapter = TEmuAdapter::None;
    else if (adapter == QLatin1String("usb")) c.adapter = TEmuAdapter::Usb;
    else if (adapter == QLatin1String("irda")) c.adapter = TEmuAdapter::IrDA;
    else usageError(QStringLiteral("--adapter is none, usb or irda"));
    c.pollingAddress = quint8(intOption(p, QStringLiteral("address"), 0, 15));
    // isSet is true only when the option was given on the command line, so the default shown in
    // --help is never parsed here.
    if (p.isSet(QStringLiteral("unique-id"))) {
        bool ok = false;
        const QString hex = p.value(QStringLiteral("unique-id"));
        const quint64 id = hex.toULongLong(&ok, 16);
        // Ten hex digits make 40 bits: the top 8 bits, the next 8, and the low 24. For 6051012345
        // that gives 0x60, 0x51 and 0x012345.
        if (!ok || hex.size() != 10) usageError(QStringLiteral("--unique-id wants 10 hex digits"));
        c.factoryId = quint8(id >> 32);
        c.deviceTypeId = quint8(id >> 24);
        c.deviceId = quint32(id & 0xFFFFFF);
    }
    // Preambles, pages and rows are each bounded inclusively by their own range.
    c.replyPreambles = intOption(p, QStringLiteral("preambles"), 2, 20);
    c.pages = intOption(p, QStringLiteral("pages"), 1, kMaxPages);
    c.rows = intOption(p, QStringLiteral("rows"), 0, c.capacity());
    c.wrapped = p.isSet(QStringLiteral("wrapped"));
    // A moment the logger starts or ends at, in minutes since 2001-01-01 00:00.
    auto moment = [&p](const char* option) -> std::optional<qint64> {
        if (!p.isSet(QLatin1String(option))) return std::nullopt;
        const QDateTime t = QDateTime::fromString(p.value(QLatin1String(option)), Qt::ISODate);
        if (!t.isValid() || t.date().year() < 2001 || t.date().year() > 2099)
            usageError(QStringLiteral("--%1 wants a date and time from 2001 to 2099, such as 2020-06-01T00:00")
                           .arg(QLatin1String(option)));
        // 2001-01-02T00:10 gives 1440 + 10 = 1450.
        return MinuteOf(t);
    };
    c.startMinute = moment("start");
    c.endMinute = moment("end");
    // The logger is anchored at its start or at its end, never both.
    if (c.startMinute && c.endMinute) usageError(QStringLiteral("--start and --end: the logger starts or ends then, not both"));
    c.pace = p.isSet(QStringLiteral("pace"));
    c.turnaroundMs = intOption(p, QStringLiteral("turnaround"), 0, 10000);
    // Reads "N" or "N:MS" into the given fields. An absent option leaves the config's values as
    // they were. split always yields at least one part, so parts[0] exists. "64:20" sets 64 bytes
    // and 20 ms, while "64" sets only the bytes. gapNeeded demands exactly two parts.
    auto pieces = [&p](const char* option, int& bytes, int& gapMs, bool gapNeeded) {
        if (!p.isSet(QLatin1String(option))) return;
        const QStringList parts = p.value(QLatin1String(option)).split(QLatin1Char(':'));
        bool ok1 = false, ok2 = true;
        bytes = parts[0].toInt(&ok1);
        if (parts.size() > 1) gapMs = parts[1].toInt(&ok2);
        if (!ok1 || !ok2 || parts.size() > 2 || (gapNeeded && parts.size() != 2))
            usageError(gapNeeded ? QStringLiteral("--%1 wants BYTES:MS").arg(QLatin1String(option))
                                 : QStringLiteral("--%1 wants N or N:MS").arg(QLatin1String(option)));
    };
    pieces("chunk", c.chunkBytes, c.chunkGapMs, false);
    pieces("segment", c.segmentBytes, c.segmentGapMs, true);
    c.featureId = quint16(intOption(p, QStringLiteral("feature-id"), 0, 65535));
    bool ok = false;
    // Base 0 again, so a hexadecimal seed such as 0x2A is accepted.
    c.seed = p.value(QStringLiteral("seed")).toULongLong(&ok, 0);
    if (!ok) usageError(QStringLiteral("--seed wants a number"));
    // One error string serves both parsers; any failure exits at once, so no stale text carries
    // over.
    QString error;
    const auto plan = TFaultPlan::parse(p.value(QStringLiteral("faults")), &error);
    if (!plan) usageError(error);
    c.faults = *plan;
    const auto defects = TLoggerDefects::parse(p.value(QStringLiteral("defects")), &error);
    if (!defects) usageError(error);
    c.defects = *defects;
    // An empty string from validate() means the config is accepted.
    const QString invalid = c.validate();
    if (!invalid.isEmpty()) usageError(invalid);
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the parser processes its arguments.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quentry-emulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENTRY_VERSION));
    QCommandLineParser p;
    // The help text is followed by the fault grammar and the defect grammar, so --help explains
    // both list options.
    p.setApplicationDescription(
        QStringLiteral("A virtual transmitter with a data logger on a pseudo-terminal. It prints the path of the\n"
                       "port to open (e.g. /dev/pts/7) and answers HART or FAST requests there until it is\n"
                       "interrupted (Ctrl-C, SIGTERM). With --listen it sits behind a serial device server or a\n"
                       "HART-IP gateway instead and prints the URL to use (e.g. tcp://127.0.0.1:4001); the fault\n"
                       "unplug then drops the connection.\n\n") +
        FaultGrammarHelp() + QStringLiteral("\n") + LoggerDefectsHelp());
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {QStringLiteral("protocol"), QStringLiteral("Protocol at start: hart (1200 baud 8-O-1) or fast (57600 8-N-1); "
                                                    "with an adapter, its mode commands switch it. Default hart."),
         QStringLiteral("hart|fast"), QStringLiteral("hart")},
        {QStringLiteral("adapter"), QStringLiteral("What sits in the line: none (a HART modem or a direct line), usb "
                                                   "(the USB link adapter) or irda (the IrDA module); the adapters "
                                                   "answer their 9600-baud mode commands. Default none."),
         QStringLiteral("none|usb|irda"), QStringLiteral("none")},
        {QStringLiteral("address"), QStringLiteral("HART polling address, 0..15. Default 0."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("unique-id"), QStringLiteral("Manufacturer, device type and 24-bit device id as 10 hex digits. "
                                                     "Default 6051012345."),
         QStringLiteral("HEX"), QStringLiteral("6051012345")},
        {QStringLiteral("preambles"), QStringLiteral("Preambles before each HART reply, 2..20. Default 5."), QStringLiteral("N"),
         QStringLiteral("5")},
        {QStringLiteral("rows"), QStringLiteral("Rows written into the logger since it was cleared, at most six a "
                                                "page. Default 12288."),
         QStringLiteral("N"), QStringLiteral("12288")},
        {QStringLiteral("pages"), QStringLiteral("Pages of six rows in the logger ring, 1..10922. Default 2048."), QStringLiteral("N"),
         QStringLiteral("2048")},
        {QStringLiteral("wrapped"), QStringLiteral("The ring has gone round once before those rows: it is full and its "
                                                   "wrapped flag is set; --rows is then where it writes now.")},
        {QStringLiteral("start"), QStringLiteral("The logger was cleared at this moment and has logged every five "
                                                 "minutes since: the same --start and --seed give the same rows, so "
                                                 "more --rows (or --wrapped) is the same logger visited later, its "
                                                 "old rows byte for byte as before. 2001 to 2099."),
         QStringLiteral("ISO")},
        {QStringLiteral("end"), QStringLiteral("The logger's newest row was written at this moment, however many rows "
                                               "there are (2001 to 2099). Default: the transmitter's clock now, so the "
                                               "logger holds today's rows. Stamps are written as a transmitter writes "
                                               "them: their month byte wraps after April 2021."),
         QStringLiteral("ISO")},
        {QStringLiteral("pace"), QStringLiteral("Deliver every byte at the line rate the port is set to (11 bits a byte "
                                                "at 1200 baud for HART, 10 at 57600 for FAST, 10 at 9600 for adapter "
                                                "commands). Off by default: replies go out at once.")},
        {QStringLiteral("turnaround"), QStringLiteral("Milliseconds from the end of a request to the start of its "
                                                      "reply. Default 10."),
         QStringLiteral("MS"), QStringLiteral("10")},
        {QStringLiteral("chunk"), QStringLiteral("Write replies N bytes at a time with MS ms between the pieces "
                                                 "(MS at most 100, below the byte gap that ends a reply)."),
         QStringLiteral("N[:MS]")},
        {QStringLiteral("listen"), QStringLiteral("Listen on the network instead of a pty: tcp:PORT (a raw serial device "
                                                  "server), rfc2217:PORT (one with Telnet Com Port Control; its serial "
                                                  "side starts at 9600 8-N-1 until the client sets the line) or "
                                                  "hart-ip:PORT (a HART-IP gateway, UDP and TCP; HART only). "
                                                  "KIND:HOST:PORT listens on HOST instead of 127.0.0.1; port 0 takes a "
                                                  "free one."),
         QStringLiteral("KIND:PORT")},
        {QStringLiteral("segment"), QStringLiteral("On a network listener: send replies in segments of BYTES with MS ms "
                                                   "between them (MS at most 2000), as a device server forwards a line."),
         QStringLiteral("BYTES:MS")},
        {QStringLiteral("feature-id"), QStringLiteral("Value of parameter 98, the hardware feature id; its third digit "
                                                      "says whether a logger is fitted (2, 3, 6, 7: yes). Default 12345."),
         QStringLiteral("N"), QStringLiteral("12345")},
        {QStringLiteral("faults"), QStringLiteral("Faults to inject (grammar above). Default none."), QStringLiteral("RULES")},
        {QStringLiteral("defects"), QStringLiteral("Defects of the logger's rows (grammar above). Default none."),
         QStringLiteral("DEFECTS")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the logger content and of percentage faults. Default 1."),
         QStringLiteral("N"), QStringLiteral("1")},
    });
    // process() handles --help, --version and unknown options, exiting for them before any config
    // is built.
    p.process(app);
    // A bad option ends the program here, before any socket or listener exists.
    const TEmulatorConfig config = configFrom(p);

    // Both ends exist before the handlers are installed, so a signal never writes to fd -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) {
        std::perror("quentry-emulator: socketpair");
        return 1;
    }
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // When the handler's byte arrives, the notifier fires and quits the event loop. Quitting
    // returns control past app.exec() so the transmitter can be stopped.
    QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    // Default-constructed, so a pseudo-terminal unless --listen is given; SystemDefault is not
    // consulted.
    TListen listen;
    if (p.isSet(QStringLiteral("listen"))) {
        QString error;
        const auto parsed = TListen::Parse(p.value(QStringLiteral("listen")), &error);
        if (!parsed) usageError(error);
        listen = *parsed;
    }
    TVirtualTransmitter transmitter(config);
    // Called when the line is closed by the unplug fault; it only reports on stderr.
    transmitter.setOnUnplugged([] { std::fprintf(stderr, "quentry-emulator: line closed (unplugged)\n"); });
    // An empty path means the line could not be opened, and errorString() says why.
    const QString path = transmitter.start(listen);
    if (path.isEmpty()) {
        std::fprintf(stderr, "quentry-emulator: %s\n", qPrintable(transmitter.errorString()));
        return 1;
    }
    // Only the path or URL goes to stdout. The flush makes it reach a reader on a pipe at once,
    // where stdout would otherwise stay buffered.
    std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
    // The summary goes to stderr so that stdout carries the path alone.
    const TLoggerState logger = transmitter.loggerState();
    std::fprintf(stderr, "quentry-emulator: %s%s, polling address %d, logger %d rows (%d pages%s)%s\n",
                 config.protocol == TEmuProtocol::Hart ? "HART" : "FAST",
                 config.adapter == TEmuAdapter::Usb ? " behind the USB adapter"
                 : config.adapter == TEmuAdapter::IrDA ? " behind the IrDA module" : "",
                 config.pollingAddress, logger.total, logger.pages, logger.wrapped ? ", wrapped" : "",
                 config.pace ? ", paced" : "");
    // Runs until a signal quits the loop, then stops the transmitter before returning the loop's
    // exit code.
    const int rc = app.exec();
    transmitter.stop();
    return rc;
}
