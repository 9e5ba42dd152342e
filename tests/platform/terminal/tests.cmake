# The libFuzzer target over the same session driver; built only in the fuzz tree.
if(TAVRIX_FUZZ)
  add_executable(fuzz_terminal_input ${CMAKE_CURRENT_LIST_DIR}/fuzz/terminal_input.cpp)
  target_compile_options(fuzz_terminal_input PRIVATE -fsanitize=fuzzer,address)
  target_link_options(fuzz_terminal_input PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(fuzz_terminal_input PRIVATE tavrix_platform_terminal)
endif()
