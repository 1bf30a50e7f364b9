vorq_core_sources(status.cpp text.cpp crc.cpp md5.cpp os_code_classify.cpp mrs_record.cpp
                  proven_digest.cpp md5_pipeline.cpp write_behind.cpp)
vorq_shell_sources(text_convert.cpp os_util.cpp diag_log.cpp file_md5.cpp os_code.cpp
                   settings_report.cpp mrs_file.cpp product_info.cpp consume.cpp)
