# Installed layout, under any prefix:
#   lib/kavro/kavro          the program, with its help file beside it
#   lib/kavro/kavro.HLP      (the program looks for it next to its own path)
#   lib/kavro/kavro-lookup   the open dialog's look-up helper (found the same way)
#   bin/kavro                a link to the program
#   share/applications/kavro.desktop, share/icons/hicolor/<n>x<n>/apps/kavro.png,
#   share/metainfo/..., share/mime/packages/kavro.xml (the save files' type;
#   shared-mime-info's trigger updates the database from it),
#   share/man/man6/kavro.6.gz, share/doc/kavro/
# and a Debian package of the same (cpack -G DEB).
set(KAVRO_APP_ID io.github.kavro_editor.kavro)
set(KAVRO_PRIVATE_DIR lib/${KAVRO_EXE})

install(TARGETS ${KAVRO_EXE} kavro-lookup RUNTIME DESTINATION ${KAVRO_PRIVATE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/kavro.HLP DESTINATION ${KAVRO_PRIVATE_DIR})
install(CODE "
  set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bindir}\")
  file(CREATE_LINK ../${KAVRO_PRIVATE_DIR}/${KAVRO_EXE} \"\${bindir}/${KAVRO_EXE}\" SYMBOLIC)
  message(STATUS \"Installing: \${bindir}/${KAVRO_EXE} -> ../${KAVRO_PRIVATE_DIR}/${KAVRO_EXE}\")
")

install(FILES ${PROJECT_SOURCE_DIR}/resources/kavro.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${KAVRO_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${PROJECT_BINARY_DIR}/resources/kavro.xml DESTINATION share/mime/packages)
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/kavro-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME kavro.png)
endforeach()

# Compressed as Debian wants them: gzip -9n, no timestamps.
find_program(GZIP gzip REQUIRED)
foreach(f changelog kavro.6)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${f}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/${f} > ${PROJECT_BINARY_DIR}/packaging/${f}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${f} VERBATIM)
endforeach()
add_custom_target(packaging_files ALL DEPENDS
  ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_BINARY_DIR}/packaging/kavro.6.gz)
# The install takes them too: building the program alone (scripts/run.sh
# builds only it) leaves a tree that "cmake --install" can install.
add_dependencies(${KAVRO_EXE} packaging_files)
install(FILES ${PROJECT_BINARY_DIR}/packaging/kavro.6.gz DESTINATION share/man/man6)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION share/doc/${KAVRO_EXE})
# The README's links and pictures point into docs/: the same tree beside it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION share/doc/${KAVRO_EXE}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KAVRO_EXE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The KAVRO editor developers <kavro-editor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "save file editor for the game KAVRO")
set(CPACK_PACKAGE_DESCRIPTION "A small Japanese desktop editor for the save files of the game KAVRO
(KAV*.SAV): it shows each of the four heroines' attribute values and level,
and the skill value they share, and writes the changes back after copying
the save file to a .BAK file beside it.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: the X11 platform plugin, the Japanese faces and
# Qt's own Japanese texts for the standard dialogs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic, qt6-translations-l10n")
# The Wayland platform plugin: without it the program runs through Xwayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
