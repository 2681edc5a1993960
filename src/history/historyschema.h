#pragma once
// What a complete history holds: the tables, their columns and the named indexes that the
// schema statements of historysql make (found by running them in a private in-memory
// database, so a table a later schema adds is known here at once), and what a database
// lacks of them.
#include "historysql.h"

#include <QSqlDatabase>
#include <QStringList>

namespace quentry::historysql {

// The parts the database lacks, in words ("the table gaps", "the column uid of visits",
// "the index visits_by_uid"); empty for a complete one. False when the database could not
// be asked (error says why).
bool MissingSchemaParts(const QSqlDatabase& db, const TDialect& d, QStringList& missing, QString& error);

} // namespace quentry::historysql
