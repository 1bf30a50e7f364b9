vorq_core_sources(binary_patch_core.cpp)
vorq_shell_sources(binary_patch.cpp)
vorq_shell_sources(engine_core.cpp)
