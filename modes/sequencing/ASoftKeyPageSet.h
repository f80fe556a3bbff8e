// The pages of soft-key functions of one screen: which item each of the four keys shows on a page.
//
// Design note. The set neither owns its items nor pages by itself: items are the mode's static
// page properties, and the mode controller keeps its current page number and asks the set for
// the items of keys 0..3. A key may hold a fixed item shown on every page; the remaining keys
// share the paged items in the order they were added. The only question asked of an item is
// AProperty::IsSelectable.
#pragma once

#include <array>
#include <vector>

#include "core/AProperty.h"

class ASoftKeyPageSet {
 public:
  static constexpr int kKeyCount = 4;
  // What the search operations return when no key fits.
  static constexpr int kNoKey = 4;

  // The placeholder is shown on keys that have nothing to show on a page; it may be null.
  explicit ASoftKeyPageSet(const AProperty* placeholder);

  void Clear();
  void AddItem(const AProperty* item);
  template <class Iterator>
  void AddItems(Iterator begin, Iterator end) {
    for (; begin != end; ++begin) AddItem(*begin);
  }
  // Shows the item on that key on every page (null empties the slot); keys outside 0..3 are ignored.
  void SetFixedItem(int key, const AProperty* item);

  int GetPageCount() const;
  // Null for a key outside 0..3.
  const AProperty* GetItem(int page, int key) const;
  // The first key at or after `key` whose item is selectable on that page, or kNoKey.
  int FindSelectableForward(int key, int page) const;
  // The last key at or before `key` whose item is selectable on that page, or kNoKey.
  int FindSelectableBackward(int key, int page) const;

 private:
  int PagedKeyCount() const { return kKeyCount - fixedCount_; }
  bool IsSelectableKey(int key, int page) const;

  const AProperty* placeholder_;
  std::vector<const AProperty*> paged_;
  std::array<const AProperty*, kKeyCount> fixed_{};
  int fixedCount_ = 0;
};
