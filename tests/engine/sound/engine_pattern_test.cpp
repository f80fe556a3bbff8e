// Facts about engine patterns and pattern lists: lookup, removal and who deletes what.
#include <gtest/gtest.h>

#include <vector>

#include "engine/sound/Pattern.h"

namespace {

using SoundCore::Note;
using SoundCore::NotePtr;
using SoundCore::Pattern;
using SoundCore::PatternList;

// A pattern that counts its own deletion.
class CountedPattern : public Pattern {
 public:
  // deletions_ points to a counter owned by the test, which must outlive the pattern.
  CountedPattern(const char* name, int* deletions) : Pattern(name, Pattern::kDefaultSize), deletions_(deletions) {}
  // Each destruction adds one to the shared counter, so a test can see whether a PatternList
  // deleted its entries.
  ~CountedPattern() override { ++*deletions_; }

 private:
  int* deletions_;
};

NotePtr MakeNote(float velocity) {
  // The shared pointer frees the note through ADeleteNote.
  NotePtr note(new Note, SoundCore::ADeleteNote{});
  note->set_velocity(velocity);
  return note;
}

TEST(EnginePattern, ListGetAnswersOnlyInsideTheList) {
  int deletions = 0;
  {
    PatternList list;
    auto* a = new CountedPattern("a", &deletions);
    auto* b = new CountedPattern("b", &deletions);
    list.add(a);
    list.add(b);
    EXPECT_EQ(list.get_size(), 2);
    EXPECT_EQ(list.get(0), a);
    EXPECT_EQ(list.get(1), b);
    // get checks the index against the size: -1 and 2, one past the last of two entries, both give
    // nullptr.
    EXPECT_EQ(list.get(-1), nullptr);
    EXPECT_EQ(list.get(2), nullptr);
  }
  // Destroying the list deleted both patterns it held.
  EXPECT_EQ(deletions, 2);
}

TEST(EnginePattern, APatternListedTwiceIsDeletedOnce) {
  int deletions = 0;
  {
    PatternList list;
    auto* a = new CountedPattern("a", &deletions);
    list.add(a);
    list.add(new CountedPattern("b", &deletions));
    // The same pointer is listed a second time, yet the list must delete it once only: 2 deletions
    // for 2 distinct patterns.
    list.add(a);
  }
  EXPECT_EQ(deletions, 2);  // ASan reports a second delete of "a" as a double free
}

TEST(EnginePattern, DelRemovesTheFirstEntryOnlyAndDeletesNothing) {
  int deletions = 0;
  // Stack objects that the list must never delete.
  CountedPattern a("a", &deletions);
  CountedPattern b("b", &deletions);
  CountedPattern stranger("c", &deletions);
  {
    PatternList list;
    list.add(&a);
    list.add(&b);
    list.add(&a);
    // Removing a pattern that is not listed returns nullptr and leaves all 3 entries.
    EXPECT_EQ(list.del(&stranger), nullptr);
    EXPECT_EQ(list.get_size(), 3);

    // Only the first entry for a goes; the rest keep their order, b then a.
    EXPECT_EQ(list.del(&a), &a);
    ASSERT_EQ(list.get_size(), 2);
    EXPECT_EQ(list.get(0), &b);
    EXPECT_EQ(list.get(1), &a);
    EXPECT_EQ(list.del(&a), &a);
    EXPECT_EQ(list.del(&a), nullptr);
    EXPECT_EQ(list.get_size(), 1);

    // Patterns owned elsewhere: the list is emptied before it goes.
    list.clear();
    EXPECT_EQ(list.get_size(), 0);
    EXPECT_EQ(list.del(&b), nullptr);
  }
  // del hands the pointer back without deleting it, and clear drops entries the same way, so none
  // of the three was destroyed.
  EXPECT_EQ(deletions, 0);
}

TEST(EnginePattern, NotesAreFoundByTheirExactTick) {
  Pattern pattern("p", 96);
  const NotePtr first = MakeNote(0.1f);
  const NotePtr second = MakeNote(0.2f);
  const NotePtr third = MakeNote(0.3f);
  // The two notes at tick 0 must come back in the order they were added, even though third was
  // added between them at another tick.
  pattern.notes.emplace(0, first);
  pattern.notes.emplace(12, third);
  pattern.notes.emplace(0, second);

  auto notesAt = [&](int tick) {
    std::vector<NotePtr> found;
    auto [begin, end] = pattern.notesAt(tick);
    for (auto it = begin; it != end; ++it) found.push_back(it->second);
    return found;
  };
  EXPECT_EQ(notesAt(0), (std::vector<NotePtr>{first, second}));
  EXPECT_EQ(notesAt(12), (std::vector<NotePtr>{third}));
  // Ticks between notes or after the last one give an empty range: only an exact tick matches.
  EXPECT_TRUE(notesAt(6).empty());
  EXPECT_TRUE(notesAt(13).empty());
}

TEST(EnginePattern, APatternReleasesItsNotes) {
  const NotePtr note = MakeNote(1.0f);
  {
    Pattern pattern("p", 48);
    pattern.notes.emplace(3, note);
    // The pattern holds a second reference to the note, which goes when the pattern is destroyed.
    EXPECT_EQ(note.use_count(), 2);
  }
  EXPECT_EQ(note.use_count(), 1);
}

}  // namespace
