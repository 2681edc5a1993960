# The fleet collector: a station CSV file, as a person or another program writes it.
quentry_add_fuzzer(fuzz_station_csv SOURCES ${CMAKE_CURRENT_LIST_DIR}/station_csv_fuzz.cpp LIBS quentry_collect)
set_target_properties(fuzz_station_csv PROPERTIES AUTOMOC OFF)
