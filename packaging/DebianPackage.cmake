# The Debian package (included by CMakeLists.txt when rsvg-convert and gzip are there): the icon drawn at
# the sizes a desktop asks for, the manual page and the changelog compressed as Debian wants them.
set(GESTIONE_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icons)
foreach(size IN LISTS GESTIONE_ICON_SIZES)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/gestione.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_CURRENT_SOURCE_DIR}/gestione.svg
    DEPENDS gestione.svg VERBATIM)
  list(APPEND icons ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(gestione_icons ALL DEPENDS ${icons})

set(compressed)
foreach(file IN ITEMS ${CMAKE_CURRENT_BINARY_DIR}/gestione.1 ${CMAKE_CURRENT_SOURCE_DIR}/changelog)
  get_filename_component(name ${file} NAME)
  # -n: no name or time inside, so the same sources give the same package.
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz
    COMMAND ${GZIP} -9nc ${file} > ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz
    DEPENDS ${file})
  list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(gestione_documents ALL DEPENDS ${compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gestione.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/gestione)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gestione)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brunivo ONLUS")
set(CPACK_PACKAGE_CONTACT "Segreteria Brunivo ONLUS <segreteria@brunivo.invalid>")
# Debian's rules: the summary does not start with the package's name, no line is over 80 columns.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "soci e tesseramento di un'associazione, in un archivio Excel")
set(CPACK_PACKAGE_DESCRIPTION [=[
Anagrafica dei soci, tesseramento e dati dell'associazione Brunivo ONLUS,
in un solo archivio Gestione.xls protetto da password, che si apre anche
con LibreOffice Calc o con Excel. Prima di ogni salvataggio l'archivio
com'era viene copiato nella cartella Salvataggio.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_STRIP_FILES ON)
# The linked libraries come from dpkg-shlibdeps; the rest is what the program loads at run time:
# the Secret Service client of qtkeychain and Qt's Italian texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
include(CPack)
