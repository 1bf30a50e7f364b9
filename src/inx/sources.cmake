vorq_core_sources(inx_scramble.cpp inx_frame.cpp inx_sum_behind.cpp gn_format.cpp component_file_format.cpp
                  apex_format.cpp apxx_format.cpp apexcfc_format.cpp sml_format.cpp smlx_format.cpp)
vorq_shell_sources(inx_file.cpp gn_index.cpp component_file.cpp apex_index.cpp apxx_index.cpp
                   apexcfc_index.cpp sml_index.cpp smlx_index.cpp inx_write_ahead.cpp)
