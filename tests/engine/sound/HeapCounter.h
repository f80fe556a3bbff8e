// Counts the heap allocations of a test program on each thread, to show what the audio path
// does not allocate. Include it in exactly one file of a test program: it replaces the global
// operator new and operator delete.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace HeapCounter {

// Allocations made by operator new on this thread so far.
inline thread_local long allocations = 0;

}  // namespace HeapCounter

// Kept out of line: the compiler would otherwise pair the inlined malloc and free itself.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++HeapCounter::allocations;
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
