# An offline export of a minute of the pattern-like load through the disk writer.
tamboro_add_benchmark(bench_export ${CMAKE_CURRENT_SOURCE_DIR}/export_bench.cpp
  LIBS tamboro_engine_audio tamboro_engine_sound)
