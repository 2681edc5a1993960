# Responsiveness of the Site History dialog on a history of a million rows (a plain
# program, run by ./dev bench).
if(TARGET quentry_window)
  add_executable(bench_historywindow
    ${CMAKE_CURRENT_LIST_DIR}/historywindow_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/millionhistory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/eventloopprobe.cpp)
  target_include_directories(bench_historywindow PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_historywindow PRIVATE quentry_window Qt6::Widgets)
  set_target_properties(bench_historywindow PROPERTIES AUTOMOC OFF)
endif()
