# A rich-text note's content converts to and from a QTextDocument, which is Qt Gui.
target_link_libraries(${AREA_TARGET} PUBLIC Qt6::Gui)
