# The sampler rendering N voices block by block as the audio thread does.
tamboro_add_benchmark(bench_sampler ${CMAKE_CURRENT_SOURCE_DIR}/sampler_bench.cpp
  LIBS tamboro_engine_sound tamboro_engine_audio)
