# zuna_library(NAME DIR [DEPS...]): a static library of every .cpp in the
# current folder that is not a test (*_test.cpp) or test support (*_testutil.cpp),
# minus the files named in ZUNA_EXCLUDE.
function(zuna_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|testutil)\\.cpp$")
  foreach(ex ${ZUNA_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# zuna_tests(NAME [DEPS...]): one GoogleTest program of every *_test.cpp and
# *_testutil.cpp in the current folder, with the test-support library and the
# tests' own main (its stdin never a terminal), registered with CTest.
function(zuna_tests name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*_testutil.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} zuna_testsupport zuna_testmain GTest::gmock)
  target_compile_definitions(${name} PRIVATE ZUNA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ZUNA_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
