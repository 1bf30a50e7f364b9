vorq_shell_sources(engine_core.cpp)
