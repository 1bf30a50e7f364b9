# Test programs of the win64 configuration run under Wine, in a private prefix
# inside the build folder that every configure creates afresh.
find_program(VORQ_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VORQ_WINE NAMES wine64 wine)
find_program(VORQ_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VORQ_WINESERVER NAMES wineserver wineserver64)
if(NOT VORQ_WINE OR NOT VORQ_WINESERVER)
  message(FATAL_ERROR "wine64 not found; run scripts/bootstrap.sh")
endif()

set(VORQ_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(_env WINEPREFIX=${VORQ_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${VORQ_WINESERVER} -k
                OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE "${VORQ_WINEPREFIX}")
message(STATUS "Creating Wine prefix ${VORQ_WINEPREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${VORQ_WINE} wineboot -i
                RESULT_VARIABLE _boot OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${VORQ_WINESERVER} -w
                OUTPUT_QUIET ERROR_QUIET)
if(NOT _boot EQUAL 0)
  message(FATAL_ERROR "wineboot failed (${_boot})")
endif()

configure_file(cmake/wine-run.sh.in "${CMAKE_BINARY_DIR}/wine-run.sh" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run.sh")
