vorq_shell_sources(file.cpp system.cpp profile.cpp registry.cpp mutex.cpp crypto.cpp os_info.cpp)
vorq_shell_sources(shell_folder.cpp signature.cpp)
