# Fails when a library of the program can name a header of a floor above its
# own, or the console's internals from above the console, or cannot name a
# header it should: the compiler is asked, through the library's include path
# alone, with __has_include.  INCLUDES (the library's include directories),
# SEES and BLIND (headers) are lists separated by '|'.
string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" sees "${SEES}")
string(REPLACE "|" ";" blind "${BLIND}")
set(probe "")
foreach(header ${sees})
  string(APPEND probe "#if !__has_include(\"${header}\")\n#error ${LIBRARY} cannot include ${header}\n#endif\n")
endforeach()
foreach(header ${blind})
  string(APPEND probe "#if __has_include(\"${header}\")\n#error ${LIBRARY} can include ${header}\n#endif\n")
endforeach()
# The probe lies in a folder of its own: a quoted name is looked for beside
# the including file first.
file(WRITE ${WORK}/${LIBRARY}/probe.cpp "${probe}")
set(flags)
foreach(dir ${includes})
  list(APPEND flags -I${dir})
endforeach()
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${WORK}/${LIBRARY}/probe.cpp
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "include path of ${LIBRARY}: ${includes}\n${out}")
endif()
