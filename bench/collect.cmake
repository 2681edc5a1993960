# The fleet collector: quentry-collect as its own process against paced virtual transmitters
# on the loopback, two collectors on one PostgreSQL history, one killed, 1 000 stations.
add_executable(bench_collect ${CMAKE_CURRENT_LIST_DIR}/collect_bench.cpp)
target_include_directories(bench_collect PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(bench_collect PRIVATE quentry_bench_main quentry_bench_postgres quentry_bench_transmitters quentry_collect quentry_emulator benchmark::benchmark
  Qt6::Core Qt6::Network Qt6::Sql)
target_compile_definitions(bench_collect PRIVATE QUENTRY_COLLECT_PROGRAM="$<TARGET_FILE:quentry-collect>")
add_dependencies(bench_collect quentry-collect)
set_target_properties(bench_collect PROPERTIES AUTOMOC OFF)
