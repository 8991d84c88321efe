# A page's option table of a program (README.md or a docs page, -DREADME)
# lists exactly the options its
# --help prints, in the same order (the README may name their arguments in
# its own words). The table
# sits between the lines "<!-- options of NAME -->" and "<!-- end of options -->";
# its first column holds each option in backticks, e.g. `--in <filein>` or
# `-t, --threads N`.
#   cmake -DPROGRAM=path -DNAME=qv-demo -DREADME=README.md -P check_option_table.cmake
execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help exits with ${status}")
endif()

# Option lines of the help: an optional short letter, the long name and its
# argument, at the start of a line; the help's other lines are indented
# text. The exit statuses that end the help are no options.
set(help_options "")
string(REPLACE "\n" ";" lines "${out}\n${err}")
set(in_statuses OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^Exit status:")
    set(in_statuses ON)
  endif()
  if(NOT in_statuses AND line MATCHES "^ +(-[A-Za-z],? +)?(--[A-Za-z0-9_-]+)( |$)")
    list(APPEND help_options "${CMAKE_MATCH_2}")
  endif()
endforeach()

file(READ "${README}" readme)
string(FIND "${readme}" "<!-- options of ${NAME} -->" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "${README} has no line <!-- options of ${NAME} -->")
endif()
string(SUBSTRING "${readme}" ${begin} -1 table)
string(FIND "${table}" "<!-- end of options -->" end)
string(SUBSTRING "${table}" 0 ${end} table)
set(readme_options "")
string(REPLACE "\n" ";" rows "${table}")
foreach(row IN LISTS rows)
  if(row MATCHES "^\\| `(-[A-Za-z], )?(--[A-Za-z0-9_-]+)")
    list(APPEND readme_options "${CMAKE_MATCH_2}")
  endif()
endforeach()

if(NOT help_options STREQUAL readme_options)
  string(REPLACE ";" "\n  " h "${help_options}")
  string(REPLACE ";" "\n  " r "${readme_options}")
  message(FATAL_ERROR "${README}: the option table of ${NAME} differs from its --help.\n--help:\n  ${h}\npage:\n  ${r}")
endif()
list(LENGTH help_options n)
message("${n} options of ${NAME} match ${README}")
