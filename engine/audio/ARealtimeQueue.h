// A first-in, first-out queue whose storage is reserved once, for the queues of the audio thread.
//
// A std::deque gives a block of its storage back to the heap whenever taking from the front
// empties it and asks the heap for a new one as adding at the back fills one: on the audio
// thread that is a heap call every few dozen items. This queue keeps its items in one vector
// and a read position instead: taking from the front moves the position, an emptied queue
// starts again at the beginning, and a full vector first closes the gap the taken items left.
// So while it never holds more items than were reserved (the engine reserves the capacity of
// the pool its items come from), nothing here calls the heap. The items in the queue are a
// contiguous run that can be sorted in place. Not locked: the engine lock guards its users.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace SoundCore {

template <typename T>
class ARealtimeQueue {
 public:
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  // Room for this many items at once; call before the audio thread uses the queue.
  void reserve(std::size_t items) { items_.reserve(items); }

  bool empty() const { return head_ == items_.size(); }
  std::size_t size() const { return items_.size() - head_; }

  T& front() { return items_[head_]; }
  const T& front() const { return items_[head_]; }
  T& operator[](std::size_t index) { return items_[head_ + index]; }
  const T& operator[](std::size_t index) const { return items_[head_ + index]; }

  void push_back(T item) {
    if (head_ > 0 && items_.size() == items_.capacity()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    items_.push_back(std::move(item));
  }

  // Drops the front item (its value is released now, as a deque would destroy it).
  void pop_front() {
    items_[head_] = T();
    if (++head_ == items_.size()) clear();
  }

  // Empties the queue and keeps its storage.
  void clear() {
    items_.clear();
    head_ = 0;
  }

  iterator begin() { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
  const_iterator end() const { return items_.end(); }

 private:
  std::vector<T> items_;
  std::size_t head_ = 0;  // index of the front item
};

}  // namespace SoundCore
