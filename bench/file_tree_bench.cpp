// The file tree on a pack of N empty files in one folder (the folder listing comes from the page
// cache), with a 10 ms timer on the GUI thread standing for everything else the GUI does.
//
// - BM_ListRoot: a root made for the folder, until the tree shows all N files.
// - BM_RereadOnPathChanged: a 2520 for one file of that folder (from another thread, as the
//   storage sends it), until the tree shows the folder again.
// Timed: from the root's creation (or the 2520) until the tree's items are all there. Counters:
// the largest gap between two timer callbacks while it ran ("max_gap_ms"; the target is at most
// 100 ms) and the files shown. Set-up (writing the files, the first listing for the re-read) is
// outside the timed part. Needs a display (Xvfb) for the GUI framework.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

// The framework's message pump for one message, as its own event loop runs it.
namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "panel/AMultiRootFileTree.h"
#include "panel/APanelFirmware.h"

namespace {

namespace fs = std::filesystem;

// The tree asks only for ResolvePath and PostEvent (double clicks); nothing here clicks.
class NoFirmware : public APanelFirmware {
 public:
  bool PostEvent(const AFirmwareEvent& event) override {
    AFirmwareEvent::FreePayload(event);
    return true;
  }
  bool SendRealtimeEvent(const AFirmwareEvent&) override { return false; }
  void PostCursorStep(int) override {}
  juce::Image* LockLcdImage() override { return nullptr; }
  void UnlockLcdImage() override {}
  void PaintLcd() override {}
  AScreenManager& Screens() override { throw std::logic_error("no screens"); }
  std::vector<std::string> GetInitializationErrors() const override { return {}; }
  int GetCurrentModeId() const override { return 5; }
  bool IsTopModeEditing() const override { return false; }
  bool IsCurrentModeEditing() const override { return false; }
  void EnterStartMode() override {}
  bool IsBusEnabled(const std::string&) const override { return false; }
  float GetMasterVolume() const override { return 1.0f; }
  void SetMasterVolume(float) override {}
  bool IsPlugIn() const override { return false; }
  float GetPeakLevelL() const override { return 0.0f; }
  float GetPeakLevelR() const override { return 0.0f; }
  float GetLevelL() const override { return 0.0f; }
  float GetLevelR() const override { return 0.0f; }
  bool IsOutputAudible() const override { return false; }
  AHardwareFile ResolvePath(const std::string&) const override { return {}; }
  std::vector<AFilesystem> GetMountedPacks() const override { return {}; }
};

// The largest gap between the callbacks of a 10 ms timer.
class GapTimer : public juce::Timer {
 public:
  void Start() {
    last_ = Clock::now();
    maxGapMs_ = 0.0;
    startTimer(10);
  }
  void timerCallback() override {
    const auto now = Clock::now();
    maxGapMs_ = std::max(maxGapMs_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  double MaxGapMs() {
    timerCallback();  // the time since the last callback counts too
    return maxGapMs_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point last_;
  double maxGapMs_ = 0.0;
};

class Pack {
 public:
  explicit Pack(int files) {
    std::string pattern = (fs::temp_directory_path() / "tamboro-tree-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ / "samples");
    for (int i = 0; i < files; ++i) std::ofstream(root_ / "samples" / ("sample" + std::to_string(i) + ".wav"));
  }
  ~Pack() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  juce::File Root() const { return juce::File(juce::String(root_.string())); }
  juce::File Samples() const { return Root().getChildFile("samples"); }
  std::string AFile() const { return (root_ / "samples/sample1.wav").string(); }

 private:
  fs::path root_;
};

// Runs the GUI thread's messages until the condition holds (or a minute has passed).
bool RunUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (juce::dispatchNextMessageOnSystemQueue(true)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool Shows(AMultiRootFileTreeView& tree, int files) {
  AMultiRootFileTreeItem* root = tree.GetRootItemFor("Pack Samples");
  return root != nullptr && tree.IsIdle() && root->getNumSubItems() == files;
}

void BM_ListRoot(benchmark::State& state) {
  const juce::ScopedJuceInitialiser_GUI gui;
  const int files = static_cast<int>(state.range(0));
  const Pack pack(files);
  NoFirmware firmware;
  double maxGap = 0.0;
  for (auto _ : state) {
    AMultiRootFileTreeView tree(firmware);
    GapTimer timer;
    timer.Start();
    tree.AddRoot("Pack Samples", pack.Samples(), "*.qdsp;", "sample mode", pack.Root());
    if (!RunUntil([&] { return Shows(tree, files); })) state.SkipWithError("the tree never showed the files");
    maxGap = std::max(maxGap, timer.MaxGapMs());
  }
  state.counters["max_gap_ms"] = maxGap;
  state.counters["files_shown"] = files;
}
BENCHMARK(BM_ListRoot)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RereadOnPathChanged(benchmark::State& state) {
  const juce::ScopedJuceInitialiser_GUI gui;
  const int files = static_cast<int>(state.range(0));
  const Pack pack(files);
  NoFirmware firmware;
  AMultiRootFileTreeView tree(firmware);
  tree.AddRoot("Pack Samples", pack.Samples(), "*.qdsp;", "sample mode", pack.Root());
  if (!RunUntil([&] { return Shows(tree, files); })) state.SkipWithError("the tree never showed the files");
  double maxGap = 0.0;
  for (auto _ : state) {
    const int rebuilds = tree.GetRebuildCount();
    GapTimer timer;
    timer.Start();
    std::thread([&] {
      ANotificationCenter::Broadcast(kMessagePathChanged, new AStringMessage(pack.AFile()));
    }).join();
    // Done when the folder's items were made anew and all are there.
    if (!RunUntil([&] { return tree.GetRebuildCount() > rebuilds && Shows(tree, files); }))
      state.SkipWithError("the tree never showed the folder again");
    maxGap = std::max(maxGap, timer.MaxGapMs());
  }
  state.counters["max_gap_ms"] = maxGap;
  state.counters["files_shown"] = files;
}
BENCHMARK(BM_RereadOnPathChanged)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
