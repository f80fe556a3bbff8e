# MIDI input to the engine: a note's latency through the timer's poll into the sampler.
tamboro_add_benchmark(bench_midi_input ${CMAKE_CURRENT_SOURCE_DIR}/midi_input_bench.cpp
  LIBS tamboro_firmware tamboro_engine_audio tamboro_engine_sound)
