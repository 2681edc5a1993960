# Network links against the serial port: a paced FAST read through ser2net, a HART revisit
# over HART-IP (minutes to run). ser2net is started the way the tests start it.
add_executable(bench_netlink ${CMAKE_CURRENT_LIST_DIR}/netlink_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ser2net.cpp ${PROJECT_SOURCE_DIR}/tests/support/freeport.cpp)
target_include_directories(bench_netlink PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(bench_netlink PRIVATE quentry_bench_main quentry_session quentry_emulator benchmark::benchmark
  Qt6::Core Qt6::Network)
set_target_properties(bench_netlink PROPERTIES AUTOMOC OFF)
