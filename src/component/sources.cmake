vorq_core_sources(binary_patch_core.cpp component_list_format.cpp package_format.cpp)
vorq_shell_sources(engine_core.cpp binary_patch.cpp merge_strategy.cpp component_list.cpp
                   signature_check.cpp package.cpp)
