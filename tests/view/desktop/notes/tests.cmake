# The notes page meets the record store, the service logics and the master key.
tavrix_test_target(_program tst_notespage)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)

# Quitting is tested on the whole program in a process of its own, which the test starts.
add_executable(notes_quit_probe ${CMAKE_CURRENT_LIST_DIR}/notes_quit_probe.cpp)
target_link_libraries(notes_quit_probe PRIVATE tavrix_view tavrix_core tavrix_platform Qt6::Test)
target_include_directories(notes_quit_probe PRIVATE ${CMAKE_SOURCE_DIR}/tests)
tavrix_test_target(_program tst_notesquit)
target_link_libraries(${_program} PRIVATE tavrix_core)
tavrix_test_target(_program tst_notesquit)
add_dependencies(${_program} notes_quit_probe)
tavrix_test_target(_program tst_notesquit)
target_compile_definitions(${_program} PRIVATE NOTES_QUIT_PROBE="$<TARGET_FILE:notes_quit_probe>")
set_tests_properties(tst_notesquit PROPERTIES TIMEOUT 240)

# Renders the notes grid and the Markdown editor to PNG files for a look by eye (not a test).
tavrix_add_screenshot(notes_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/notes_screenshot.cpp
  LIBS tavrix_view_desktop_notes tavrix_core tavrix_platform_secrets)

# The rich-text editor meets the same store and master key.
tavrix_test_target(_program tst_noteeditorpage)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)

# Renders the rich-text editor on a note of every format to PNG files (not a test).
tavrix_add_screenshot(note_editor_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/note_editor_screenshot.cpp
  LIBS tavrix_view_desktop_notes tavrix_core tavrix_platform_secrets)

# Check-box clicks and large pastes in the rich-text editor, on the same store and master key.
tavrix_test_target(_program tst_noterichtextinput)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
