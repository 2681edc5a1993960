# The team history on a throw-away PostgreSQL server over the loopback: a read added, two
# writers at once, the list of 500 transmitters. The server helper is the tests' own.
add_executable(bench_team_history ${CMAKE_CURRENT_LIST_DIR}/team_history_bench.cpp)
target_include_directories(bench_team_history PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(bench_team_history PRIVATE quentry_bench_main quentry_bench_postgres quentry_history benchmark::benchmark Qt6::Core Qt6::Sql)
target_compile_definitions(bench_team_history PRIVATE QUENTRY_CLI_PROGRAM="$<TARGET_FILE:quentry-cli>")
add_dependencies(bench_team_history quentry-cli)
set_target_properties(bench_team_history PROPERTIES AUTOMOC OFF)
