// The bytes beside a history file, as another program or a damaged disk may leave them: a
// write-ahead log's header and the marks file. Never a crash; a header that is taken has
// a page size SQLite uses; marks that are taken read back as themselves.
#include "sqlitejournal.h"

#include <cstdlib>

using namespace quentry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto header = ParseWalHeader(bytes)) {
        if (header->pageSize < 512 || header->pageSize > 65536 || (header->pageSize & (header->pageSize - 1)))
            std::abort();
    }
    const std::optional<THistoryMarks> marks = ParseHistoryMarks(bytes);
    if (!marks) return 0;
    const std::optional<THistoryMarks> again = ParseHistoryMarks(FormatHistoryMarks(*marks));
    if (!again || again->whole != marks->whole || bool(again->journal) != bool(marks->journal) ||
        (marks->journal && !again->journal->sameFile(*marks->journal)))
        std::abort();
    return 0;
}
