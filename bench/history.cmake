# The site history: revisits against the paced virtual transmitter (minutes to run) and a
# history of a million rows.
add_executable(bench_history ${CMAKE_CURRENT_LIST_DIR}/history_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/millionhistory.cpp)
target_link_libraries(bench_history PRIVATE quentry_bench_main quentry_session quentry_emulator benchmark::benchmark Qt6::Core Qt6::Sql)
# The histories of the check's figures (gigabytes at ten million rows) go to the build tree, not /tmp.
target_compile_definitions(bench_history PRIVATE QUENTRY_CLI_PROGRAM="$<TARGET_FILE:quentry-cli>"
  QUENTRY_BENCH_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_history quentry-cli)
set_target_properties(bench_history PROPERTIES AUTOMOC OFF)
