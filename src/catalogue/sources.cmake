vorq_shell_sources(product_info.cpp install_info.cpp)
