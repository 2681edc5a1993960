#pragma once
// Looking a history over for damage: its pages (SQLite's own check of the file), the parts
// of its schema, and every row against its digest. Run before the first write of a program
// that has reason to doubt the file, and by `history check`, which names what it finds.
#include "heldfiles.h"
#include "historysql.h"
#include "historystore.h"

#include <QSqlDatabase>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace quentry {

enum class THistoryCheckDepth {
    Tables,     // the small tables' pages: quick, before every first write
    Everything, // every page of the file (quick check) and every row's digest
    Integrity,  // as Everything, and each index against its table
};

struct THistoryFindings
{
    QStringList pages;             // the database's own words for each damaged page (SQLite)
    QList<qint64> pageNumbers;     // the pages those words name
    QStringList missing;           // parts of the schema the history lacks
    std::vector<TDamagedRow> rows; // rows whose bytes no longer give their digest
    qint64 rowsChecked = 0;
    bool stopped = false;          // the progress callback asked to stop
    QString error;                 // the check could not go on: the reason
    bool whole() const { return pages.empty() && missing.empty() && rows.empty() && error.isEmpty() && !stopped; }
    // One sentence on what was found ("pages 5 001 and 5 002 of the file are damaged; the
    // table gaps is missing; 3 row(s) fail their check"); empty when whole.
    QString Summary() const;
};

// A history opened to be looked at only: none of the store's refusals, nothing written to
// it (a file is opened for reading only; a write-ahead log that is not its own is moved
// aside first, as for every opening).
class TRawHistory
{
public:
    // How a file's write-ahead log is taken: looked at first like every opening does (one
    // that is not the file's own is moved aside), or as it is (for a private copy made to
    // read what a log moved aside holds).
    enum class TLogBeside : quint8 { Looked, AsItIs };
    // target: a file or a server URL. Null with the reason in error; notice: what the
    // opening did that the user should know.
    static std::unique_ptr<TRawHistory> Open(const QString& target, QString& error, QString& notice,
                                             TLogBeside log = TLogBeside::Looked);
    ~TRawHistory();
    QSqlDatabase Db() const;
    const historysql::TDialect& Dialect() const { return FDialect; }
    QString Where() const { return FWhere; }
    bool IsFile() const { return FDialect.driver == QLatin1String("QSQLITE"); }
    // The schema version the history says it has (0: none said).
    int SchemaVersion() const;

private:
    TRawHistory(const historysql::TDialect& d, QString connection, QString where);
    const historysql::TDialect& FDialect;
    QString FConnection, FWhere;
    THeldFile FHeld; // a file's, while it is open
};

// Whether the history file at path, as the write-ahead log beside it makes it, passes every
// check (SQLite's of its pages and indexes, the schema's parts, every row's digest, every
// transmitter's count of its rows): the proof that a log without marks is the file's own.
// Read only: the file is not changed.
bool LogFitsHistory(const QString& path);

// progress(rows done, rows in all) after each page of rows; false stops the check.
// The schema is looked at too unless the caller knows it complete (a store checks it when
// it opens a history).
THistoryFindings CheckHistory(const QSqlDatabase& db, const historysql::TDialect& d, THistoryCheckDepth depth,
                              const std::function<bool(qint64, qint64)>& progress = {}, bool schemaKnown = false);

} // namespace quentry
