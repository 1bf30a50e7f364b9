vorq_shell_sources(file.cpp system.cpp)
vorq_shell_sources(shell_folder.cpp)
