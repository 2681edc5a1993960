/*
 * Starts at most one throw-away PostgreSQL server per process, on the first call, and caches
 * either the server or the reason it failed for every later call.
 */
#include "benchpostgres.h"

#include <QString>
#include <memory>

namespace quentry::bench {

test::TPostgresServer* BenchServer(benchmark::State& state)
{
    static std::unique_ptr<test::TPostgresServer> s;
    static QString why;
    if (!s && why.isEmpty()) {
        why = test::TPostgresServer::Unavailable();
        if (why.isEmpty()) {
            s = std::make_unique<test::TPostgresServer>(!qEnvironmentVariableIsSet("NODUR"));
            // On success, PGPASSWORD is set in this process's environment, so child processes
            // inherit it.
            if (!s->Start(why)) s.reset();
            else qputenv("PGPASSWORD", s->Password().toUtf8());
        }
    }
    if (!s) state.SkipWithError(qPrintable(why));
    return s.get();
}

} // namespace quentry::bench
