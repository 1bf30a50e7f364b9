vorq_core_sources(update_index.cpp update_series.cpp scan_version.cpp)
vorq_shell_sources(install_info.cpp update_version.cpp)
