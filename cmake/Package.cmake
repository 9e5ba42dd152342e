# Installing the program: `cmake --install build --prefix PREFIX` puts it in PREFIX/bin with
# its desktop entry and icon; `cpack -G DEB` in the build folder makes a Debian package of
# the same files under /usr.
include(GNUInstallDirs)

# Installing copies what the build made and builds nothing itself: a user who built only
# the program (scripts/run) does not wait for every test to be built before installing.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS tavrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The entry names the program by its full path, written when installing (the prefix of
# `cmake --install --prefix` and of the package is known only then): a prefix whose bin
# folder is not on PATH, such as ~/.local, still starts it from the menu.
install(CODE "
  set(TAVRIX_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tavrix\")
  set(_entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/tavrix.desktop\")
  message(STATUS \"Installing: \${_entry}\")
  file(READ \"${CMAKE_SOURCE_DIR}/resources/linux/tavrix.desktop.in\" _text)
  string(CONFIGURE \"\${_text}\" _text @ONLY)
  file(WRITE \"\${_entry}\" \"\${_text}\")
  file(CHMOD \"\${_entry}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_entry}\")
")

# The logo that reads on the dark surfaces of task bars, docks and switchers; the window
# sets the same one (view/app/Application).
install(FILES ${CMAKE_SOURCE_DIR}/resources/static/img/svg/logo_white.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tavrix.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrix)
set(CPACK_PACKAGE_VENDOR Tavrix)
set(CPACK_PACKAGE_CONTACT "Tavrix developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop SSH client with terminal tabs, SFTP and server monitoring")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries the program links come from dpkg-shlibdeps; what it only loads or runs
# is named here: the fonts of its Chinese interface and emoji, the toolkit's own Chinese
# texts, the ping program of the host list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, fonts-noto-color-emoji, qt6-translations-l10n, iputils-ping")
# Opening a file or link in the system's default program, and a keychain for the master key.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gnome-keyring")
include(CPack)
