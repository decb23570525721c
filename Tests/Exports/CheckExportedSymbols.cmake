# Lists the dynamic symbols a shared library defines and fails on any that is
# not part of the public API: every exported name must lie in one of the
# public namespaces (VL, Qel, Basalt, Tessel, Ferro), outside VL::Detail,
# anonymous namespaces and nested Impl classes.
#
#   cmake -DNM=<nm> -DLIBRARY=<file.so> [-DEXPECT_REJECTED=<name,...>] -P CheckExportedSymbols.cmake
#
# With EXPECT_REJECTED the check runs on a fixture instead: it passes when
# exactly those names (demangled, without parameters) are rejected.

foreach(variable NM LIBRARY)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

execute_process(COMMAND "${NM}" -D --defined-only -C "${LIBRARY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(count 0)
set(rejected "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; absolute symbols (version nodes) are not code.
  if(NOT line MATCHES "^[0-9a-fA-F]* ([A-Za-z]) (.*)$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(type STREQUAL "A")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  string(REGEX REPLACE "^(typeinfo name for|typeinfo for|vtable for|VTT for|construction vtable for|non-virtual thunk to|virtual thunk to|guard variable for) " "" subject "${name}")
  set(public TRUE)
  if(NOT subject MATCHES "^(VL|Qel|Basalt|Tessel|Ferro)::")
    set(public FALSE)
  elseif(subject MATCHES "(^|[^A-Za-z0-9_])Detail::" OR subject MATCHES "\\(anonymous namespace\\)"
         OR subject MATCHES "::[A-Za-z0-9_]+::Impl::")
    set(public FALSE)
  endif()
  if(NOT public)
    string(REGEX REPLACE "\\(.*$" "" short "${name}")
    list(APPEND rejected "${short}")
  endif()
endforeach()
list(REMOVE_DUPLICATES rejected)
list(SORT rejected)

if(count EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports no symbols at all: not a library, or nm could not read it")
endif()

if(DEFINED EXPECT_REJECTED)
  string(REPLACE "," ";" expected "${EXPECT_REJECTED}")
  list(SORT expected)
  if(NOT rejected STREQUAL expected)
    message(FATAL_ERROR "rejected [${rejected}], expected [${expected}]")
  endif()
  message(STATUS "fixture: rejected exactly [${rejected}]")
  return()
endif()

if(rejected)
  string(REPLACE ";" "\n  " shown "${rejected}")
  message(FATAL_ERROR "${LIBRARY} exports names outside the public API:\n  ${shown}")
endif()
message(STATUS "${LIBRARY}: ${count} exported symbols, all in the public API")
