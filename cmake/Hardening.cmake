# The hardening flags Debian builds its packages with, as dpkg-buildflags
# gives them with every hardening feature on: fortified C library calls,
# stack protector, format checks, a read-only relocation table bound at start
# (relro, bindnow), and position-independent programs. Only the hardening
# flags are taken: the build type keeps choosing optimisation and debugging
# information. A sanitizer build takes none (fortified calls hide the
# accesses the sanitizers check), and a build without optimisation takes no
# fortification, which needs it. Without dpkg-buildflags nothing changes.
option(ZUNA_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
find_program(ZUNA_DPKG_BUILDFLAGS dpkg-buildflags)
set(ZUNA_HARDENED OFF)
if(ZUNA_HARDENING AND NOT ZUNA_SANITIZE AND ZUNA_DPKG_BUILDFLAGS)
  set(hardening_flags)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${ZUNA_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(status EQUAL 0)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      set(${kind} ${flags})
    else()
      set(${kind})
    endif()
  endforeach()
  foreach(f ${CPPFLAGS} ${CXXFLAGS})
    if(f MATCHES "^-D_FORTIFY_SOURCE")
      if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        add_compile_options(-U_FORTIFY_SOURCE ${f})
      endif()
    elseif(f MATCHES "^-(fstack-protector|fstack-clash-protection|fcf-protection|Wformat|Werror=format)")
      add_compile_options(${f})
    endif()
  endforeach()
  foreach(f ${LDFLAGS})
    if(f MATCHES "^-Wl,-z,")
      add_link_options(${f})
    endif()
  endforeach()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # Position-independent libraries may have their functions replaced at run
  # time (interposed) by the compiler's rules, which keeps it from inlining
  # one function of the program into another; none of Zuna's is ever replaced.
  add_compile_options(-fno-semantic-interposition)
  include(CheckPIESupported)
  check_pie_supported()
  set(ZUNA_HARDENED ON)
endif()
