vorq_shell_sources(file.cpp system.cpp)
