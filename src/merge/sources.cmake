vorq_core_sources(gn_merge_core.cpp merge_update.cpp)
vorq_shell_sources(gn_merge.cpp)
