vorq_core_sources(update_index.cpp update_series.cpp)
vorq_shell_sources(update_version.cpp)
