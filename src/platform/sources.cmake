vorq_shell_sources(file.cpp system.cpp shell_folder.cpp)
