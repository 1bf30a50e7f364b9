# Every folder under src/ lists its files in a sources.cmake: platform-free core
# files (no Windows header, also built natively under the sanitizers) with
# vorq_core_sources, the shell over the Win32 API with vorq_shell_sources.
set_property(GLOBAL PROPERTY VORQ_CORE_SOURCES "")
set_property(GLOBAL PROPERTY VORQ_SHELL_SOURCES "")
function(vorq_core_sources)
  foreach(f IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY VORQ_CORE_SOURCES "${CMAKE_CURRENT_LIST_DIR}/${f}")
  endforeach()
endfunction()
function(vorq_shell_sources)
  foreach(f IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY VORQ_SHELL_SOURCES "${CMAKE_CURRENT_LIST_DIR}/${f}")
  endforeach()
endfunction()
