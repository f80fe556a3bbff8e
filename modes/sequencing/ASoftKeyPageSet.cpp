/*
 * Maps a page and key to the item shown: a fixed slot wins on every page, other keys index the
 * paged list, and the placeholder fills gaps. fixedCount_ tracks the filled fixed slots, so paging
 * divides only over the keys left over.
 */
#include "modes/sequencing/ASoftKeyPageSet.h"

ASoftKeyPageSet::ASoftKeyPageSet(const AProperty* placeholder) : placeholder_(placeholder) {}

void ASoftKeyPageSet::Clear() {
  paged_.clear();
  fixed_.fill(nullptr);
  fixedCount_ = 0;
}

void ASoftKeyPageSet::AddItem(const AProperty* item) { paged_.push_back(item); }

void ASoftKeyPageSet::SetFixedItem(int key, const AProperty* item) {
  if (key < 0 || key >= kKeyCount) return;
  // Counting down before the overwrite and up after it keeps fixedCount_ equal to the non-null
  // slots, even when one item replaces another.
  if (fixed_[key] != nullptr) --fixedCount_;
  fixed_[key] = item;
  if (item != nullptr) ++fixedCount_;
}

int ASoftKeyPageSet::GetPageCount() const {
  const int keys = PagedKeyCount();
  if (keys == 0) return 1;
  const int items = static_cast<int>(paged_.size());
  // Ceiling division: 5 items over 3 paged keys give (5 + 2) / 3 = 2 pages.
  return (items + keys - 1) / keys;
}

const AProperty* ASoftKeyPageSet::GetItem(int page, int key) const {
  if (key < 0 || key >= kKeyCount) return nullptr;
  if (fixed_[key] != nullptr) return fixed_[key];
  // The index counts with the key number itself, so a fixed slot below the last paged key
  // hides the paged item of its index on every page.
  const long index = static_cast<long>(PagedKeyCount()) * page + key;
  if (index >= 0 && index < static_cast<long>(paged_.size())) return paged_[static_cast<std::size_t>(index)];
  return placeholder_;
}

bool ASoftKeyPageSet::IsSelectableKey(int key, int page) const {
  const AProperty* item = GetItem(page, key);
  return item != nullptr && item->IsSelectable();
}

int ASoftKeyPageSet::FindSelectableForward(int key, int page) const {
  // A key already past the last comes back unchanged.
  if (key >= kKeyCount) return key;
  for (int n = key < 0 ? 0 : key; n < kKeyCount; ++n) {
    if (IsSelectableKey(n, page)) return n;
  }
  return kNoKey;
}

int ASoftKeyPageSet::FindSelectableBackward(int key, int page) const {
  if (key < 0) return kNoKey;
  for (int n = key >= kKeyCount ? kKeyCount - 1 : key; n >= 0; --n) {
    if (IsSelectableKey(n, page)) return n;
  }
  return kNoKey;
}
