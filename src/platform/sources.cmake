vorq_shell_sources(file.cpp system.cpp registry_read.cpp)
