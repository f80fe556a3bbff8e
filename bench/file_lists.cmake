# The shared file lists: scanning packs of thousands of samples, stepping category groups, and
# the rescan when a pack arrives.
tamboro_add_benchmark(bench_file_lists ${CMAKE_CURRENT_SOURCE_DIR}/file_lists_bench.cpp
  LIBS tamboro_storage)
