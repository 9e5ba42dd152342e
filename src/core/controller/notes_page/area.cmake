# The notes page's controller works on the note and note-group service logics.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_logic_note tavrix_core_reactive)
