// A station CSV file as anyone may write it: never a crash; a file that is taken holds only
// stations that pass the checks of the command line, and what it took writes out and reads
// back as the same stations; a file that is refused says which line and takes nothing.
#include "stationcsv.h"
#include "stationsetup.h"

#include <cstdlib>

using namespace quentry;
using namespace quentry::collect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<TStation> stations;
    QString error;
    if (!StationsFromCsv(bytes, stations, error)) {
        if (!stations.empty() || error.isEmpty()) std::abort();
        return 0;
    }
    for (const TStation& s : stations)
        if (!StationProblem(s).isEmpty() || s.lineKey.isEmpty()) std::abort();
    std::vector<TStation> again;
    if (!StationsFromCsv(StationsToCsv(stations), again, error) || again.size() != stations.size()) std::abort();
    for (size_t i = 0; i < again.size(); ++i)
        if (!again[i].SameSetup(stations[i])) std::abort();
    return 0;
}
