#pragma once
// Headless Chromium as the tests' browser: the DOM it builds of a page, or a screenshot at a
// window size. Each run has a fresh profile in a temporary folder and runs in a process
// group of its own, which is killed by its id should it not end in time.
#include <QByteArray>
#include <QSize>
#include <QString>

namespace quentry::test {

constexpr const char* kChromium = "/usr/bin/chromium";

// Why no browser can be had (empty when it can).
QString ChromiumMissing();

struct TBrowserRun
{
    bool ok = false;
    QByteArray out; // what it printed (the DOM for a dump)
    QString error;
};
TBrowserRun ChromiumDumpDom(const QString& url, int waitMs = 90000);
TBrowserRun ChromiumScreenshot(const QString& url, const QString& png, QSize window, int waitMs = 90000);

// The width and height a PNG file says it has; empty for anything that is no PNG.
QSize PngSize(const QString& png);

} // namespace quentry::test
