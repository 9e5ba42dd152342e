# A finished download is shown in the file manager over the session bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(${AREA_TARGET} PUBLIC Qt6::DBus)
