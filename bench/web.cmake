# quentry-web: whole responses for 1 000 stations on PostgreSQL, 50 clients for a minute
# (wrk), and a collector's rounds beside it (a plain program, run by ./dev bench).
add_executable(bench_web ${CMAKE_CURRENT_LIST_DIR}/web_bench.cpp ${PROJECT_SOURCE_DIR}/tests/web/webprogram.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/pgserver.cpp ${PROJECT_SOURCE_DIR}/tests/support/freeport.cpp)
target_include_directories(bench_web PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/support
  ${PROJECT_SOURCE_DIR}/tests/web)
target_link_libraries(bench_web PRIVATE quentry_bench_fleet quentry_bench_transmitters quentry_web quentry_emulator
  PkgConfig::CPPHTTPLIB Qt6::Core Qt6::Network Qt6::Sql)
target_compile_definitions(bench_web PRIVATE QUENTRY_WEB_PROGRAM="$<TARGET_FILE:quentry-web>"
  QUENTRY_COLLECT_PROGRAM="$<TARGET_FILE:quentry-collect>")
add_dependencies(bench_web quentry-web quentry-collect)
set_target_properties(bench_web PROPERTIES AUTOMOC OFF)
