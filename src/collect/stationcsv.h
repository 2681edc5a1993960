#pragma once
// Stations as a CSV file, for registering a fleet at once and for keeping its setup
// elsewhere: a header line naming the columns (in any order; name, port and protocol are
// required, the others take their defaults when left out or empty), then one station a
// line. Fields may be quoted ("..." with "" for a quote); UTF-8, LF or CRLF line ends.
//   name,port,protocol,adapter,address,device,every_min,base,clock_max_deviation_s,
//   retries,retry_spacing_s,slow_retry_spacing_s,enabled
#include "stationtypes.h"

#include <QByteArray>
#include <vector>

namespace quentry::collect {

// Larger files are refused before they are read.
constexpr qint64 kMaxStationCsvBytes = 8 * 1024 * 1024;

// Every station of the file, each checked as the command line checks one (StationProblem)
// and with its line key; or false with "line N: what is wrong" for the first bad line, and
// then none of them.
bool StationsFromCsv(const QByteArray& bytes, std::vector<TStation>& out, QString& error);

// The stations as the file the reader takes back.
QByteArray StationsToCsv(const std::vector<TStation>& stations);

} // namespace quentry::collect
