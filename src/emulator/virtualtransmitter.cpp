/*
 * Owns one emulated transmitter and serves it on a thread of its own. start() validates the
 * configuration, makes the line, moves a worker to a new thread and waits there for the line to
 * open. stop() ends the worker on that thread and tears everything down in reverse. The logic
 * object is shared with the worker, and every accessor reads it under FMutex, which the worker
 * also takes while it feeds bytes in.
 */
#include "virtualtransmitter.h"

#include "transmitterworker.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

namespace quentry::emulator {
namespace {

constexpr int kStopBoundMs = 5000;

} // namespace

TVirtualTransmitter::TVirtualTransmitter(const TEmulatorConfig& config) : FConfig(config)
{
    FError = FConfig.validate();
    // An unusable configuration still gives a transmitter to look at; start() refuses it.
    FLogic = std::make_unique<TTransmitterLogic>(FError.isEmpty() ? FConfig : TEmulatorConfig{});
}

TVirtualTransmitter::~TVirtualTransmitter() { stop(); }

QString TVirtualTransmitter::start(const TListen& listen)
{
    // A second start() while running returns the same port and changes nothing.
    if (FThread) return FSlavePath;
    if (!FConfig.validate().isEmpty()) {
        FError = FConfig.validate();
        return {};
    }
    if (!QCoreApplication::instance()) {
        FError = QStringLiteral("the virtual transmitter needs a QCoreApplication");
        return {};
    }
    FLine = MakeLine(listen, FConfig, &FError);
    if (!FLine) return {};
    FThread = std::make_unique<QThread>();
    FThread->setObjectName(QStringLiteral("virtual transmitter"));
    FWorker = new TTransmitterWorker(*this, *FLine, FConfig);
    FWorker->moveToThread(FThread.get());
    FThread->start();
    // The line opens on the transmitter's thread, where its notifiers and sockets live.
    QMetaObject::invokeMethod(FWorker, "begin", Qt::BlockingQueuedConnection);
    if (!FWorker->openError().isEmpty()) {
        FError = FWorker->openError();
        // stop() also ends the thread and drops the line that failed to open.
        stop();
        return {};
    }
    FError.clear();
    FSlavePath = FLine->name();
    {
        QMutexLocker lock(&FMutex);
        // Set under the lock because lineOpen() may be read from any thread.
        FLineOpen = true;
    }
    return FSlavePath;
}

void TVirtualTransmitter::stop()
{
    if (!FThread) return;
    // end() runs on the worker's thread, where the line's notifiers live, before that thread is
    // told to quit.
    QMetaObject::invokeMethod(FWorker, "end", Qt::BlockingQueuedConnection);
    FThread->quit();
    // Waits at most kStopBoundMs for the thread's event loop to finish.
    FThread->wait(kStopBoundMs);
    delete FWorker;
    FWorker = nullptr;
    FThread.reset();
    // The line goes after the worker, which holds a reference to it.
    FLine.reset();
    QMutexLocker lock(&FMutex);
    FLineOpen = false;
}

bool TVirtualTransmitter::running() const { return FThread != nullptr; }

bool TVirtualTransmitter::lineOpen() const
{
    QMutexLocker lock(&FMutex);
    return FLineOpen;
}

void TVirtualTransmitter::unplugged()
{
    // Marked closed before it closes: whoever sees the line go finds lineOpen() false.
    {
        QMutexLocker lock(&FMutex);
        FLineOpen = false;
    }
    // Runs on the worker's thread; the callback comes after the line is closed.
    FLine->close();
    if (FOnUnplugged) FOnUnplugged();
}

std::vector<TLogRowBytes> TVirtualTransmitter::loggerRows() const
{
    QMutexLocker lock(&FMutex);
    return FLogic->logger().rows();
}

std::vector<TLogRowBytes> TVirtualTransmitter::loggerPage(int page) const
{
    QMutexLocker lock(&FMutex);
    return FLogic->logger().pageRows(page);
}

TLoggerState TVirtualTransmitter::loggerState() const
{
    QMutexLocker lock(&FMutex);
    const TLoggerRing& l = FLogic->logger();
    // Copied out in one locked read, so the fields agree with each other.
    return {l.pages(), l.page(), l.rowsOnPage(), l.total(), l.position(), l.wrapped(), l.isOpen()};
}

std::map<int, float> TVirtualTransmitter::parameters() const
{
    QMutexLocker lock(&FMutex);
    return FLogic->model().parameterValues();
}

std::optional<float> TVirtualTransmitter::parameter(int number) const
{
    QMutexLocker lock(&FMutex);
    if (!FLogic->model().hasParameter(number)) return std::nullopt;
    return FLogic->model().parameter(number).value;
}

QDateTime TVirtualTransmitter::clock() const
{
    QMutexLocker lock(&FMutex);
    return FLogic->model().clock();
}

bool TVirtualTransmitter::remoteMode() const
{
    QMutexLocker lock(&FMutex);
    return FLogic->model().remote();
}

TEmuProtocol TVirtualTransmitter::protocol() const
{
    QMutexLocker lock(&FMutex);
    return FLogic->protocol();
}

quint8 TVirtualTransmitter::pollingAddress() const
{
    QMutexLocker lock(&FMutex);
    return FLogic->model().pollingAddress();
}

TTransmitterStats TVirtualTransmitter::stats() const
{
    QMutexLocker lock(&FMutex);
    return FLogic->stats();
}

TLineSettings TVirtualTransmitter::lineSettings() const
{
    QMutexLocker lock(&FMutex);
    return FLogic->lastLine();
}

void TVirtualTransmitter::inspect(const std::function<void(const TTransmitterLogic&)>& f) const
{
    QMutexLocker lock(&FMutex);
    // FMutex is a plain QMutex, so f must not call the other locking members here or it waits on
    // itself.
    f(*FLogic);
}

void TVirtualTransmitter::setFaults(const TFaultPlan& plan)
{
    QMutexLocker lock(&FMutex);
    FLogic->setFaults(plan);
}

std::unique_ptr<TVirtualTransmitter> StartWithRows(TEmulatorConfig c, int rows, QString& port, QString& error,
                                                   const TListen& listen)
{
    c.rows = rows;
    // At least 2048 pages, more when rows need them: 20000 rows give 20005 / 6 + 1 = 3335 pages.
    c.pages = qMax(2048, (rows + 5) / 6 + 1);
    if (const QString invalid = c.validate(); !invalid.isEmpty()) {
        error = QStringLiteral("virtual transmitter: %1").arg(invalid);
        return nullptr;
    }
    auto transmitter = std::make_unique<TVirtualTransmitter>(c);
    port = transmitter->start(listen);
    // An empty port means start() failed and its reason is in errorString().
    if (port.isEmpty()) {
        error = QStringLiteral("virtual transmitter could not start: %1").arg(transmitter->errorString());
        return nullptr;
    }
    return transmitter;
}

} // namespace quentry::emulator
