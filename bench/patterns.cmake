# The pattern document: playing 16 busy kit tracks through the transport, loading and saving big
# patterns, and reading the patterns of a song.
tamboro_add_benchmark(bench_patterns ${CMAKE_CURRENT_SOURCE_DIR}/patterns_bench.cpp
  LIBS tamboro_documents tamboro_engine_audio tamboro_engine_sound tamboro_storage)
