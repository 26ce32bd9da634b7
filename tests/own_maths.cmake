# Fails when a program calls the host C library's transcendental maths
# functions: their bits differ between C library versions and instruction
# sets, so a run's pictures would depend on the machine.  The program's own
# are in console/include/ee/libm.h.
foreach(program ${PROGRAMS})
  execute_process(COMMAND nm -u ${program} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot list the symbols of ${program}")
  endif()
  string(REGEX MATCHALL "[ \t]U (sin|cos|tan|asin|acos|atan|atan2|hypot|exp|exp2|expm1|log|log2|log10|log1p|pow|sinh|cosh|tanh|cbrt|erf)f?(@[^\n]*)?\n"
         found "${symbols}")
  if(found)
    string(REPLACE "\n" "" found "${found}")
    message(FATAL_ERROR "${program} calls the host's maths: ${found}")
  endif()
endforeach()
