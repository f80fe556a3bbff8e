# The panel's file tree on a large pack: listing it and re-reading it while the GUI thread runs.
find_package(X11 QUIET)
tamboro_add_benchmark(bench_file_tree ${CMAKE_CURRENT_SOURCE_DIR}/file_tree_bench.cpp LIBS tamboro_panel)
