# Fuzz targets are built in a build tree of their own with clang (scripts/fuzz), since
# libFuzzer needs clang's runtime. Each fuzz/<name>.cpp becomes fuzz_<name>, linked to
# the library of the area it feeds (listed here), so the fuzz tree builds only that.
if(TAVRIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TAVRIX_FUZZ needs clang")
  endif()
  set(_fuzz_libs_box_file tavrix_core_storage)
  set(_fuzz_libs_zmodem_receiver tavrix_platform_zmodem)
  set(_fuzz_libs_terminal_input tavrix_platform_terminal)
  set(_fuzz_libs_note_document tavrix_core_model_note)
  set(_fuzz_libs_remote_names tavrix_platform_codec)
  # The monitoring records and the usage figures the panels make of them need Qt Core and
  # Gui (a colour) alone: built from their own sources, not their areas' libraries, which
  # pull in much more.
  set(_fuzz_sources_monitoring_records
    ${CMAKE_SOURCE_DIR}/src/core/model/monitoring/MonitoringRecords.cpp
    ${CMAKE_SOURCE_DIR}/src/core/common/util/FormatUtil.cpp ${CMAKE_SOURCE_DIR}/src/core/common/util/SafeText.cpp)
  set(_fuzz_libs_monitoring_records tavrix_flags Qt6::Core Qt6::Gui)
  file(GLOB _fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
  foreach(_src ${_fuzzers})
    get_filename_component(_name ${_src} NAME_WE)
    add_executable(fuzz_${_name} ${_src} ${_fuzz_sources_${_name}})
    target_compile_options(fuzz_${_name} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(fuzz_${_name} PRIVATE -fsanitize=fuzzer,address)
    if(DEFINED _fuzz_libs_${_name})
      target_link_libraries(fuzz_${_name} PRIVATE ${_fuzz_libs_${_name}})
    else()
      target_link_libraries(fuzz_${_name} PRIVATE tavrix_core tavrix_platform)
    endif()
  endforeach()
endif()
