# The keychain path needs a D-Bus session with an unlocked keyring; with-keyring makes a
# private one for the run.
add_executable(tst_keychainsession ${CMAKE_CURRENT_LIST_DIR}/keychain_session_test.cpp)
target_link_libraries(tst_keychainsession PRIVATE tavrix_platform_secrets tavrix_core_model tavrix_core_model_registry
  tavrix_core_storage tavrix_testsupport Qt6::Test)
target_include_directories(tst_keychainsession PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME tst_keychainsession
  COMMAND ${TAVRIX_ISOLATED_RUN} ${CMAKE_CURRENT_LIST_DIR}/with-keyring $<TARGET_FILE:tst_keychainsession>)
set_tests_properties(tst_keychainsession PROPERTIES
  TIMEOUT 60
  SKIP_RETURN_CODE 77
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false"
  LABELS platform)
