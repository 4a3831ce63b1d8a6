# What is installed, and the Debian package made of it:
# `cmake --build build --target package` writes build/zuna_<version>_<arch>.deb
# with both programs (installed by app/), the audio module (by audio/),
# their manual pages, the bash, zsh and fish completions, a short README, the
# copyright file and the changelog. Its dependencies are the run-time
# libraries dpkg-shlibdeps finds in the programs and the module; nothing of
# the build goes in.

# Who answers for the package: its Maintainer field and the changelog's
# signature. The default is the project's own address at a reserved domain
# (it reaches no one); whoever builds a package to hand out names themselves:
#   cmake -S . -B build -DZUNA_MAINTAINER="Ann Smith <ann@example.net>"
set(ZUNA_MAINTAINER "The Zuna developers <zuna@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")
if(NOT ZUNA_MAINTAINER MATCHES "^[^<>]+ <[^<> @]+@[^<> @]+>$")
  message(FATAL_ERROR "ZUNA_MAINTAINER must be \"Name <address>\", not \"${ZUNA_MAINTAINER}\"")
endif()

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

# The pages as mandoc's checker reads them: no warning or error.
list(TRANSFORM ZUNA_MAN_PAGES PREPEND ${PROJECT_SOURCE_DIR}/man/ OUTPUT_VARIABLE man_sources)
add_test(NAME man.lint
         COMMAND sh -c "command -v mandoc >/dev/null || { echo 'SKIP: mandoc is not installed'; exit 77; }
out=$(mandoc -Tlint -Wwarning \"$@\" 2>&1); status=$?
[ -z \"$out\" ] && [ $status = 0 ] && exit 0
echo \"$out\"; exit 1" lint ${man_sources})
set_tests_properties(man.lint PROPERTIES SKIP_RETURN_CODE 77)
# Each page names every command and option its program's --help texts name.
add_test(NAME man.options COMMAND bash ${PROJECT_SOURCE_DIR}/man/man_test.sh ${PROJECT_SOURCE_DIR}
                                  $<TARGET_FILE_DIR:zuna-emu>)
set_tests_properties(man.options PROPERTIES SKIP_RETURN_CODE 77)

# Bash completions: every .bash file in completion/, named after the command
# it completes (the ".bash" ending is dropped), goes where bash-completion
# looks.
file(GLOB ZUNA_COMPLETIONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/completion/*.bash)
foreach(f ${ZUNA_COMPLETIONS})
  get_filename_component(name ${f} NAME)
  string(REGEX REPLACE "\\.bash$" "" name ${name})
  install(FILES ${f} DESTINATION share/bash-completion/completions RENAME ${name})
endforeach()

# zsh finds _zuna (both programs) in Debian's vendor-completions directory;
# fish loads a completion named after its command, so the one fish file goes
# there under each program's name.
install(FILES ${PROJECT_SOURCE_DIR}/completion/_zuna DESTINATION share/zsh/vendor-completions)
foreach(p zuna zuna-emu)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/zuna.fish
          DESTINATION share/fish/vendor_completions.d RENAME ${p}.fish)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/README DESTINATION share/doc/zuna)

# The Debian copyright file, made from LICENSE in the machine-readable form:
# the permission text (LICENSE after its copyright line) as the Expat licence.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\nCopyright \\(c\\) ([^\n]*)\n\n" "" terms "${licence}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" terms "${terms}")
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zuna
Upstream-Contact: ${ZUNA_MAINTAINER}

Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION share/doc/zuna)

# The changelog, compressed as Debian installs a native package's.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9n < ${PROJECT_BINARY_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_target(changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION share/doc/zuna)

# The stripped programs and the audio module lose the compilers' notes too
# (.comment), as Debian's own strip step does.
if(CMAKE_OBJCOPY AND TARGET zuna-emu)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  foreach(p bin/zuna bin/zuna-emu ${ZUNA_MODULE_DIR}/zuna-audio.so)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${p}\")
  endforeach()
endif()")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuna)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZUNA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZUNA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode file manager for the Rio PMP300 MP3 player")
set(CPACK_PACKAGE_DESCRIPTION "A full-screen, keyboard-driven file manager for the Rio PMP300 portable
MP3 player on the PC's parallel port, through Linux ppdev: it copies files
both ways, deletes them and initialises the player. zuna-emu is the same
program with an emulated player on a virtual parallel port.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The ffmpeg program decodes what the audio libraries do not (AAC/M4A, ALAC,
# WMA, ...) for the conversion on the way in; without it such files are refused.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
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
