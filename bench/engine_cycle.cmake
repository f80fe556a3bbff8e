# The engine's whole processing cycle under a pattern-like load with the default effect chain.
tamboro_add_benchmark(bench_engine_cycle ${CMAKE_CURRENT_SOURCE_DIR}/engine_cycle_bench.cpp
  LIBS tamboro_engine_audio tamboro_engine_sound)
