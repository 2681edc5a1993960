#pragma once
// The one throw-away PostgreSQL server of a bench program (the tests' own helper), started
// on first use; NODUR=1 makes it a server that does not wait for its disk, to tell the
// program's part of a figure from the disk's. Null, with the bench skipped and the reason
// said, where no server can be had.
#include "pgserver.h"

#include <benchmark/benchmark.h>

namespace quentry::bench {

test::TPostgresServer* BenchServer(benchmark::State& state);

} // namespace quentry::bench
