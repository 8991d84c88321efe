# Shared build rules: warnings, sanitizers, libraries with an export check
# and their installation, test executables.

include(GNUInstallDirs)
# Installed programs find the libraries beside their own folder, wherever the
# tree is installed; libraries find each other in their folder.
if(NOT DEFINED CMAKE_INSTALL_RPATH)
  file(RELATIVE_PATH QUORVANE_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${QUORVANE_BIN_TO_LIB}")
endif()

set(QUORVANE_WARNINGS -Wall -Wextra -Wshadow -Wno-unused-parameter)
# GCC 12 warns falsely about std::string concatenation in optimised builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUORVANE_WARNINGS -Wno-restrict)
endif()

# The CI's Release and clang builds hold the libraries and programs to no
# warning at all; tests, benchmarks and fuzzers keep theirs as warnings.
option(QUORVANE_WERROR "Treat warnings as errors in the libraries and programs" OFF)
set(QUORVANE_LIBRARY_WARNINGS ${QUORVANE_WARNINGS})
if(QUORVANE_WERROR)
  list(APPEND QUORVANE_LIBRARY_WARNINGS -Werror)
endif()

# Each test executable precompiles testing/test_pch.h once.
option(QUORVANE_TEST_PCH "Precompile the common headers of each test executable" ON)
# The sanitizer CI builds (clang) precompile the standard headers of
# common/std_pch.h once per library target: they are about half of what a
# library file costs to compile. Off by default, so that a plain build
# still compiles each file from its own includes.
option(QUORVANE_LIBRARY_PCH "Precompile the standard headers of each library target" OFF)
# A test process starts in 0.1-0.2 s under the sanitizers, more than most
# quick tests take: with batches, the quick tests of one suite share a
# process (each still in its own temporary directory).
option(QUORVANE_TEST_BATCHES "Run the quick tests of each GoogleTest suite in one process" OFF)

# quorvane_library_pch(<target>): the library target's C++ files start from
# the precompiled standard headers, except those compiled with options of
# their own (set as source properties in the folder), which the header was
# not built with.
function(quorvane_library_pch target)
  if(QUORVANE_LIBRARY_PCH)
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/common/std_pch.h>")
    cmake_language(EVAL CODE "cmake_language(DEFER CALL quorvane_library_pch_exceptions [[${target}]])")
  endif()
endfunction()

function(quorvane_library_pch_exceptions target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    if(options)
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# The sanitizer CI builds the libraries with -O1, where sanitized code runs
# about twice as fast, and the test and benchmark files, which are many and
# spend their time in the libraries, with -O0, which compiles them fastest.
set(QUORVANE_TEST_OPTIMISATION "" CACHE STRING
    "Optimisation flag for test and benchmark files (e.g. -O0), after the build type's")

# The LeakSanitizer options of a test that runs programs: each program
# reads its own from QUORVANE_LSAN_OPTIONS_DIR/<the name it is run by> when
# a library it loads needs some (programs/demo/CMakeLists.txt writes Open
# CASCADE's), the others none. Full stacks for every malloc
# (fast_unwind_on_malloc=0) made the other programs several times slower.
set(QUORVANE_LSAN_OPTIONS_DIR ${PROJECT_BINARY_DIR}/lsan-options)
set(QUORVANE_PROGRAM_LSAN_OPTIONS "LSAN_OPTIONS=print_suppressions=0:include_if_exists=${QUORVANE_LSAN_OPTIONS_DIR}/%b")

# QUORVANE_SANITIZER_LINK_FLAGS: what anything linking the libraries needs
# too (their code calls the sanitizer runtime); the installed package hands
# it on to its users.
set(QUORVANE_SANITIZER_LINK_FLAGS "")
if(QUORVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  set(QUORVANE_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
  # clang links the C++ half of the UBSan runtime (type and function checks
  # in the libraries' code), and the C++ library it needs, only into C++
  # programs unless asked.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND QUORVANE_SANITIZER_LINK_FLAGS -fsanitize-link-c++-runtime -lstdc++)
  endif()
elseif(QUORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  set(QUORVANE_SANITIZER_LINK_FLAGS -fsanitize=thread)
elseif(NOT QUORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUORVANE_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(QUORVANE_SANITIZER_LINK_FLAGS)
  add_link_options(${QUORVANE_SANITIZER_LINK_FLAGS})
endif()

# Reject undefined symbols in shared libraries, so a library always names
# everything it needs (sanitizer runtimes resolve late, so skip it then).
if(QUORVANE_SANITIZE STREQUAL "")
  set(QUORVANE_NO_UNDEFINED -Wl,--no-undefined)
else()
  set(QUORVANE_NO_UNDEFINED "")
endif()

# Every test carries a cost label: `slow` where it is declared so, `quick`
# otherwise (ctest -L quick is the CI's first stage). A plain add_test gets
# its label when its folder ends; each folder that declares tests calls
# quorvane_label_folder_tests (the functions below do).
function(quorvane_label_folder_tests)
  get_property(deferred DIRECTORY PROPERTY QUORVANE_LABELS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY QUORVANE_LABELS_DEFERRED ON)
    cmake_language(DEFER CALL quorvane_label_unlabelled_tests)
  endif()
endfunction()

function(quorvane_label_unlabelled_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      set_tests_properties(${test} PROPERTIES LABELS quick)
    endif()
  endforeach()
endfunction()

# quorvane_export_map(<target> <name> <exports dir>)
# Links the shared library with a version script made of its export lists,
# so nothing else leaves it: -fvisibility=hidden alone lets out the
# instantiations of standard templates (the standard headers ask for
# default visibility), which clang emits out of line.
function(quorvane_export_map target name dir)
  file(GLOB export_files CONFIGURE_DEPENDS "${dir}/*.txt")
  list(SORT export_files)
  set(map "{\n  global:\n")
  foreach(f IN LISTS export_files)
    file(STRINGS "${f}" lines)
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(line AND NOT line MATCHES "^#")
        string(APPEND map "    ${line};\n")
      endif()
    endforeach()
  endforeach()
  string(APPEND map "  local: *;\n};\n")
  set(map_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  file(CONFIGURE OUTPUT ${map_file} CONTENT "${map}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${export_files})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map_file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map_file})
endfunction()

# quorvane_pkgconfig(<name> <description> <requires> <libs.private>)
# Writes <name>.pc for the installed tree. Its prefix is found from the
# file's own place (${pcfiledir}), so the tree may be installed under any
# prefix (cmake --install --prefix, DESTDIR) or moved.
function(quorvane_pkgconfig name description requires private)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(prefix "${CMAKE_INSTALL_PREFIX}")
    set(libdir "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(prefix "\${pcfiledir}/${up}")
    set(libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(includedir "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  list(JOIN requires " " requires)
  list(JOIN private " " private)
  list(JOIN QUORVANE_SANITIZER_LINK_FLAGS " " sanitizer)
  set(pc "prefix=${prefix}\nlibdir=${libdir}\nincludedir=${includedir}\n\n")
  string(APPEND pc "Name: ${name}\nDescription: ${description}\nVersion: ${PROJECT_VERSION}\n")
  if(requires)
    string(APPEND pc "Requires: ${requires}\n")
  endif()
  string(APPEND pc "Cflags: -I\${includedir}\n")
  # A sanitized build's libraries call the sanitizer runtime: what links
  # them must link it too.
  string(STRIP "-L\${libdir} -l${name} ${sanitizer}" libs)
  string(APPEND pc "Libs: ${libs}\n")
  if(private)
    string(APPEND pc "Libs.private: ${private}\n")
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc CONTENT "${pc}" @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# quorvane_link_library(<target>)
# The link interface of a library of quorvane_add_library: its users link
# our other shared libraries; the internal interface and object modules
# serve the build only. Writes its pkg-config file from the same list.
function(quorvane_link_library target)
  get_target_property(link_list ${target} QUORVANE_LINKS)
  get_target_property(description ${target} QUORVANE_DESCRIPTION)
  get_target_property(output_name ${target} OUTPUT_NAME)
  set(links "")
  set(pc_requires "")
  set(pc_private "")
  foreach(link IN LISTS link_list)
    if(TARGET ${link})
      get_target_property(type ${link} TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        list(APPEND links ${link})
        get_target_property(name ${link} OUTPUT_NAME)
        list(APPEND pc_requires ${name})
      else()
        list(APPEND links $<BUILD_INTERFACE:${link}>)
      endif()
    else()
      list(APPEND links ${link})
      list(APPEND pc_private -l${link})
    endif()
  endforeach()
  target_link_libraries(${target} PUBLIC ${links})
  if(QUORVANE_SANITIZER_LINK_FLAGS)
    target_link_options(${target} INTERFACE $<INSTALL_INTERFACE:${QUORVANE_SANITIZER_LINK_FLAGS}>)
  endif()
  quorvane_pkgconfig(${output_name} "${description}" "${pc_requires}" "${pc_private}")
endfunction()

# quorvane_add_library(<target> OUTPUT_NAME <name> SOURCES ... EXPORTS_DIR <dir>
#                      [LINKS ...] [OBJECTS ...] [HEADERS ...] [DESCRIPTION <text>])
# Builds the sources once as <target>_objects, and from them a shared library
# whose public headers live in <current dir>/include (HEADERS: those of this
# library, by default every header there). White-box tests link
# <target>_objects directly, since everything but the API is hidden in the
# shared library. Registers a test that compares the library's dynamic
# symbols with the lists in EXPORTS_DIR (*.txt, one symbol a line, '#'
# comments). OBJECTS are internal modules compiled into the library.
# The library installs with its headers, as Quorvane::<name without its
# "qv-"/"quorvane_" prefix> (the core as Quorvane::core) in the CMake
# package and as <name>.pc for pkg-config; the same Quorvane:: name is an
# alias inside the build.
function(quorvane_add_library target)
  quorvane_label_folder_tests()
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;EXPORTS_DIR;DESCRIPTION" "SOURCES;LINKS;OBJECTS;HEADERS" ${ARGN})
  set(objects ${target}_objects)
  add_library(${objects} OBJECT ${ARG_SOURCES})
  add_dependencies(${objects} quorvane_layers)
  quorvane_library_pch(${objects})
  target_include_directories(${objects} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_compile_options(${objects} PRIVATE ${QUORVANE_LIBRARY_WARNINGS})
  target_link_libraries(${objects} PUBLIC ${ARG_LINKS} ${ARG_OBJECTS})

  add_library(${target} SHARED $<TARGET_OBJECTS:${objects}>)
  foreach(obj IN LISTS ARG_OBJECTS)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${obj}>)
  endforeach()
  string(REGEX REPLACE "^(qv-|quorvane_)" "" export_name ${ARG_OUTPUT_NAME})
  if(export_name STREQUAL "quorvane")
    set(export_name core)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME} LINKER_LANGUAGE CXX
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME ${export_name}
    INSTALL_RPATH "$ORIGIN")
  add_library(Quorvane::${export_name} ALIAS ${target})
  if(ARG_HEADERS)
    list(TRANSFORM ARG_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/include/)
  else()
    file(GLOB_RECURSE ARG_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
  endif()
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/include
                 FILES ${ARG_HEADERS})
  target_link_options(${target} PRIVATE ${QUORVANE_NO_UNDEFINED})
  install(TARGETS ${target} EXPORT QuorvaneTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "Quorvane ${export_name} library")
  endif()
  # Libraries link others defined after them (the stubs' surface optimiser
  # links the core): the link interface is sorted once every target exists.
  set_target_properties(${target} PROPERTIES QUORVANE_LINKS "${ARG_LINKS}" QUORVANE_DESCRIPTION "${ARG_DESCRIPTION}")
  # (A deferred call reads its arguments when it runs: the name goes in now.)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL quorvane_link_library [[${target}]])")
  if(ARG_EXPORTS_DIR)
    quorvane_export_map(${target} ${ARG_OUTPUT_NAME} ${ARG_EXPORTS_DIR})
  endif()
  if(QUORVANE_BUILD_TESTS AND ARG_EXPORTS_DIR)
    add_test(NAME exports.${ARG_OUTPUT_NAME}
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}>
                     -DEXPORTS_DIR=${ARG_EXPORTS_DIR} -DNM=${CMAKE_NM}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
  endif()
endfunction()

# quorvane_add_object_module(<target> SOURCES ... [LINKS ...])
# An internal module compiled into each library that needs it, never
# exported: one source, one copy per library. Its headers are included by
# their path from the source root.
# quorvane_mpi_tmpdir(<var> <name>)
# "TMPDIR=<a folder of its own>" for a test that runs mpirun: OpenMPI keeps
# its session folders under TMPDIR, and two runs sharing /tmp race when one
# removes the shared parent the other is creating its folder in.
function(quorvane_mpi_tmpdir var name)
  set(dir ${CMAKE_BINARY_DIR}/mpi-tmp/${name})
  file(MAKE_DIRECTORY ${dir})
  set(${var} "TMPDIR=${dir}" PARENT_SCOPE)
endfunction()

function(quorvane_add_object_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${target} OBJECT ${ARG_SOURCES})
  add_dependencies(${target} quorvane_layers)
  quorvane_library_pch(${target})
  target_compile_options(${target} PRIVATE ${QUORVANE_LIBRARY_WARNINGS})
  if(ARG_LINKS)
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  endif()
  # The shared modules and the demo's see only their lines of the layer table.
  file(RELATIVE_PATH unit ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(unit MATCHES "^(common/.*|programs/demo)$")
    quorvane_include_roots(${target} ${unit})
  endif()
endfunction()

# quorvane_include_roots(<target> <folder>...)
# Compiles <target>, whose sources are those of the folders named (lines of
# cmake/layers.txt), against those folders and the ones their lines allow,
# and no others: a tree of links under the build folder stands in for the
# source root, so an include the table refuses is not found and the build
# stops there, before the layer check. Public headers ("quorvane/x.h")
# still come from the include/ folders of the libraries the target links.
function(quorvane_include_roots target)
  set(folders)
  foreach(unit IN LISTS ARGN)
    quorvane_layer_line(allowed ${unit})
    list(APPEND folders ${allowed})
  endforeach()
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  quorvane_link_tree(${root} ${folders})
  # In place of its folder's root (quorvane_folder_roots); the target's own
  # include/ folder stays.
  get_target_property(dirs ${target} INCLUDE_DIRECTORIES)
  get_property(folder_root DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY QUORVANE_FOLDER_ROOT)
  if(folder_root)
    list(REMOVE_ITEM dirs ${folder_root})
  endif()
  set_property(TARGET ${target} PROPERTY INCLUDE_DIRECTORIES ${root} ${dirs})
endfunction()

# quorvane_layer_line(<var> <unit>): <unit> and the folders its line of
# cmake/layers.txt allows (a trailing "*" taken as the folder itself).
function(quorvane_layer_line var unit)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/layers.txt rule REGEX "^${unit}:")
  if(NOT rule)
    message(FATAL_ERROR "quorvane_layer_line: cmake/layers.txt has no line for ${unit}")
  endif()
  string(REGEX REPLACE "^[^:]*:" "" allowed "${rule}")
  separate_arguments(allowed UNIX_COMMAND "${allowed}")
  set(folders ${unit} ${allowed})
  list(TRANSFORM folders REPLACE "/?\\*$" "")
  set(${var} ${folders} PARENT_SCOPE)
endfunction()

# quorvane_link_tree(<root> <folder>...): <root> made a tree of links to the
# source folders named. Public headers and the stubs' come from the include/
# folders of what a target links, so those are left out.
function(quorvane_link_tree root)
  set(folders ${ARGN})
  list(REMOVE_DUPLICATES folders)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS folders)
    if(folder STREQUAL "stubs" OR folder MATCHES "(^|/)include$")
      continue()
    endif()
    # Under a folder already linked whole (never a link inside the sources).
    set(above ${folder})
    set(inside FALSE)
    while(above MATCHES "/")
      get_filename_component(above ${above} DIRECTORY)
      if(above IN_LIST folders)
        set(inside TRUE)
      endif()
    endwhile()
    if(inside)
      continue()
    endif()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
endfunction()

# quorvane_folder_roots(<top folder>)
# The include root of every target of a top folder of the tree and the
# folders under it, set before the folder is added: links to that folder,
# to the libraries below it in the layer table's order and to testing/, and
# no others, so that a test, benchmark, fuzzer or tool reaching a library
# above its own is not found. The libraries' objects narrow it further to
# their lines of the table (quorvane_include_roots); the test support keeps
# to its own line. The tests at the top (tests/) may include any folder:
# theirs is the source root.
function(quorvane_folder_roots top)
  if(top STREQUAL "tests")
    set(root ${PROJECT_SOURCE_DIR})
  else()
    file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/layers.txt order REGEX "^order:")
    string(REGEX REPLACE "^order:" "" order "${order}")
    separate_arguments(order UNIX_COMMAND "${order}")
    if(top STREQUAL "testing")
      quorvane_layer_line(folders testing)
    elseif(top IN_LIST order)
      set(folders testing)
      foreach(library IN LISTS order)
        list(APPEND folders ${library})
        if(library STREQUAL top)
          break()
        endif()
      endforeach()
    else()
      message(FATAL_ERROR "quorvane_folder_roots: ${top} is not in the order of cmake/layers.txt")
    endif()
    set(root ${PROJECT_BINARY_DIR}/include-roots/folder-${top})
    quorvane_link_tree(${root} ${folders})
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY INCLUDE_DIRECTORIES ${root})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY QUORVANE_FOLDER_ROOT ${root})
endfunction()

# quorvane_add_tests(<target> SOURCES ... [LINKS ...] [NO_ALLOC_HOOK]
#                    [ENVIRONMENT <NAME=value>] [THREADED <files>] [SLOW <patterns>])
# A GoogleTest executable; each test runs in its own process (with
# QUORVANE_TEST_BATCHES, the quick tests of a suite share one) and in its own
# temporary directory. Unless NO_ALLOC_HOOK is given, the executable
# interposes the allocation wrappers so tests can fail the Nth allocation.
# ENVIRONMENT sets one variable for every test of the executable.
# THREADED names the test files whose tests run code on several threads: a
# ThreadSanitizer build compiles the executable from these and the support
# sources (every source not named *_test.cpp) only, and does not build an
# executable that names none.
# SLOW lists GoogleTest filter patterns (Suite.Name, '*' allowed) of the
# tests that take long even on small inputs: they carry the ctest label
# `slow`, every other test `quick`.
function(quorvane_add_tests target)
  quorvane_label_folder_tests()
  cmake_parse_arguments(ARG "NO_ALLOC_HOOK" "ENVIRONMENT" "SOURCES;LINKS;THREADED;SLOW" ${ARGN})
  set(sources ${ARG_SOURCES})
  set(built ON)
  if(QUORVANE_SANITIZE STREQUAL "thread")
    list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
    list(APPEND sources ${ARG_THREADED})
    if(NOT ARG_THREADED)
      # Kept as a target (the folders set its properties) but never built.
      set(built OFF)
      set(sources ${ARG_SOURCES})
    endif()
  endif()
  if(built)
    add_executable(${target} ${sources})
  else()
    add_executable(${target} EXCLUDE_FROM_ALL ${sources})
  endif()
  target_compile_options(${target} PRIVATE ${QUORVANE_WARNINGS} ${QUORVANE_TEST_OPTIMISATION})
  target_link_libraries(${target} PRIVATE quorvane_testing ${ARG_LINKS} GTest::gtest)
  target_compile_definitions(${target} PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The executable starts once per test: linked position-dependent, its
  # millions of relocations are resolved by the linker instead of at each
  # start (a third of a start's time under the sanitizers).
  target_link_options(${target} PRIVATE -no-pie)
  if(QUORVANE_TEST_PCH)
    # Every test file parses the test framework and much of the standard
    # library: once per executable instead.
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/testing/test_pch.h>")
  endif()
  if(NOT ARG_NO_ALLOC_HOOK)
    target_link_libraries(${target} PRIVATE quorvane_alloc_hook)
    # The hook's definitions must win over libquorvane_stubs at load time.
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  # ThreadSanitizer runs the threaded whole-mesh tests 5 to 15 times slower.
  set(limit 300)
  if(QUORVANE_SANITIZE STREQUAL "thread")
    set(limit 900)
  endif()
  set(environment "")
  if(ARG_ENVIRONMENT)
    set(environment ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(NOT built)
    return()
  endif()
  set(quick_filter "*")
  if(ARG_SLOW)
    list(JOIN ARG_SLOW ":" slow)
    set(quick_filter "-${slow}")
    math(EXPR slow_limit "3 * ${limit}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${slow}" TEST_LIST ${target}_slow
                         PROPERTIES TIMEOUT ${slow_limit} LABELS slow ${environment})
  endif()
  if(QUORVANE_TEST_BATCHES)
    quorvane_add_test_batches(${target} "${quick_filter}" ${limit} quick "${ARG_ENVIRONMENT}")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${quick_filter}" TEST_LIST ${target}_quick
                         PROPERTIES TIMEOUT ${limit} LABELS quick ${environment})
  endif()
endfunction()

# The tests of <target> that <filter> keeps, one ctest test per suite, listed
# after each build (cmake/gtest_batches.cmake).
function(quorvane_add_test_batches target filter limit label environment)
  set(batches ${CMAKE_CURRENT_BINARY_DIR}/${target}_${label}_batches.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${label}_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DFILTER=${filter} -DOUT=${batches}
            -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} -DLIMIT=${limit} -DLABEL=${label} -DENVIRONMENT=${environment}
            -P ${PROJECT_SOURCE_DIR}/cmake/gtest_batches.cmake
    BYPRODUCTS ${batches}
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS [==[${batches}]==])\n  include([==[${batches}]==])\nelse()\n"
       "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# quorvane_add_benchmark(<target> SOURCES ... [LINKS ...])
# A Google Benchmark executable, built only with QUORVANE_BUILD_BENCHMARKS.
function(quorvane_add_benchmark target)
  if(NOT QUORVANE_BUILD_BENCHMARKS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QUORVANE_WARNINGS} ${QUORVANE_TEST_OPTIMISATION})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Fuzzing: every target gets the coverage instrumentation libFuzzer needs.
if(QUORVANE_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUORVANE_BUILD_FUZZERS needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# quorvane_add_fuzzer(<target> SOURCES ... [LINKS ...])
# A libFuzzer harness, built only with QUORVANE_BUILD_FUZZERS.
function(quorvane_add_fuzzer target)
  if(NOT QUORVANE_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QUORVANE_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endfunction()
