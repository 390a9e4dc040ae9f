# cmake -DCOMPILER=... -DSOURCE=... -DMACRO=... -DEXPECT=compiles|fails -DMESSAGE=...
#       -DINCLUDES=dir|dir... -P CompileCheck.cmake
# Compiles SOURCE (syntax only, C++20, warnings as errors) with MACRO defined.  EXPECT "fails"
# passes only when the compiler refuses the source and prints MESSAGE (a literal text).
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
list(REMOVE_DUPLICATES include_dirs)
set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Werror -D${MACRO})
foreach(dir IN LISTS include_dirs)
  list(APPEND flags -I${dir})
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${COMPILER} ${flags} ${SOURCE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "compiles")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SOURCE} with ${MACRO} should compile:\n${output}")
  endif()
elseif(EXPECT STREQUAL "fails")
  if(rc EQUAL 0)
    message(FATAL_ERROR "${SOURCE} with ${MACRO} compiled, but must not")
  endif()
  string(FIND "${output}" "${MESSAGE}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE} with ${MACRO} failed, but without \"${MESSAGE}\":\n${output}")
  endif()
else()
  message(FATAL_ERROR "EXPECT is \"compiles\" or \"fails\", not \"${EXPECT}\"")
endif()
message(STATUS "${MACRO}: ${EXPECT} as expected")
