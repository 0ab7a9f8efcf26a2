# The test server on real workbooks, as a script of the tests' fixture:
#   cmake -DMODE=start|stop -DPREFIX=... -DWINE64=... -DWINEPATH=... -DHOST=<planogram_bridge_host>
#         -DSERVER=<test server exe> -P HostBridge.cmake
# start: (after WinePrefix.cmake's start) the host process, which answers
#        with the LibreOffice backend and writes its port and token to
#        <prefix>.host (mode 0600), then the test server's resident class on
#        real workbooks, which connects to it;
# stop:  ends the host process (the wine side ends with the prefix's server).
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml,winemenubuilder.exe=")
set(ENV{WINEPATH} "${WINEPATH}")

set(log "${PREFIX}.host.log")
set(connection "${PREFIX}.host")

if(MODE STREQUAL "stop")
  if(EXISTS "${connection}")
    file(STRINGS "${connection}" line LIMIT_COUNT 1)
    string(REGEX MATCH "[0-9]+$" pid "${line}")
    if(pid)
      execute_process(COMMAND kill ${pid} RESULT_VARIABLE ignored ERROR_QUIET)
    endif()
    file(REMOVE "${connection}")
  endif()
  return()
endif()

if(NOT EXISTS "${HOST}")
  message(FATAL_ERROR "${HOST} is missing: it is built by the native build (scripts/test-windows.sh builds it)")
endif()

# A host left from a run cut short goes first.
if(EXISTS "${connection}")
  file(STRINGS "${connection}" line LIMIT_COUNT 1)
  string(REGEX MATCH "[0-9]+$" pid "${line}")
  if(pid)
    execute_process(COMMAND kill ${pid} RESULT_VARIABLE ignored ERROR_QUIET)
  endif()
  file(REMOVE "${connection}")
endif()

# In the background, its output in the log, never in a pipe of ctest.
file(WRITE "${log}" "")
execute_process(
  COMMAND /bin/sh -c "\"$0\" --prefix \"$1\" --connection-file \"$2\" --idle-seconds 120 </dev/null >>\"$3\" 2>&1 &"
          ${HOST} ${PREFIX} ${connection} ${log}
  RESULT_VARIABLE result)
foreach(attempt RANGE 100)
  if(EXISTS "${connection}")
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
if(NOT EXISTS "${connection}")
  file(READ "${log}" output)
  message(FATAL_ERROR "the bridge host did not start:\n${output}")
endif()

set(ready "${PREFIX}.host-server-ready")
file(REMOVE "${ready}")
string(REPLACE "/" "\\" ready_windows "Z:${ready}")
string(REPLACE "/" "\\" connection_windows "Z:${connection}")
execute_process(
  COMMAND /bin/sh -c "\"$0\" \"$1\" /ResidentOnHost \"$2\" \"$3\" </dev/null >>\"$4\" 2>&1 &"
          ${WINE64} "${SERVER}" "${ready_windows}" "${connection_windows}" "${log}"
  RESULT_VARIABLE result)
foreach(attempt RANGE 300)
  if(EXISTS "${ready}")
    message(STATUS "the test server on real workbooks is running, its host listening")
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
file(READ "${log}" output)
message(FATAL_ERROR "the test server on real workbooks did not start:\n${output}")
