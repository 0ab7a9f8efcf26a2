# The Windows build of the program (cross-built here with mingw-w64, run
# under wine): where its Qt is, how its programs run at build and test time,
# and what ships beside planogram.exe.

# --- Qt for Windows ------------------------------------------------------------
# scripts/build-qt-windows.sh builds it once per machine into a cache outside
# the clone and prints its prefix; --print names it without building.
if(PLANOGRAM_WITH_GUI AND NOT PLANOGRAM_QT_WINDOWS)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-qt-windows.sh --print
                  OUTPUT_VARIABLE _qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _result)
  if(_result EQUAL 0 AND EXISTS "${_qt_prefix}/.complete")
    set(PLANOGRAM_QT_WINDOWS "${_qt_prefix}" CACHE PATH "Qt built for Windows (scripts/build-qt-windows.sh)")
  else()
    message(FATAL_ERROR "No Qt for Windows on this machine: run scripts/build-qt-windows.sh "
                        "(or configure with PLANOGRAM_WITH_GUI=OFF for the adapter alone)")
  endif()
endif()
if(PLANOGRAM_WITH_GUI)
  list(APPEND CMAKE_PREFIX_PATH "${PLANOGRAM_QT_WINDOWS}")
  list(APPEND CMAKE_FIND_ROOT_PATH "${PLANOGRAM_QT_WINDOWS}")
  # moc, rcc and uic come from the host's Qt of the same version.
  set(QT_HOST_PATH /usr)
  file(GLOB _host_info LIST_DIRECTORIES true /usr/lib/*/cmake/Qt6HostInfo)
  list(GET _host_info 0 _host_info)
  get_filename_component(QT_HOST_PATH_CMAKE_DIR "${_host_info}" DIRECTORY)
endif()

# --- the compiler's runtime DLLs -----------------------------------------------
set(PLANOGRAM_MINGW_RUNTIME)
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}")
    # libwinpthread sits in the target's lib folder, which the driver does not search for DLLs.
    find_file(_path_${_dll} ${_dll} PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(_path "${_path_${_dll}}")
  endif()
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "${_dll} of the cross compiler not found")
  endif()
  list(APPEND PLANOGRAM_MINGW_RUNTIME "${_path}")
endforeach()

# --- wine ------------------------------------------------------------------------
# Programs of the build (the tests, their discovery) run under wine, in a
# prefix of the build's own: never the user's ~/.wine. gtest_discover_tests
# ignores test environments, so the environment travels in the emulator.
# mscoree and mshtml stay off (no Mono or Gecko prompt), and so does the menu
# builder (it would write into the home directory). WINEPATH finds the
# runtime and Qt DLLs where they were built; the shipped folder carries its
# own copies (planogram_deploy below). Tests draw on the offscreen platform.
# Wine keeps QT_* variables of the host from its programs (they would
# confuse a Windows Qt) and passes WINEQT_* on as QT_*.
find_program(PLANOGRAM_WINE64 wine64 PATHS /usr/lib/wine)
find_program(PLANOGRAM_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine)
set(PLANOGRAM_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "The wine prefix of this build's tests")

function(planogram_windows_path out unix_path)
  string(REPLACE "/" "\\" _p "Z:${unix_path}")
  set(${out} "${_p}" PARENT_SCOPE)
endfunction()

# The DLLs that the build's programs load, gathered in one folder of the
# build (WINEPATH then names one folder; a list would need ";" inside the
# emulator's own list). Qt finds its plugins through QT_PLUGIN_PATH.
set(PLANOGRAM_DLL_DIR "${CMAKE_BINARY_DIR}/dlls")
# Qt's DLLs that the program ships with; the tests also load Qt6Test.
set(PLANOGRAM_QT_DLLS)
set(_dlls ${PLANOGRAM_MINGW_RUNTIME})
if(PLANOGRAM_WITH_GUI)
  foreach(_module Core Gui Widgets)
    list(APPEND PLANOGRAM_QT_DLLS ${PLANOGRAM_QT_WINDOWS}/bin/Qt6${_module}.dll)
  endforeach()
  list(APPEND _dlls ${PLANOGRAM_QT_DLLS} ${PLANOGRAM_QT_WINDOWS}/bin/Qt6Test.dll)
endif()
foreach(_dll IN LISTS _dlls)
  get_filename_component(_name "${_dll}" NAME)
  configure_file("${_dll}" "${PLANOGRAM_DLL_DIR}/${_name}" COPYONLY)
endforeach()
planogram_windows_path(PLANOGRAM_WINEPATH "${PLANOGRAM_DLL_DIR}")
set(_plugins)
if(PLANOGRAM_WITH_GUI)
  planogram_windows_path(_plugins "${PLANOGRAM_QT_WINDOWS}/plugins")
  set(_plugins WINEQT_PLUGIN_PATH=${_plugins})
endif()

set(PLANOGRAM_WINE_ENVIRONMENT
    WINEPREFIX=${PLANOGRAM_WINEPREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=
    WINEPATH=${PLANOGRAM_WINEPATH} ${_plugins} WINEQT_QPA_PLATFORM=offscreen)
if(PLANOGRAM_WINE64 AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${PLANOGRAM_WINE_ENVIRONMENT} ${PLANOGRAM_WINE64})
endif()

# --- what ships ------------------------------------------------------------------
# The publisher in planogram.exe's version information, the installer's and
# the list of installed programs («Издатель»). Whoever signs the build sets it
# to the name on the certificate, so that what Windows shows agrees.
set(PLANOGRAM_PUBLISHER "Планограмма" CACHE STRING "The publisher named in the program's version and by its installer")

# planogram_deploy(<target> <folder>): the program with the DLLs it needs,
# laid out as Qt's deployment tool lays them out: Qt's and the runtime's
# DLLs beside the program, plugins in folders of their kind. Makes the target
# <target>_deploy and sets <target>_DEPLOYED (in the caller's scope) to the
# stamp file that is newer than every deployed file.
function(planogram_deploy target folder)
  set(_dlls ${PLANOGRAM_MINGW_RUNTIME} ${PLANOGRAM_QT_DLLS})
  set(_platform ${PLANOGRAM_QT_WINDOWS}/plugins/platforms/qwindows.dll)
  set(_style ${PLANOGRAM_QT_WINDOWS}/plugins/styles/qwindowsvistastyle.dll)
  set(_stamp "${folder}.deployed")
  # Every shipped binary without its debug sections (the build's own copies,
  # which the tests load, keep them).
  set(_shipped ${folder}/$<TARGET_FILE_NAME:${target}> ${folder}/platforms/qwindows.dll
               ${folder}/styles/qwindowsvistastyle.dll)
  foreach(_dll IN LISTS _dlls)
    get_filename_component(_name "${_dll}" NAME)
    list(APPEND _shipped ${folder}/${_name})
  endforeach()
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/platforms ${folder}/styles
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${_dlls} ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${_platform} ${folder}/platforms
    COMMAND ${CMAKE_COMMAND} -E copy ${_style} ${folder}/styles
    COMMAND ${CMAKE_STRIP} --strip-unneeded ${_shipped}
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${target} ${_dlls} ${_platform} ${_style}
    COMMENT "Deploying ${target} with its DLLs into ${folder}"
    VERBATIM)
  add_custom_target(${target}_deploy ALL DEPENDS ${_stamp})
  set(${target}_DEPLOYED ${_stamp} PARENT_SCOPE)
endfunction()
