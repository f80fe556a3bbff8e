# The autochop onset detector over a minute of audio, as a ratio to real time.
tamboro_add_benchmark(bench_onset_detector ${CMAKE_CURRENT_SOURCE_DIR}/onset_detector_bench.cpp
  LIBS tamboro_lcd)
