// The order in which the cursor moves the selection through a page's fields, skipping disabled ones.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "lcd/AScreenWidget.h"

class ASelectionOrder {
 public:
  ASelectionOrder() = default;
  virtual ~ASelectionOrder() = default;

  // Takes the widgets of the range (not owned); the initial widget is current, or the first one when
  // the initial widget is not in the range.
  template <typename Iterator>
  void Assign(Iterator first, Iterator last, const AScreenWidget* initial) {
    widgets_.assign(first, last);
    current_ = 0;
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
      if (widgets_[i] == initial) {
        current_ = i;
        break;
      }
    }
  }

  std::size_t GetCount() const { return widgets_.size(); }
  // Null when the order is empty.
  AScreenWidget* GetCurrent() const { return widgets_.empty() ? nullptr : widgets_[current_]; }

  // Moves |n| enabled widgets towards the end (n > 0) or the start (n < 0), without wrapping; at an
  // end it stays on the last enabled widget it reached. Returns the current widget.
  AScreenWidget* Step(int n);

 private:
  std::vector<AScreenWidget*> widgets_;
  std::size_t current_ = 0;
};
