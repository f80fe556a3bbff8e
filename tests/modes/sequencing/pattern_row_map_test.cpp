// Pattern mode's page rows: which rows each screen has, in which order, and the field each highlights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lcd/screens/APatternScreen.h"
#include "modes/sequencing/APatternRowMap.h"

namespace {

// Records which field was asked to highlight.
class RecordingPatternScreen : public APatternScreen {
 public:
  // Holds one entry per Select*Field call, the field name plus "+" or "-". Every other override is
  // a no-op so only highlighting is seen.
  std::vector<std::string> calls;

  void Paint(ALcdCanvas&) override {}
  void SelectField(int) override {}
  void SetName(const std::string&) override {}
  void SetBankText(const std::string&) override {}
  void SetTempoText(const std::string&, bool) override {}
  void SetTrackInfo(const std::string&, const std::string&, bool, int, const AFilesystem&) override {}
  void SetKindText(int) override {}
  void SetPositionText(const std::string&, const std::string&) override {}
  void SetTotalsText(const std::string&, const std::string&) override {}
  void SelectNameField(bool on) override { Record("name", on); }
  void SelectTrackField(bool on) override { Record("track", on); }
  void SelectKitField(bool on) override { Record("kit", on); }
  void SelectTempoField(bool on) override { Record("tempo", on); }
  void SelectKindField(bool on) override { Record("kind", on); }

 private:
  void Record(const char* field, bool on) { calls.push_back(std::string(field) + (on ? "+" : "-")); }
};

// Copies the row of each of the map's first count entries, keeping map order.
std::vector<int> MapRows(PatternRows::AMap map) {
  std::vector<int> rows;
  for (int i = 0; i < map.count; ++i) rows.push_back(map.entries[i].row);
  return rows;
}

TEST(PatternRowMap, TheEditScreenHasFiveRowsAndTheAuditionScreenThePatternRowOnly) {
  // Order matters: the tempo row -3 comes last in the edit map, not between -4 and -2.
  EXPECT_EQ(MapRows(PatternRows::EditMap()), (std::vector<int>{-5, -4, -2, -1, -3}));
  EXPECT_EQ(MapRows(PatternRows::AuditionMap()), (std::vector<int>{-5}));
  // Find answers nullptr for any row its map lacks, including 0 and -6, which neither map has.
  for (int row : {-4, -3, -2, -1, 0, -6}) EXPECT_EQ(PatternRows::Find(PatternRows::AuditionMap(), row), nullptr) << row;
  EXPECT_EQ(PatternRows::Find(PatternRows::EditMap(), 0), nullptr);
  EXPECT_EQ(PatternRows::Find(PatternRows::EditMap(), -6), nullptr);
}

TEST(PatternRowMap, EachRowHighlightsItsOwnField) {
  const struct {
    int row;
    const char* field;
  } cases[] = {{-5, "name+"}, {-4, "track+"}, {-3, "tempo+"}, {-2, "kind+"}, {-1, "kit+"}};
  for (const auto& c : cases) {
    RecordingPatternScreen screen;
    const PatternRows::AEntry* entry = PatternRows::Find(PatternRows::EditMap(), c.row);
    ASSERT_NE(entry, nullptr) << c.row;
    (screen.*(entry->select))(true);
    EXPECT_EQ(screen.calls, (std::vector<std::string>{c.field})) << c.row;
  }
  RecordingPatternScreen screen;
  (screen.*(PatternRows::Find(PatternRows::AuditionMap(), -5)->select))(false);
  EXPECT_EQ(screen.calls, (std::vector<std::string>{"name-"}));
}

}  // namespace
