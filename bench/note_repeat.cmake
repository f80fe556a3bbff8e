# Note repeat on the real 1 ms timer: the spread of the intervals between repeated notes.
tamboro_add_benchmark(bench_note_repeat ${CMAKE_CURRENT_SOURCE_DIR}/note_repeat_bench.cpp
  LIBS tamboro_modes_sequencing)
