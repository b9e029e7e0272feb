# Installation where a Linux desktop finds the program (included by CMakeLists.txt off Windows), and its
# Debian package when the tools for it are there.
include(GNUInstallDirs)

install(TARGETS gestione RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES it.brunivo.Gestione.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES gestione.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual page, the AppStream entry for software centres, and what Debian asks of every package's
# documentation, with the version and the day from this project.
set(GESTIONE_SCREENSHOTS_URL "https://www.example.org/gestione/${PROJECT_VERSION}/" CACHE STRING
  "Address where the pictures of docs/ for this version are published, ending with /")
set(GESTIONE_HOMEPAGE "https://www.example.org/gestione/" CACHE STRING "The program's web page")
configure_file(gestione.1.in gestione.1 @ONLY)
configure_file(it.brunivo.Gestione.metainfo.xml.in it.brunivo.Gestione.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/it.brunivo.Gestione.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Without rsvg-convert or gzip the program builds all the same, with no package.
find_program(RSVG_CONVERT rsvg-convert)
find_program(GZIP gzip)
if(RSVG_CONVERT AND GZIP)
  include(${CMAKE_CURRENT_SOURCE_DIR}/DebianPackage.cmake)
  set(GESTIONE_DEBIAN_PACKAGE ON PARENT_SCOPE)
else()
  message(STATUS "No Debian package: rsvg-convert (librsvg2-bin) or gzip is missing")
endif()
