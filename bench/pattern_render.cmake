# The whole engine rendering a drum pattern offline through the fake driver, per voice-frame.
tamboro_add_benchmark(bench_pattern_render ${CMAKE_CURRENT_SOURCE_DIR}/pattern_render_bench.cpp
  LIBS tamboro_engine_audio tamboro_engine_sound)
