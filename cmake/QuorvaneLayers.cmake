# The layers, checked at build time and as tests: every quoted include must
# follow an arrow of cmake/layers.txt (see check_layers.cmake). Every library
# and module waits for the check, so an upward include fails the build.

file(GLOB_RECURSE quorvane_layer_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/*.cpp ${PROJECT_SOURCE_DIR}/*.c ${PROJECT_SOURCE_DIR}/*.h ${PROJECT_SOURCE_DIR}/*.def)
list(FILTER quorvane_layer_sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/(build[^/]*|\\.[^/]*)/")
set(quorvane_layers_stamp ${PROJECT_BINARY_DIR}/layers.stamp)
add_custom_command(OUTPUT ${quorvane_layers_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${quorvane_layers_stamp}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  DEPENDS ${quorvane_layer_sources} ${PROJECT_SOURCE_DIR}/cmake/layers.txt ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking the includes against the layers"
  VERBATIM)
add_custom_target(quorvane_layers ALL DEPENDS ${quorvane_layers_stamp})

if(QUORVANE_BUILD_TESTS)
  add_test(NAME layers.check
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
  add_test(NAME layers.check_fails_on_upward_include
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/layers-check-test
                   -P ${PROJECT_SOURCE_DIR}/cmake/test_check_layers.cmake)
  add_test(NAME layers.roots_hide_upper_folders
           COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -DROOTS=${PROJECT_BINARY_DIR}/include-roots -DWORK_DIR=${PROJECT_BINARY_DIR}/roots-test
                   -P ${PROJECT_SOURCE_DIR}/cmake/test_include_roots.cmake)
endif()
