# The site history: the team server's URL, from the settings file or the command line.
quentry_add_fuzzer(fuzz_history_url SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_url_fuzz.cpp LIBS quentry_history)
set_target_properties(fuzz_history_url PROPERTIES AUTOMOC OFF)
# What lies beside a history file: a write-ahead log's header and this program's own marks.
quentry_add_fuzzer(fuzz_history_journal SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_journal_fuzz.cpp LIBS quentry_history)
set_target_properties(fuzz_history_journal PROPERTIES AUTOMOC OFF)
# The rows of a history as stored: a block's bytes read back from a damaged file or a server.
quentry_add_fuzzer(fuzz_row_block SOURCES ${CMAKE_CURRENT_LIST_DIR}/row_block_fuzz.cpp LIBS quentry_history)
set_target_properties(fuzz_row_block PROPERTIES AUTOMOC OFF)
