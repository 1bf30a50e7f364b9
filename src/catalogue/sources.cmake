vorq_core_sources(update_index.cpp update_series.cpp)
