// The sampler's per-block time budget: it reads the clock far less often than once per note,
// yet drops notes from the same note on as reading it before every note would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/sound/AVoiceBudget.h"

using SoundCore::AVoiceBudget;

namespace {

// A clock the test moves: each rendered note adds its cost.
double gNowMs = 0.0;
double FakeClock() { return gNowMs; }

struct Outcome {
  int firstDropped = -1;  // -1: none
  int reads = 0;
  double costPerNote = 0.0;  // what the budget measured
};

// Renders `notes` notes of the given costs after `before` ms of other work in the block; the
// budget starts from a cost per note known from earlier blocks (0: none).
Outcome Render(double before, double shareMs, int notes, const std::function<double(int)>& cost,
               bool mayDrop = true, double knownCost = 0.0) {
  gNowMs = 1000.0;
  const double start = gNowMs;
  gNowMs += before;
  AVoiceBudget budget(start, shareMs, mayDrop, knownCost, &FakeClock);
  Outcome run;
  for (int j = 0; j < notes; ++j) {
    if (budget.Spent()) {
      if (run.firstDropped < 0) run.firstDropped = j;
      continue;
    }
    EXPECT_LT(run.firstDropped, 0) << "note " << j << " rendered after a drop";
    gNowMs += cost(j);
  }
  run.costPerNote = budget.CostPerNote(true);
  run.reads = budget.GetReads();
  return run;
}

// The note from which reading the clock before every note drops.
int ExactFirstDrop(double before, double shareMs, int notes, const std::function<double(int)>& cost) {
  double elapsed = before;
  for (int j = 0; j < notes; ++j) {
    if (elapsed >= shareMs) return j;
    elapsed += cost(j);
  }
  return -1;
}

}  // namespace

TEST(VoiceBudget, DropsFromTheSameNoteAsReadingTheClockBeforeEveryNote) {
  std::uint32_t seed = 7;
  std::vector<double> jitter(2000);
  for (double& j : jitter) {
    seed = seed * 1664525u + 1013904223u;
    j = 0.5 + 1.5 * static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);  // 0.5 .. 2
  }
  struct Case {
    const char* name;
    double before, share;
    std::function<double(int)> cost;
  };
  const Case cases[] = {
      {"steady notes", 0.2, 2.75, [](int) { return 0.01; }},
      {"notes getting dearer", 0.1, 2.75, [](int j) { return 0.002 * std::pow(1.01, j); }},
      {"notes that vary fourfold", 0.3, 1.3,
       [&](int j) { return 0.004 * jitter[static_cast<std::size_t>(j)]; }},
      {"cheap notes, then dear ones", 0.0, 2.0005, [](int j) { return j < 50 ? 0.001 : 0.003; }},
      {"the block spent before the first note", 3.0, 2.75, [](int) { return 0.01; }},
      {"spent exactly at the start", 2.75, 2.75, [](int) { return 0.01; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int exact = ExactFirstDrop(c.before, c.share, 2000, c.cost);
    ASSERT_GE(exact, 0) << "the case must run out of time";
    // Whether the cost of a note is known from earlier blocks (right, or four times too low)
    // or measured in the block itself.
    for (double known : {0.0, c.cost(0), c.cost(0) / 4.0}) {
      SCOPED_TRACE(testing::Message() << "cost known from earlier blocks: " << known);
      const Outcome run = Render(c.before, c.share, 2000, c.cost, true, known);
      EXPECT_EQ(run.firstDropped, exact);
      EXPECT_LE(run.reads, exact + 1);
    }
  }
}

TEST(VoiceBudget, MeasuresWhatANoteCostsForTheNextBlocks) {
  // A block that reads the clock once (plenty of time) measures when asked at its end.
  const Outcome once = Render(
      0.1, 2.75, 21, [](int) { return 0.002; }, true, 0.001);
  EXPECT_EQ(once.reads, 2);
  EXPECT_NEAR(once.costPerNote, 0.002, 1e-9);
  // Without a figure to start from, the second reading gives one.
  const Outcome fresh = Render(0.1, 2.75, 21, [](int) { return 0.003; });
  EXPECT_NEAR(fresh.costPerNote, 0.003, 1e-9);
}

TEST(VoiceBudget, ReadsTheClockAFewTimesABlockWhileTimeIsPlenty) {
  // Twenty-one cheap voices in a block with most of its time left: two readings (and one more
  // at the end to measure), or one when the cost of a note is known.
  const Outcome run = Render(0.05, 2.75, 21, [](int) { return 0.0005; });
  EXPECT_EQ(run.firstDropped, -1);
  EXPECT_LE(run.reads, 3);
  const Outcome known = Render(
      0.05, 2.75, 21, [](int) { return 0.0005; }, true, 0.0005);
  EXPECT_EQ(known.firstDropped, -1);
  EXPECT_EQ(known.reads, 2);
  // However long the block, the clock is read at least every 16 notes.
  const Outcome many = Render(0.0, 1e9, 256, [](int) { return 1e-6; });
  EXPECT_EQ(many.firstDropped, -1);
  EXPECT_GE(many.reads, 256 / AVoiceBudget::kMaxNotesBetweenReads);
}

TEST(VoiceBudget, ANoteFarDearerThanTheOthersIsCaughtWithinThirtyTwoNotes) {
  for (int dear = 2; dear < 40; ++dear) {
    SCOPED_TRACE(testing::Message() << "note " << dear << " costs 100 times the others");
    auto cost = [dear](int j) { return j == dear ? 1.0 : 0.01; };
    const int exact = ExactFirstDrop(0.0, 1.5, 500, cost);
    const Outcome run = Render(0.0, 1.5, 500, cost);
    ASSERT_GE(run.firstDropped, exact);
    EXPECT_LT(run.firstDropped, exact + AVoiceBudget::kMaxNotesBetweenReads);
  }
}

TEST(VoiceBudget, ABudgetThatMayNotDropNeverReadsTheClock) {
  const Outcome run = Render(
      5.0, 1.0, 100, [](int) { return 1.0; }, false);
  EXPECT_EQ(run.firstDropped, -1);
  EXPECT_EQ(run.reads, 0);
}
