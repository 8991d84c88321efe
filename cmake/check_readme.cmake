# The README shows each file of FILES (a comma-separated list) whole, in a
# ```c block, so that the code a reader copies is the code the tests build.
#   cmake -DREADME=README.md -DFILES=a.c,b.c -P check_readme.cmake
file(READ "${README}" readme)
string(REPLACE "," ";" files "${FILES}")
set(stale "")
foreach(path IN LISTS files)
  file(READ "${path}" code)
  string(FIND "${readme}" "```c\n${code}```\n" at)
  if(at EQUAL -1)
    list(APPEND stale "${path}")
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "README.md does not show these files as they are (paste each whole into its ```c block): ${stale}")
endif()
