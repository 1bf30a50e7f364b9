vorq_shell_sources(file.cpp system.cpp profile.cpp registry.cpp mutex.cpp crypto.cpp os_info.cpp)
vorq_shell_sources(shell_folder.cpp signature.cpp)
# The threads' lock and condition variable, which the core uses too: the
# system's in the Windows build, the standard ones in the native build.
if(VORQ_NATIVE)
  vorq_core_sources(sync_std.cpp)
else()
  vorq_core_sources(sync_win.cpp)
endif()
