// Which item each soft key shows on a page, and the search for a selectable key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modes/sequencing/ASoftKeyPageSet.h"

namespace {

class Item : public AProperty {
 public:
  Item(const std::string& name, bool selectable) : AProperty(name, 0, 1, 0), selectable_(selectable) {}
  bool IsSelectable() const override { return selectable_; }

 private:
  bool selectable_;
};

// Items named "i0", "i1", ... ; the letters of `selectable` ('s' or '-') say which can be selected.
struct Fixture {
  explicit Fixture(const std::string& selectable, bool withPlaceholder = true)
      : placeholder("empty", false), set(withPlaceholder ? &placeholder : nullptr) {
    for (std::size_t i = 0; i < selectable.size(); ++i)
      items.push_back(std::make_unique<Item>("i" + std::to_string(i), selectable[i] == 's'));
    for (const auto& item : items) set.AddItem(item.get());
  }
  std::string Name(int page, int key) const {
    const AProperty* item = set.GetItem(page, key);
    return item == nullptr ? "null" : item->GetName();
  }
  Item placeholder;
  std::vector<std::unique_ptr<Item>> items;
  ASoftKeyPageSet set;
};

TEST(SoftKeyPageSet, PagesAndItemsOfEachKey) {
  struct Case {
    int itemCount;
    int fixedKey;  // -1: none
    int pages;
    int page, key;
    const char* shown;
  };
  const Case cases[] = {
      {8, -1, 2, 1, 2, "i6"},      // the seventh item
      {8, -1, 2, 2, 0, "empty"},   // beyond the last page: the placeholder
      {8, -1, 2, 0, 4, "null"},    // no fifth key
      {8, -1, 2, 0, -1, "null"},
      {5, -1, 2, 1, 0, "i4"},
      {5, -1, 2, 1, 1, "empty"},
      {5, -1, 2, 1, 3, "empty"},
      {0, -1, 0, 0, 0, "empty"},   // no paged items: no pages
      {4, -1, 1, 0, 3, "i3"},
      {7, 3, 3, 0, 2, "i2"},       // keys 0..2 of page p show items 3p..3p+2
      {7, 3, 3, 1, 0, "i3"},
      {7, 3, 3, 2, 0, "i6"},
      {7, 3, 3, 2, 1, "empty"},
      {7, 3, 3, 0, 3, "fixed"},    // the fixed item on every page
      {7, 3, 3, 2, 3, "fixed"},
      {0, 3, 0, 0, 3, "fixed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.itemCount << " items, fixed key " << c.fixedKey << ", page " << c.page
                                    << " key " << c.key);
    Fixture f(std::string(static_cast<std::size_t>(c.itemCount), 's'));
    Item fixed("fixed", true);
    if (c.fixedKey >= 0) f.set.SetFixedItem(c.fixedKey, &fixed);
    EXPECT_EQ(f.set.GetPageCount(), c.pages);
    EXPECT_EQ(f.Name(c.page, c.key), c.shown);
  }
}

TEST(SoftKeyPageSet, FourFixedItemsMakeOnePageAndClearEmptiesEverything) {
  Fixture f("ss");
  Item fixed[4] = {{"f0", true}, {"f1", true}, {"f2", true}, {"f3", true}};
  for (int key = 0; key < 4; ++key) f.set.SetFixedItem(key, &fixed[key]);
  EXPECT_EQ(f.set.GetPageCount(), 1);
  EXPECT_EQ(f.Name(5, 2), "f2");
  f.set.Clear();
  EXPECT_EQ(f.set.GetPageCount(), 0);
  EXPECT_EQ(f.Name(0, 2), "empty");
  const std::vector<const AProperty*> range = {f.items[0].get(), f.items[1].get()};
  f.set.AddItems(range.begin(), range.end());
  EXPECT_EQ(f.set.GetPageCount(), 1);
  EXPECT_EQ(f.Name(0, 1), "i1");
}

TEST(SoftKeyPageSet, FindsTheNearestSelectableKey) {
  struct Case {
    const char* selectable;  // per paged item
    bool placeholder;
    bool forward;
    int key, page;
    int found;
  };
  const Case cases[] = {
      {"s--s", true, true, 1, 0, 3},    // keys 1 and 2 unselectable, key 3 selectable
      {"s---", true, true, 1, 0, 4},    // none at or after key 1
      {"s---", true, true, 0, 0, 0},
      {"ssss", true, true, 4, 0, 4},    // a key of 4 or more is returned unchanged
      {"ssss", true, true, 7, 0, 7},
      {"ssss", true, false, -1, 0, 4},  // backward from a negative key
      {"s--s", true, false, 2, 0, 0},
      {"-s--", true, false, 3, 0, 1},
      {"----", true, false, 3, 0, 4},
      {"sssss", true, true, 1, 1, 4},   // page 1: keys 1..3 show the unselectable placeholder
      {"sssss", false, true, 1, 1, 4},  // without a placeholder those keys are skipped
      {"sssss", false, false, 3, 1, 0},
      {"ssssss-s", true, true, 2, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selectable << (c.forward ? " forward" : " backward") << " from key "
                                    << c.key << " page " << c.page);
    Fixture f(c.selectable, c.placeholder);
    const int found = c.forward ? f.set.FindSelectableForward(c.key, c.page) : f.set.FindSelectableBackward(c.key, c.page);
    EXPECT_EQ(found, c.found);
  }
}

}  // namespace
