# The fleet at a glance: fleet status and the fleet report as quentry-cli processes, on
# 1 000 stations of a throw-away PostgreSQL server and 200 of an SQLite file, and the Fleet
# window's longest stall while it refreshes (a plain program, run by ./dev bench).
if(TARGET quentry_window)
  add_executable(bench_fleet ${CMAKE_CURRENT_LIST_DIR}/fleet_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/eventloopprobe.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/pgserver.cpp ${PROJECT_SOURCE_DIR}/tests/support/freeport.cpp)
  target_include_directories(bench_fleet PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_fleet PRIVATE quentry_bench_fleet quentry_window Qt6::Widgets Qt6::Sql)
  target_compile_definitions(bench_fleet PRIVATE QUENTRY_CLI_PROGRAM="$<TARGET_FILE:quentry-cli>")
  add_dependencies(bench_fleet quentry-cli)
  set_target_properties(bench_fleet PROPERTIES AUTOMOC OFF)
endif()
