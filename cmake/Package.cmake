# What is installed, and the Debian package made of it:
# `cmake --build build --target package` writes build/zuna_<version>_<arch>.deb
# with both programs (installed by app/), their manual pages, the bash
# completions and a short README. Its dependencies are the run-time libraries
# dpkg-shlibdeps finds in the programs; nothing of the build goes in.

# Manual pages, compressed as Debian installs them (gzip -n: no name or time
# stamp, so the same page gives the same bytes).
set(ZUNA_MAN_PAGES zuna.1 zuna-emu.1)
set(man_gz)
foreach(page ${ZUNA_MAN_PAGES})
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9n < ${PROJECT_SOURCE_DIR}/man/${page} > ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page})
  list(APPEND man_gz ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION share/man/man1)

# Bash completions: every file in completion/, named after the command it
# completes (a ".bash" ending is dropped), goes where bash-completion looks.
file(GLOB ZUNA_COMPLETIONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/completion/*)
foreach(f ${ZUNA_COMPLETIONS})
  get_filename_component(name ${f} NAME)
  string(REGEX REPLACE "\\.bash$" "" name ${name})
  install(FILES ${f} DESTINATION share/bash-completion/completions RENAME ${name})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/README DESTINATION share/doc/zuna)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuna)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Zuna developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode file manager for the Rio PMP300 MP3 player")
set(CPACK_PACKAGE_DESCRIPTION "A full-screen, keyboard-driven file manager for the Rio PMP300 portable
MP3 player on the PC's parallel port, through Linux ppdev: it copies files
both ways, deletes them and initialises the player. zuna-emu is the same
program with an emulated player on a virtual parallel port.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package built, unpacked into a temporary root, and its programs and pages
# used from there. Not for a sanitizer build, whose programs need the
# sanitizer run-times.
if(TARGET zuna-emu AND NOT ZUNA_SANITIZE)
  add_test(NAME package.deb
           COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/deb_test.sh
                   ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR})
  set_tests_properties(package.deb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS package)
endif()
