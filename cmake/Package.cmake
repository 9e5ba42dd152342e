# Installing the program: `cmake --install build --prefix PREFIX` puts it in PREFIX/bin with
# its desktop entry, icons, AppStream metadata, manual page, copyright and changelog;
# `cpack -G DEB` in the build folder makes a Debian package of the same files under /usr.
include(GNUInstallDirs)

# Installing copies what the build made and builds nothing itself: a user who built only
# the program (scripts/run) does not wait for every test to be built before installing.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(TAVRIX_LINUX_DIR ${CMAKE_SOURCE_DIR}/resources/linux)
set(TAVRIX_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
# The one name and address the package and its changelog give for whoever answers for it.
# No address is known yet; Debian wants one ("Name <address>"), so the owner sets it here.
set(TAVRIX_MAINTAINER "Tavrix developers" CACHE STRING
  "Name and <address> of whoever answers for the package, for its control file and changelog")
# The sizes of the hicolor theme's folders that menus, docks and switchers look in.
set(TAVRIX_ICON_SIZES 16 24 32 48 64 128 256)

# The icon in every size, painted from the SVG at build time by a small program of our
# own (Qt's SVG renderer, which the program links anyway), so no rendered copy is kept
# in the sources and the pictures never lag behind the SVG.
add_executable(tavrix_render_icon ${CMAKE_SOURCE_DIR}/cmake/RenderIcon.cpp)
target_link_libraries(tavrix_render_icon PRIVATE tavrix_flags Qt6::Gui Qt6::Svg)
set(_icon_pngs)
foreach(_size ${TAVRIX_ICON_SIZES})
  list(APPEND _icon_pngs ${TAVRIX_PACKAGING_DIR}/icons/${_size}x${_size}/tavrix.png)
endforeach()
add_custom_command(OUTPUT ${_icon_pngs}
  COMMAND tavrix_render_icon ${TAVRIX_LINUX_DIR}/tavrix.svg ${TAVRIX_PACKAGING_DIR}/icons ${TAVRIX_ICON_SIZES}
  DEPENDS tavrix_render_icon ${TAVRIX_LINUX_DIR}/tavrix.svg
  COMMENT "Painting the icon in ${TAVRIX_ICON_SIZES} pixels")

# The release notes are written once, in CHANGELOG.md; the Debian changelog and the
# AppStream release list are made from it. Debian wants the changelog and the manual
# page compressed to the full, without a time stamp in the header.
find_program(TAVRIX_GZIP gzip REQUIRED)
set(_changelog ${TAVRIX_PACKAGING_DIR}/changelog)
set(_metainfo ${TAVRIX_PACKAGING_DIR}/org.tavrix.Tavrix.metainfo.xml)
add_custom_command(OUTPUT ${_changelog}.gz
  COMMAND ${CMAKE_SOURCE_DIR}/cmake/changelog debian ${CMAKE_SOURCE_DIR}/CHANGELOG.md tavrix "${TAVRIX_MAINTAINER}"
          ${_changelog}
  COMMAND ${TAVRIX_GZIP} -n -9 -f ${_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/changelog ${CMAKE_SOURCE_DIR}/CHANGELOG.md
  COMMENT "Making the Debian changelog from CHANGELOG.md" VERBATIM)
add_custom_command(OUTPUT ${_metainfo}
  COMMAND ${CMAKE_SOURCE_DIR}/cmake/changelog metainfo ${CMAKE_SOURCE_DIR}/CHANGELOG.md
          ${TAVRIX_LINUX_DIR}/org.tavrix.Tavrix.metainfo.xml.in ${_metainfo}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/changelog ${CMAKE_SOURCE_DIR}/CHANGELOG.md
          ${TAVRIX_LINUX_DIR}/org.tavrix.Tavrix.metainfo.xml.in
  COMMENT "Making the AppStream metadata with the releases of CHANGELOG.md" VERBATIM)
add_custom_command(OUTPUT ${TAVRIX_PACKAGING_DIR}/tavrix.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${TAVRIX_LINUX_DIR}/tavrix.1 ${TAVRIX_PACKAGING_DIR}/tavrix.1
  COMMAND ${TAVRIX_GZIP} -n -9 -f ${TAVRIX_PACKAGING_DIR}/tavrix.1
  DEPENDS ${TAVRIX_LINUX_DIR}/tavrix.1
  COMMENT "Compressing the manual page" VERBATIM)
# Part of building the program, which is all scripts/run builds before one installs.
add_custom_target(tavrix_install_files
  DEPENDS ${_icon_pngs} ${_changelog}.gz ${_metainfo} ${TAVRIX_PACKAGING_DIR}/tavrix.1.gz)
add_dependencies(tavrix tavrix_install_files)

install(TARGETS tavrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The entry names the program by its full path, written when installing (the prefix of
# `cmake --install --prefix` and of the package is known only then): a prefix whose bin
# folder is not on PATH, such as ~/.local, still starts it from the menu.
install(CODE "
  set(TAVRIX_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tavrix\")
  set(_entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/tavrix.desktop\")
  message(STATUS \"Installing: \${_entry}\")
  file(READ \"${TAVRIX_LINUX_DIR}/tavrix.desktop.in\" _text)
  string(CONFIGURE \"\${_text}\" _text @ONLY)
  file(WRITE \"\${_entry}\" \"\${_text}\")
  file(CHMOD \"\${_entry}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_entry}\")
")

# One design on its own tile, so it reads on light menus and dark docks alike; the
# window sets the same one (view/app/Application).
install(FILES ${TAVRIX_LINUX_DIR}/tavrix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_size ${TAVRIX_ICON_SIZES})
  install(FILES ${TAVRIX_PACKAGING_DIR}/icons/${_size}x${_size}/tavrix.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
install(FILES ${_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TAVRIX_PACKAGING_DIR}/tavrix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Named after the package, as Debian keeps them (the project's name is spelt "Tavrix").
install(FILES ${TAVRIX_LINUX_DIR}/copyright ${_changelog}.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavrix)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrix)
set(CPACK_PACKAGE_VENDOR Tavrix)
set(CPACK_PACKAGE_CONTACT "${TAVRIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop SSH client with terminal tabs, SFTP and server monitoring")
# The extended description of `apt show` and the software centres: an empty line here is
# a paragraph break there.
set(CPACK_PACKAGE_DESCRIPTION "Tavrix keeps your servers (hosts, groups, private keys, terminal
encodings) and opens them in terminal tabs over SSH, with log-in by password,
private key or keyboard-interactive and host keys confirmed before the first
log-in. Beside each terminal it shows an SFTP file panel and the server's CPU,
memory, disks and network; it keeps command snippets and notes and starts a
host's saved port forwards with its connection. The interface is in Chinese.

Stored passwords and keys are sealed under a master key kept in the system
keychain or, where none answers, in an owner-only key file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries the program links come from dpkg-shlibdeps; what it only loads or runs
# is named here: the fonts of its Chinese interface and emoji, the toolkit's own Chinese
# texts, the ping program of the host list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, fonts-noto-color-emoji, qt6-translations-l10n, iputils-ping")
# Opening a remote file or a link in the system's default program needs xdg-open; it is
# small, and the desktops that lack it are few.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# Neither is needed to run. The master key lives in a keychain when one answers and in
# an owner-only key file otherwise, so a keyring is only worth it on a desktop that has
# one unlocked already (installing GNOME Keyring on one that has none costs GTK, and a
# password prompt of its own before the first window). The Qt front end of Fcitx 5 is
# what Chinese input in the program's fields needs.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring, fcitx5-frontend-qt6")
include(CPack)
