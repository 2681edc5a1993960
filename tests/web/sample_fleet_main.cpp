// Writes the screenshots' sample history with its fleet to a new file, for quentry-web's
// screenshots and for a look at its pages by hand:
//   web_sample_fleet FILE
#include "samplehistory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 || QFileInfo::exists(args[1])) {
        std::fprintf(stderr, "usage: web_sample_fleet NEW-FILE\n");
        return 2;
    }
    QString error;
    if (!quentry::MakeSampleHistory(args[1], error) || !quentry::MakeSampleFleet(args[1], error)) {
        std::fprintf(stderr, "web_sample_fleet: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
