// Builds a function once per vector instruction set named, the processor's best chosen when the
// program loads: TAMBORO_CLONES("default", "avx2") before its definition.
//
// Only with GCC on x86-64, and not under ThreadSanitizer: the loader calls the clones' chooser
// while it relocates the program, before the sanitizer's runtime is up, and the instrumented
// chooser crashes every test there. Elsewhere the function is built once, for the baseline.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TAMBORO_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define TAMBORO_CLONES(...)
#endif
