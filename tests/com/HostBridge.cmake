# The test server on real workbooks, as a script of the tests' fixtures:
#   cmake -DMODE=start|stop|shop|compare -DPREFIX=... -DWINE64=... -DWINEPATH=...
#         -DNATIVE=<the native build> -DSOURCE=<the source tree> -DSERVER=<test server exe>
#         -P HostBridge.cmake
# start:   (after WinePrefix.cmake's start) the host process, which answers
#          with the LibreOffice backend and writes its port and token to
#          <prefix>.host (mode 0600), then the test server's resident class on
#          real workbooks, which connects to it;
# stop:    ends the host process (the wine side ends with the prefix's server);
# shop:    the sample shop, made afresh with Russian dates (scripts/sample-shop.sh),
#          in <prefix>.shop/linux, and the Linux program's four operations run
#          on it, their results in <prefix>.shop/linux-out; a copy of the shop
#          as a Windows user's in the prefix's C:\users\Public\Documents\Планограмма;
# compare: the results that the Windows program left beside it compared with
#          the Linux program's, cell by cell.
cmake_policy(VERSION 3.25)
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml,winemenubuilder.exe=")
set(ENV{WINEPATH} "${WINEPATH}")

set(log "${PREFIX}.host.log")
set(connection "${PREFIX}.host")
set(HOST "${NATIVE}/tests/bridge/planogram_bridge_host")
set(documents "${PREFIX}/drive_c/users/Public/Documents")
set(shop "${PREFIX}.shop")
set(results planogram-2-kept.xlsx planogram-3-filled.xlsx report-stock.xlsx report-range.xlsx)

function(run_or_fail what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
  message(STATUS "${what}: ${output}")
endfunction()

if(MODE STREQUAL "shop")
  file(REMOVE_RECURSE "${shop}")
  file(MAKE_DIRECTORY "${shop}/linux-out")
  # The dates of the names as Russian regional settings write them; the
  # offices themselves need a locale this machine has, for Cyrillic names.
  run_or_fail("scripts/sample-shop.sh"
    ${CMAKE_COMMAND} -E env LC_ALL=ru_RU.UTF-8 BUILD_DIR=${NATIVE} ${SOURCE}/scripts/sample-shop.sh "${shop}/linux")
  run_or_fail("copying the shop for Windows"
    /usr/bin/python3 ${SOURCE}/tests/com/host_shop.py windows "${shop}/linux" "${documents}/Планограмма"
    "C:\\users\\Public\\Documents\\Планограмма")
  run_or_fail("the Linux program's run"
    ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
    ${NATIVE}/tests/examples/sample_shop_pictures run "${shop}/linux" "${shop}/linux-out")
  return()
endif()

if(MODE STREQUAL "compare")
  execute_process(
    COMMAND /usr/bin/python3 ${SOURCE}/tests/com/host_shop.py compare "${shop}/linux-out"
            "${documents}/Планограмма-результаты" ${results}
    RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR "the Windows program's results differ from the Linux program's")
  endif()
  return()
endif()

# Ends the host that the connection file names: by its process id, and only
# while that process is still a bridge host (an id is reused once it is gone).
function(end_host)
  if(EXISTS "${connection}")
    file(STRINGS "${connection}" line LIMIT_COUNT 1)
    string(REGEX MATCH "[0-9]+$" pid "${line}")
    if(pid AND EXISTS "/proc/${pid}/cmdline")
      file(READ "/proc/${pid}/cmdline" command_line)
      if(command_line MATCHES "planogram_bridge_host")
        execute_process(COMMAND kill ${pid} RESULT_VARIABLE ignored ERROR_QUIET)
      endif()
    endif()
    file(REMOVE "${connection}")
  endif()
endfunction()

if(MODE STREQUAL "stop")
  end_host()
  return()
endif()

if(NOT EXISTS "${HOST}")
  message(FATAL_ERROR "${HOST} is missing: it is built by the native build (scripts/test-windows.sh builds it)")
endif()

# A host left from a run cut short goes first.
end_host()

# In the background, its output in the log, never in a pipe of ctest. The
# tests that use it may come late in a run on two cores, minutes after the
# last request, so it waits for the stop step; the idle bound only ends a
# host whose run was cut short (the next start ends one too).
file(WRITE "${log}" "")
execute_process(
  COMMAND /bin/sh -c "\"$0\" --prefix \"$1\" --connection-file \"$2\" --idle-seconds 1800 </dev/null >>\"$3\" 2>&1 &"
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
