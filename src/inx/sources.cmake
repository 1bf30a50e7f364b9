vorq_core_sources(inx_scramble.cpp)
