# What `cmake --install` puts where a Debian system keeps it, and the Debian
# package `cpack -G DEB` builds from it.
include(GNUInstallDirs)

# The player's programs go with the games, the authors' tool with the other programs.
set(ORVANE_INSTALL_GAMESDIR games CACHE STRING "Folder below the prefix for the player's programs")
install(TARGETS orvane RUNTIME DESTINATION ${ORVANE_INSTALL_GAMESDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/dist/orvane-open DESTINATION ${ORVANE_INSTALL_GAMESDIR})
install(TARGETS orvarc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/orvane/plugin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
# Debian keeps manual pages and the changelog compressed.
set(ORVANE_GZ)
foreach(f orvane.6 orvane-open.6 orvarc.1 changelog)
  set(gz ${CMAKE_BINARY_DIR}/dist/${f}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
    COMMAND sh -c "gzip -9n < '${CMAKE_SOURCE_DIR}/dist/${f}' > '${gz}'"
    DEPENDS ${CMAKE_SOURCE_DIR}/dist/${f} VERBATIM)
  list(APPEND ORVANE_GZ ${gz})
endforeach()
add_custom_target(dist_files ALL DEPENDS ${ORVANE_GZ})
install(FILES ${CMAKE_BINARY_DIR}/dist/orvane.6.gz ${CMAKE_BINARY_DIR}/dist/orvane-open.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_BINARY_DIR}/dist/orvarc.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/dist/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/dist/io.orvane.Orvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/dist/io.orvane.Orvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/dist/orvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "script-driven visual-novel engine")
set(CPACK_PACKAGE_DESCRIPTION "Orvane plays visual-novel games kept in a folder: a script,\npictures, sounds and movies. It offers sharp or smooth scaling,\nscreenshots, a gamepad and the text read aloud.")
set(ORVANE_MAINTAINER "Orvane developers <orvane@localhost>" CACHE STRING "The Debian package's maintainer")
set(CPACK_PACKAGE_CONTACT "${ORVANE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the shared libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The media libraries are loaded by name when a movie plays, not linked.
set(ORVANE_MEDIA_DEPENDS)
foreach(lib libavformat libavcodec libswscale libswresample libavutil)
  string(REGEX MATCH "^[0-9]+" major "${FFMPEG_${lib}_VERSION}")
  list(APPEND ORVANE_MEDIA_DEPENDS "${lib}${major}")
endforeach()
list(JOIN ORVANE_MEDIA_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Read at run time, not linked: the default font, the MIDI sound font, the voices.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-zenhei, timgm6mb-soundfont, espeak-ng-data, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "speech-dispatcher, zenity")
include(CPack)
