quentry_add_fuzzer(fuzz_hart_reply SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hart_reply_fuzz.cpp LIBS quentry_link)
quentry_add_fuzzer(fuzz_fast_reply SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fast_reply_fuzz.cpp LIBS quentry_link)
quentry_add_fuzzer(fuzz_hartip SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hartip_fuzz.cpp LIBS quentry_link)
quentry_add_fuzzer(fuzz_rfc2217 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rfc2217_fuzz.cpp LIBS quentry_link)
