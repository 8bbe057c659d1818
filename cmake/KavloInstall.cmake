# What `make install` and the Debian packages (`make package`) put on the machine, in four
# components, one package each:
#   kavlo          the desktop app: its desktop entry (which claims the kavlo scheme), the icon
#                  in the hicolor sizes and as SVG, the AppStream metainfo, its man page and
#                  completion
#   kavlo-publish  the operator's tool (the front and its tools program), man page, completion
#   kavlo-server   the service: its systemd units, /etc/kavlo/server.json, its man page; the
#                  package makes the system user "kavlo"
#   kavlo-common   the PDF engine the three programs share (MuPDF, libkavlo-mupdf)
# Man pages and changelogs are installed compressed; each package has its copyright file.
include(GNUInstallDirs)

set(KAVLO_APP_ID zod.idorir.kavlo)
set(KAVLO_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/desktop)
set(KAVLO_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
# Debian's place for a package's private libraries.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KAVLO_PRIVATE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/kavlo)
else()
  set(KAVLO_PRIVATE_LIBDIR lib/kavlo)
endif()

# Stripped installs (the packages) drop the compiler's notes as well.
set(CMAKE_STRIP ${KAVLO_PACKAGING_DIR}/strip.sh CACHE FILEPATH "strip for installs" FORCE)

# The programs find the shared PDF engine in the private folder beside them.
set_target_properties(kavlo kavlo-server PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${KAVLO_PRIVATE_LIBDIR}")
set_target_properties(kavlo-publish-tools PROPERTIES
  INSTALL_RPATH "$ORIGIN/../../${KAVLO_PRIVATE_LIBDIR}")

# Compressed as Debian wants them (no name or time in the gzip header, so builds are the same).
set(KAVLO_COMPRESSED_DIR ${CMAKE_BINARY_DIR}/compressed)
set(compressed)
foreach(source IN ITEMS ${KAVLO_DESKTOP_DIR}/man/kavlo.1 ${KAVLO_DESKTOP_DIR}/man/kavlo-publish.1
                        ${KAVLO_DESKTOP_DIR}/man/kavlo-server.8 ${KAVLO_PACKAGING_DIR}/debian/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${KAVLO_COMPRESSED_DIR}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVLO_COMPRESSED_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${KAVLO_COMPRESSED_DIR}/${name}
    COMMAND gzip -9nf ${KAVLO_COMPRESSED_DIR}/${name}
    DEPENDS ${source})
  list(APPEND compressed ${KAVLO_COMPRESSED_DIR}/${name}.gz)
endforeach()
add_custom_target(kavlo_compressed_docs ALL DEPENDS ${compressed})
# Each package's copyright file; kavlo-common's also names MuPDF's licence.
file(READ ${KAVLO_PACKAGING_DIR}/debian/copyright kavlo_copyright)
file(READ ${KAVLO_PACKAGING_DIR}/debian/copyright-mupdf kavlo_copyright_mupdf)
file(WRITE ${KAVLO_COMPRESSED_DIR}/copyright-common "${kavlo_copyright}${kavlo_copyright_mupdf}")

foreach(package IN ITEMS kavlo kavlo-publish kavlo-server kavlo-common)
  set(copyright ${KAVLO_PACKAGING_DIR}/debian/copyright)
  if(package STREQUAL kavlo-common)
    set(copyright ${KAVLO_COMPRESSED_DIR}/copyright-common)
  endif()
  install(FILES ${copyright} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          RENAME copyright COMPONENT ${package})
  install(FILES ${KAVLO_COMPRESSED_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()

# The metainfo names this version and the screenshots the build draws (the phone's canvas of
# 390 x 844 points at 2 pixels a point) into screenshots/, to be published at its URLs.
set(KAVLO_SHOT_WIDTH 780)
set(KAVLO_SHOT_HEIGHT 1688)
configure_file(${KAVLO_DESKTOP_DIR}/${KAVLO_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${KAVLO_APP_ID}.metainfo.xml @ONLY)
set(shots ${CMAKE_BINARY_DIR}/screenshots/home.png ${CMAKE_BINARY_DIR}/screenshots/cover.png
          ${CMAKE_BINARY_DIR}/screenshots/reading.png)
add_custom_command(OUTPUT ${shots}
  COMMAND ${KAVLO_DESKTOP_DIR}/make-screenshots.sh $<TARGET_FILE:kavlo> $<TARGET_FILE:kavlo-publish>
          ${CMAKE_BINARY_DIR}/screenshots
  DEPENDS kavlo kavlo-publish kavlo-publish-tools ${KAVLO_DESKTOP_DIR}/make-screenshots.sh
  COMMENT "Screenshots of the metainfo, from the headless renderer")
add_custom_target(kavlo_screenshots ALL DEPENDS ${shots})

# kavlo
install(TARGETS kavlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kavlo)
install(FILES ${KAVLO_DESKTOP_DIR}/${KAVLO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT kavlo)
install(FILES ${CMAKE_BINARY_DIR}/${KAVLO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT kavlo)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        COMPONENT kavlo)
install(FILES ${KAVLO_COMPRESSED_DIR}/kavlo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT kavlo)
install(FILES ${KAVLO_DESKTOP_DIR}/completion/kavlo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT kavlo)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kavlo
        COMPONENT kavlo)

# kavlo-publish: the commands beyond the documents are in a program of their own, which the
# front finds at ../libexec/kavlo.
install(TARGETS kavlo-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kavlo-publish)
install(TARGETS kavlo-publish-tools RUNTIME DESTINATION libexec/kavlo COMPONENT kavlo-publish)
install(FILES ${KAVLO_COMPRESSED_DIR}/kavlo-publish.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT kavlo-publish)
install(FILES ${KAVLO_DESKTOP_DIR}/completion/kavlo-publish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT kavlo-publish)

# kavlo-server. With the prefix /usr (the packages) the units and the configuration go where
# systemd and the administrator look for them; under any other prefix they stay inside it.
install(TARGETS kavlo-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kavlo-server)
install(FILES ${KAVLO_COMPRESSED_DIR}/kavlo-server.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
        COMPONENT kavlo-server)
# (Absolute destinations, chosen when installing: the root, or the prefix without its "/".)
install(CODE [[
  set(KAVLO_ROOT "")
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    string(REGEX REPLACE "^/+" "" KAVLO_ROOT "${CMAKE_INSTALL_PREFIX}/")
  endif()
]] COMPONENT kavlo-server)
install(FILES ${KAVLO_PACKAGING_DIR}/systemd/kavlo-server.service
              ${KAVLO_PACKAGING_DIR}/systemd/kavlo-server@.service
        DESTINATION /\${KAVLO_ROOT}lib/systemd/system COMPONENT kavlo-server)
install(FILES ${KAVLO_PACKAGING_DIR}/server.json DESTINATION /\${KAVLO_ROOT}etc/kavlo
        COMPONENT kavlo-server)

# kavlo-common
install(TARGETS kavlo-mupdf LIBRARY DESTINATION ${KAVLO_PRIVATE_LIBDIR} NAMELINK_SKIP
        COMPONENT kavlo-common)

# A plain `make install` (no DESTDIR staging, which packages do) tells the desktop about the new
# entry and icon at once; the Debian package's triggers do the same when it is installed.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    find_program(KAVLO_UPDATE_DESKTOP update-desktop-database)
    if(KAVLO_UPDATE_DESKTOP)
      execute_process(COMMAND ${KAVLO_UPDATE_DESKTOP} -q "${CMAKE_INSTALL_PREFIX}/share/applications")
    endif()
    find_program(KAVLO_UPDATE_ICONS gtk-update-icon-cache)
    if(KAVLO_UPDATE_ICONS AND EXISTS "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/index.theme")
      execute_process(COMMAND ${KAVLO_UPDATE_ICONS} -q -t "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor")
    endif()
  endif()
]] COMPONENT kavlo)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kavlo kavlo-publish kavlo-server kavlo-common)
set(CPACK_PACKAGE_NAME kavlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kavlo")
set(CPACK_PACKAGE_CONTACT "Kavlo developers <packages@kavlo.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kavlo.example/")
# dpkg-shlibdeps finds the private PDF engine in kavlo-common's staged tree (beside the one of
# the package it runs for).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../kavlo-common/usr/${KAVLO_PRIVATE_LIBDIR})
set(version_dep "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_KAVLO_PACKAGE_NAME kavlo)
set(CPACK_DEBIAN_KAVLO_PACKAGE_SECTION text)
set(CPACK_COMPONENT_KAVLO_DESCRIPTION "reader for serialized novels and stories
Kavlo shows a catalogue of serialized stories and reads them episode by
episode, remembering how far the reader got. Its first start on an empty
data folder writes a demo catalogue (with kavlo-publish).")
# Fonts are loaded by name at run time; xdg-open opens web pages; kavlo-publish writes the
# first start's demo catalogue.
set(CPACK_DEBIAN_KAVLO_PACKAGE_DEPENDS
  "kavlo-common ${version_dep}, kavlo-publish ${version_dep}, fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_KAVLO_PACKAGE_RECOMMENDS "desktop-file-utils, hicolor-icon-theme")

set(CPACK_DEBIAN_KAVLO-PUBLISH_PACKAGE_NAME kavlo-publish)
set(CPACK_DEBIAN_KAVLO-PUBLISH_PACKAGE_SECTION text)
set(CPACK_COMPONENT_KAVLO-PUBLISH_DESCRIPTION "operator's tool for the Kavlo catalogue
kavlo-publish writes stories, their typeset episodes and the home screen's
sections into a Kavlo catalogue (SQLite or PostgreSQL), sends push messages
and prints reading statistics.")
set(CPACK_DEBIAN_KAVLO-PUBLISH_PACKAGE_DEPENDS "kavlo-common ${version_dep}, fonts-dejavu-core")

set(CPACK_DEBIAN_KAVLO-SERVER_PACKAGE_NAME kavlo-server)
set(CPACK_DEBIAN_KAVLO-SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_KAVLO-SERVER_DESCRIPTION "reader-facing service of a Kavlo deployment
kavlo-server serves Kavlo readers over HTTP from the catalogue's PostgreSQL
database: the catalogue with caching, short links and their landing pages,
reading events and the readers' own documents. It runs as the system user
kavlo under systemd, configured by /etc/kavlo/server.json.")
set(CPACK_DEBIAN_KAVLO-SERVER_PACKAGE_DEPENDS "kavlo-common ${version_dep}, adduser")
# The maintainer scripts under the names dpkg gives them.
set(server_control)
foreach(script IN ITEMS postinst prerm postrm conffiles)
  configure_file(${KAVLO_PACKAGING_DIR}/debian/kavlo-server.${script}
                 ${CMAKE_BINARY_DIR}/debian-control/kavlo-server/${script} COPYONLY)
  list(APPEND server_control ${CMAKE_BINARY_DIR}/debian-control/kavlo-server/${script})
endforeach()
set(CPACK_DEBIAN_KAVLO-SERVER_PACKAGE_CONTROL_EXTRA ${server_control})
set(CPACK_DEBIAN_KAVLO-SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_KAVLO-COMMON_PACKAGE_NAME kavlo-common)
set(CPACK_DEBIAN_KAVLO-COMMON_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_KAVLO-COMMON_DESCRIPTION "PDF engine shared by the Kavlo programs
The MuPDF library that kavlo, kavlo-publish and kavlo-server read and
render PDF episodes with, installed once for all three.")
include(CPack)
