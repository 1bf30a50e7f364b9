vorq_core_sources(gn_merge_core.cpp apexcfc_merge_core.cpp sml_merge_core.cpp)
vorq_shell_sources(gn_merge.cpp apex_merge.cpp apexcfc_merge.cpp merge_update.cpp sml_merge.cpp)
