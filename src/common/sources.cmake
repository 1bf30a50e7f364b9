vorq_core_sources(status.cpp text.cpp crc.cpp)
vorq_shell_sources(text_convert.cpp os_util.cpp infra_pending.cpp)
