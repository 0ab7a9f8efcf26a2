# The wine prefix of the cross-built tests, as a script:
#   cmake -DMODE=create|start|stop -DPREFIX=... -DWINE64=... -DWINESERVER=...
#         -DWINEPATH=<the build's DLL folder> [-DSERVER=<test server exe>]
#         [-DSTAMP=<file>] -P WinePrefix.cmake
# create: a new prefix, once (wineboot --init, then wait for its server);
# start:  create, then a persistent wineserver, the test COM server
#         registered in the prefix (also as "Excel.Application") and running there (see
#         server/TestServerMain.cpp for why); the test programs then start
#         in a fraction of a second;
# stop:   ends that wineserver and every wine process of the prefix.
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml,winemenubuilder.exe=")
set(ENV{WINEPATH} "${WINEPATH}")

# Output goes to a file, never to a pipe of ctest or ninja: a wine process
# that stays in the background would hold the pipe open.
set(log "${PREFIX}.log")
macro(run)
  execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null OUTPUT_FILE "${log}" ERROR_FILE "${log}"
                  RESULT_VARIABLE result)
endmacro()

if(MODE STREQUAL "stop")
  run(${WINESERVER} -k)
  return()
endif()

if(NOT EXISTS "${PREFIX}/system.reg")
  message(STATUS "Creating the wine prefix ${PREFIX}")
  file(REMOVE_RECURSE "${PREFIX}")
  run(${WINE64} wineboot --init)
  if(result)
    file(READ "${log}" output)
    message(FATAL_ERROR "wineboot --init failed (${result}):\n${output}")
  endif()
  # wineboot returns before the prefix is written out; starting the
  # persistent server before that hung.
  run(${WINESERVER} -w)
endif()

if(MODE STREQUAL "create")
  if(STAMP)
    file(TOUCH "${STAMP}")
  endif()
  return()
endif()

run(${WINESERVER} -p60)
run(${WINE64} "${SERVER}" /RegServer)
if(result)
  file(READ "${log}" output)
  message(FATAL_ERROR "registering ${SERVER} failed (${result}):\n${output}")
endif()
# In this prefix only, the test server is also "Excel.Application", so the
# whole program's Connect reaches it.
run(${WINE64} "${SERVER}" /RegServerAsExcel)
if(result)
  file(READ "${log}" output)
  message(FATAL_ERROR "registering ${SERVER} as Excel.Application failed (${result}):\n${output}")
endif()

# In the background, its output in the log: sh starts it and returns.
set(ready "${PREFIX}.server-ready")
file(REMOVE "${ready}")
string(REPLACE "/" "\\" ready_windows "Z:${ready}")
execute_process(
  COMMAND /bin/sh -c "\"$0\" \"$1\" /Resident \"$2\" </dev/null >>\"$3\" 2>&1 &"
          ${WINE64} "${SERVER}" "${ready_windows}" "${log}"
  RESULT_VARIABLE result)
foreach(attempt RANGE 300)
  if(EXISTS "${ready}")
    message(STATUS "wine prefix ${PREFIX} ready, test server registered and running")
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
file(READ "${log}" output)
message(FATAL_ERROR "the test server did not start:\n${output}")
