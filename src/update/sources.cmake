vorq_core_sources(definition_files.cpp update_config.cpp statistics_line.cpp program_trust.cpp)
vorq_shell_sources(exports.cpp signature_merge.cpp update_id_list.cpp engine_retire.cpp finalize.cpp
                   safeguards.cpp family_table.cpp folder_lock.cpp)
