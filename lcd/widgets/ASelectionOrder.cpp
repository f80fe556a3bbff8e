// Stepping the selection through a page's fields.
#include "lcd/widgets/ASelectionOrder.h"

#include <cstdlib>

AScreenWidget* ASelectionOrder::Step(int n) {
  if (widgets_.empty() || n == 0) return GetCurrent();
  const bool forward = n > 0;
  const std::size_t end = forward ? widgets_.size() - 1 : 0;
  // Taken in long long so n = INT_MIN does not overflow.
  long long remaining = std::llabs(static_cast<long long>(n));
  const std::size_t start = current_;
  std::size_t position = current_;
  bool reachedEnabled = false;
  std::size_t lastEnabled = start;
  // Each step moves one position and counts only enabled widgets. E.g. A, B, C with C disabled, at
  // A, Step(5) reaches B, then C at the end, so current becomes B.
  while (remaining > 0 && position != end) {
    position = forward ? position + 1 : position - 1;
    if (widgets_[position]->IsEnabled()) {
      --remaining;
      lastEnabled = position;
      reachedEnabled = true;
    }
  }
  if (position == end)
    current_ = reachedEnabled ? lastEnabled : start;
  else
    current_ = position;
  return GetCurrent();
}
