# The log-in and forward tests keep task helpers of the same names, so the log-in test is
# compiled on its own rather than in a batch beside the other.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tst_termauth.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The forward road test opens tabs on a real record store with the program's adapters
# and master key.
tavrix_test_target(_program tst_portforwardengine)
target_link_libraries(${_program} PRIVATE tavrix_core_model_registry tavrix_platform_secrets)

# The collector tests beside the session's others are compiled on their own, so that the
# batches of the unity build stay as they were (two files of those batches hold helpers
# of the same names).
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/tst_monitoringsmallsystems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_monitoringtopprocesses.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
