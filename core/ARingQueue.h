// A first-in first-out queue in one reserved ring of slots: pushing and popping never allocate
// while the queue stays within its room; a full ring doubles.
//
// The firmware event queue is one: the 1 ms timer thread posts MIDI events to it, and a queue
// that allocated a block every few events would call the heap there. Not thread-safe: its owner
// locks.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

template <class T>
class ARingQueue {
 public:
  explicit ARingQueue(std::size_t reserved) : slots_(reserved > 0 ? reserved : 1) {}

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return slots_.size(); }

  void push_back(const T& value) {
    if (size_ == slots_.size()) Grow();
    slots_[(head_ + size_) % slots_.size()] = value;
    ++size_;
  }
  T& front() { return slots_[head_]; }
  const T& front() const { return slots_[head_]; }
  void pop_front() {
    head_ = (head_ + 1) % slots_.size();
    --size_;
  }
  // Hands every element over to the function, oldest first, and leaves the queue empty.
  template <class F>
  void drain(F&& f) {
    while (!empty()) {
      T value = std::move(front());
      pop_front();
      f(value);
    }
  }

 private:
  void Grow() {
    std::vector<T> bigger(slots_.size() * 2);
    for (std::size_t i = 0; i < size_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    slots_.swap(bigger);
    head_ = 0;
  }

  std::vector<T> slots_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};
