vorq_core_sources(update_index.cpp update_series.cpp)
vorq_shell_sources(product_info.cpp install_info.cpp update_version.cpp)
