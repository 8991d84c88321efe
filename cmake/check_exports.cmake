cmake_policy(VERSION 3.25)
# Compares a shared library's defined dynamic symbols with the lists of
# symbols it must export. Fails on a missing export and on a leaked one.
# Usage: cmake -DLIBRARY=<lib> -DEXPORTS_DIR=<dir> [-DNM=nm] -P check_exports.cmake
if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

# Symbols the linker defines in every shared object.
set(linker_symbols _init _fini _edata _end __bss_start)

string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(actual "")
foreach(line IN LISTS nm_lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    set(sym "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "@.*$" "" sym "${sym}")
    if(NOT sym IN_LIST linker_symbols)
      list(APPEND actual "${sym}")
    endif()
  endif()
endforeach()

file(GLOB export_files "${EXPORTS_DIR}/*.txt")
set(expected "")
foreach(f IN LISTS export_files)
  file(STRINGS "${f}" lines)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line AND NOT line MATCHES "^#")
      list(APPEND expected "${line}")
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES actual)
list(REMOVE_DUPLICATES expected)
# Either list may be empty: a library that exports nothing yet must export
# nothing at all.
set(missing ${expected})
if(actual)
  list(REMOVE_ITEM missing ${actual})
endif()
set(leaked ${actual})
if(expected)
  list(REMOVE_ITEM leaked ${expected})
endif()
list(LENGTH expected n_expected)

if(missing OR leaked)
  list(JOIN missing "\n  " missing_text)
  list(JOIN leaked "\n  " leaked_text)
  message(FATAL_ERROR "${LIBRARY}: export mismatch\nmissing:\n  ${missing_text}\nleaked:\n  ${leaked_text}")
endif()
message(STATUS "${LIBRARY}: ${n_expected} exports, nothing leaked")
