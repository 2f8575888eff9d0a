# `cmake --install` and the Debian package: FHS paths below the prefix (/usr in the
# package). The programs find share/quillbarrow beside their bin/ folder, so an installed
# tree works wherever it is unpacked.
include(GNUInstallDirs)

install(TARGETS quillbarrow-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(QB_WITH_GUI)
  install(TARGETS quillbarrow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(QB_DATA_DIR ${CMAKE_INSTALL_DATADIR}/quillbarrow)
# Sound themes, the user guide the Help menu opens, the language files, and the unit
# template `daemon --install-service` fills in for a program outside the package.
install(DIRECTORY resources/Media resources/help DESTINATION ${QB_DATA_DIR})
file(GLOB qb_language_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.lng)
install(FILES ${qb_language_files} resources/quillbarrow.service DESTINATION ${QB_DATA_DIR})

install(FILES resources/quillbarrow.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(resources/packaging/org.example.quillbarrow.metainfo.xml
  ${CMAKE_BINARY_DIR}/packaging/org.example.quillbarrow.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/org.example.quillbarrow.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(size ${QB_ICON_SIZES})
  install(FILES ${QB_ICON_DIR}/quillbarrow-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME quillbarrow.png)
endforeach()
install(FILES resources/icons/quillbarrow.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The packaged user service: the same template with the installed program in it, written
# at install time so that it names the prefix the tree is installed to (/usr in the
# package). systemd reads <prefix>/lib/systemd/user whatever the library folder is.
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/resources/quillbarrow.service\" unit)
  string(REPLACE \"@EXEC_START@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillbarrow-cli daemon\" unit \"\${unit}\")
  string(REPLACE \"@ENVIRONMENT@\\n\" \"\" unit \"\${unit}\")
  string(REPLACE \"`quillbarrow-cli daemon --install-service` fills in the program path.\"
    \"Enable it with `systemctl --user enable --now quillbarrow.service`.\" unit \"\${unit}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/packaging/quillbarrow.service\" \"\${unit}\")
  file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/quillbarrow.service\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
")

# What Debian asks of every package: the copyright and a compressed change log.
install(FILES resources/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillbarrow)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/resources/packaging/changelog >
          ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/packaging/changelog VERBATIM)
add_custom_target(qb_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillbarrow)
