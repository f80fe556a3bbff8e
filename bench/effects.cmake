# The default effect chain run block by block as the audio thread runs it.
tamboro_add_benchmark(bench_effects ${CMAKE_CURRENT_SOURCE_DIR}/effects_bench.cpp
  LIBS tamboro_engine_audio tamboro_engine_sound)
