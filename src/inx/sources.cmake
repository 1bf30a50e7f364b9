vorq_core_sources(inx_scramble.cpp inx_frame.cpp gn_format.cpp component_file_format.cpp)
