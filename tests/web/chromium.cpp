/*
 * Runs the headless Chromium at kChromium once per request and collects its output. run prepends
 * fixed flags and a fresh profile, starts the browser as leader of a new process group and,
 * whether it ends or times out, kills that group. ChromiumDumpDom and ChromiumScreenshot add their
 * own flags, and PngSize reads a screenshot's size from its header.
 */
#include "chromium.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <csignal>
#include <unistd.h>

namespace quentry::test {
namespace {

TBrowserRun run(QStringList args, int waitMs)
{
    TBrowserRun r;
    // Removed when run returns, so no browser state carries over between runs.
    QTemporaryDir profile;
    args = QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                       "--disable-background-networking", "--disable-component-update", "--disable-sync",
                       "--hide-scrollbars", "--user-data-dir=" + profile.path()} +
           args;
    QProcess p;
    // The browser leads a new process group whose id is its pid, so kill with the negated pid
    // reaches every helper it forks.
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(QLatin1String(kChromium), args);
    if (!p.waitForStarted(10000)) {
        r.error = p.errorString();
        return r;
    }
    const pid_t group = pid_t(p.processId());
    if (!p.waitForFinished(waitMs)) {
        ::kill(-group, SIGKILL);
        p.waitForFinished(10000);
        // Whole seconds: the default 90000 ms reads "90 s".
        r.error = QStringLiteral("chromium did not end within %1 s").arg(waitMs / 1000);
        return r;
    }
    // Its helpers end with it; any left over belong to the group started here.
    ::kill(-group, SIGKILL);
    r.out = p.readAllStandardOutput();
    // Success needs a normal exit with code 0; otherwise the last 2000 characters of stderr
    // explain it.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!r.ok) r.error = QString::fromLocal8Bit(p.readAllStandardError()).right(2000);
    return r;
}

} // namespace

QString ChromiumMissing()
{
    return QFileInfo::exists(QLatin1String(kChromium))
               ? QString()
               : QStringLiteral("%1 is not installed (Debian package chromium; ./dev setup installs it)").arg(kChromium);
}

TBrowserRun ChromiumDumpDom(const QString& url, int waitMs) { return run({"--dump-dom", url}, waitMs); }

TBrowserRun ChromiumScreenshot(const QString& url, const QString& png, QSize window, int waitMs)
{
    TBrowserRun r = run({"--screenshot=" + png, QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()), url},
                        waitMs);
    // A zero exit is not enough: the file must exist too.
    if (r.ok && !QFileInfo::exists(png)) {
        r.ok = false;
        r.error = QStringLiteral("no screenshot was written");
    }
    return r;
}

QSize PngSize(const QString& png)
{
    QFile f(png);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = f.read(24);
    // Needs the PNG signature and the IHDR chunk, whose width and height follow as big-endian
    // 32-bit numbers at bytes 16 and 20.
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR") return {};
    return QSize(int(qFromBigEndian<quint32>(head.constData() + 16)), int(qFromBigEndian<quint32>(head.constData() + 20)));
}

} // namespace quentry::test
