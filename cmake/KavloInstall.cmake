# What `make install` and the Debian package (`make package`) put on the machine: the programs,
# the demo texts, the desktop entry (which registers the kavlo:// scheme), the icon in the hicolor
# sizes and as SVG, the AppStream metainfo, the man pages and the bash completions.
include(GNUInstallDirs)

set(KAVLO_APP_ID zod.idorir.kavlo)
set(KAVLO_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/desktop)

install(TARGETS kavlo kavlo-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The commands of kavlo-publish beyond the documents; the front finds it at ../libexec/kavlo.
install(TARGETS kavlo-publish-tools RUNTIME DESTINATION libexec/kavlo)
if(TARGET kavlo-server)
  install(TARGETS kavlo-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${KAVLO_DESKTOP_DIR}/man/kavlo-server.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kavlo/demo)
install(FILES ${KAVLO_DESKTOP_DIR}/${KAVLO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KAVLO_DESKTOP_DIR}/${KAVLO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${KAVLO_DESKTOP_DIR}/man/kavlo.1 ${KAVLO_DESKTOP_DIR}/man/kavlo-publish.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KAVLO_DESKTOP_DIR}/completion/kavlo ${KAVLO_DESKTOP_DIR}/completion/kavlo-publish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavlo)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR "Kavlo")
set(CPACK_PACKAGE_CONTACT "Kavlo developers <kavlo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Reader for serialized novels and stories")
set(CPACK_PACKAGE_DESCRIPTION "Kavlo shows a catalogue of serialized stories and reads them episode by episode, remembering how far the reader got. Comes with a demo catalogue and the operator's kavlo-publish tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Fonts are loaded by name at run time; xdg-open opens web pages; the D-Bus daemon carries
# desktop notifications.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, hicolor-icon-theme")
include(CPack)
