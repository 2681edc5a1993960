#pragma once
// The benches' fleet, made by the database itself in seconds: per station a year of
// five-minute rows (105 120), the older ones as blocks with stand-in bodies (WITH
// RECURSIVE), the newest ones real blocks; an hourly visit and attempt for the last 30 days;
// two gaps. Every 25th station has failed three times, every 40th was last collected five
// hours ago.
#include <QSqlDatabase>
#include <QString>

namespace quentry::bench {

struct TBenchFleetShape
{
    int stations = 0;
    qint64 realRows = 0; // the newest rows, in real blocks
};

// The fleet in a history whose schema the program made; db is a connection with the right
// to write its tables. standIn: a literal of 8 bytes in the database's dialect.
bool BuildBenchFleet(QSqlDatabase& db, const TBenchFleetShape& shape, const QString& standIn, QString& error);

} // namespace quentry::bench
