# The compact history: bytes a row at ten million rows on an SQLite file and on a
# throw-away PostgreSQL server, what adding, exporting and listing take at that size, and
# the move of a million-row history of the older schema into the compact form.
add_executable(bench_compact ${CMAKE_CURRENT_LIST_DIR}/compact_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/millionhistory.cpp)
target_include_directories(bench_compact PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(bench_compact PRIVATE quentry_bench_main quentry_bench_postgres quentry_history benchmark::benchmark Qt6::Core Qt6::Sql)
target_compile_definitions(bench_compact PRIVATE QUENTRY_CLI_PROGRAM="$<TARGET_FILE:quentry-cli>")
add_dependencies(bench_compact quentry-cli)
set_target_properties(bench_compact PROPERTIES AUTOMOC OFF)
