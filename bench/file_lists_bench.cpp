// Cost of the file lists on large packs: a pack holds N sample files in N / 100 folders (one
// category each) and N / 10 patterns in ten folders; the files are empty (a scan reads names,
// never contents) and were just written, so the folder listings come from the page cache.
//
// - BM_MakeSampleList: making the sample list, which scans every mounted pack (one pack mounted).
// - BM_StepCategoryGroups: a view of that list with the category filter on, counting its groups
//   and stepping through every one of them.
// - BM_RescanOnMount: a second such pack arriving: mounting it and every list (sample and
//   pattern, each with a view open) taking its files in. Unmounting it again is not timed.
// The argument is N; compare N = 10000 with 40000 for the growth with pack size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "storage/AFileList.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFileManager.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSamplesPerFolder = 100;
constexpr int kPatternFolders = 10;
constexpr int kPatternsPerSampleFile = 10;  // one pattern for every ten samples

// A temporary world: HOME and the install folder (with its Factory pack) below a fresh folder,
// packs written on request. Removed when it goes.
class BenchWorld {
 public:
  BenchWorld() {
    std::string pattern = (fs::temp_directory_path() / "tamboro-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("TAMBORO_INSTALL_DIR", (root_ / "install").c_str(), 1);
    fs::create_directories(root_ / "home");
    MakeIdentity(root_ / "install/data", AFilesystem::kFactoryId, "Factory");
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
  }
  ~BenchWorld() {
    AHardwareFileManager::SetInstance(nullptr);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  BenchWorld(const BenchWorld&) = delete;
  BenchWorld& operator=(const BenchWorld&) = delete;

  AHardwareFileManager& Manager() { return *AHardwareFileManager::Instance(); }

  // A volume folder holding one pack with the given number of samples; returns the volume folder.
  fs::path MakeVolume(const std::string& name, int samples) {
    const fs::path volume = root_ / name;
    const fs::path pack = volume / "pack";
    MakeIdentity(pack, name + "-id", name);
    for (int i = 0; i < samples; ++i) {
      const fs::path folder = pack / "samples" / ("Folder" + std::to_string(i / kSamplesPerFolder));
      if (i % kSamplesPerFolder == 0) fs::create_directories(folder);
      std::ofstream(folder / ("Sample" + std::to_string(i) + ".wav"));
    }
    for (int i = 0; i < samples / kPatternsPerSampleFile; ++i) {
      const fs::path folder = pack / "patterns" / ("Style" + std::to_string(i % kPatternFolders));
      fs::create_directories(folder);
      std::ofstream(folder / ("Pattern" + std::to_string(i) + ".qdpt"));
    }
    return volume;
  }

 private:
  static void MakeIdentity(const fs::path& root, const std::string& id, const std::string& name) {
    fs::create_directories(root);
    WriteFilesystemIdentity(AFilesystem(id, name, std::string()), root.string());
  }

  fs::path root_;
};

void BM_MakeSampleList(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  BenchWorld world;
  world.Manager().MountVolume(world.MakeVolume("first", samples).string(),
                              AHardwareFileManager::Announce::No);
  std::size_t listed = 0;
  for (auto _ : state) {
    auto list = std::make_unique<AFileList>(kSamplesFolder, ASampleFile::GetExtensionList());
    listed = list->GetSize();
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  state.counters["files listed"] = static_cast<double>(listed);
  if (listed != static_cast<std::size_t>(samples)) state.SkipWithError("not every sample was listed");
}

void BM_StepCategoryGroups(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  BenchWorld world;
  world.Manager().MountVolume(world.MakeVolume("first", samples).string(),
                              AHardwareFileManager::Announce::No);
  const auto view = world.Manager().GetSampleList();
  view->SetCategoryFilter(AFileListView::kAnyCategory);
  int groups = 0;
  int files = 0;
  for (auto _ : state) {
    groups = view->GetGroupCount();
    files = 0;
    for (int i = 0; i < groups; ++i) {
      view->NextGroup(1);
      files += view->GetCount(AFileListView::Range::Group);
    }
    benchmark::DoNotOptimize(files);
  }
  state.counters["groups"] = groups;
  state.counters["files in groups"] = files;
  if (files != samples) state.SkipWithError("the groups did not cover every file");
}

void BM_RescanOnMount(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  BenchWorld world;
  AHardwareFileManager& manager = world.Manager();
  manager.MountVolume(world.MakeVolume("first", samples).string(), AHardwareFileManager::Announce::No);
  const fs::path second = world.MakeVolume("second", samples);
  const auto sampleView = manager.GetSampleList();
  const auto patternView = manager.GetPatternList();
  sampleView->SetCategoryFilter(AFileListView::kAnyCategory);
  int listed = 0;
  for (auto _ : state) {
    manager.MountVolume(second.string(), AHardwareFileManager::Announce::Yes);
    listed = sampleView->GetCount(AFileListView::Range::WholeView) +
             patternView->GetCount(AFileListView::Range::WholeView);
    state.PauseTiming();
    manager.UnmountPrefix(second.string());
    state.ResumeTiming();
  }
  state.counters["files listed"] = listed;
  const int expected = 2 * (samples + samples / kPatternsPerSampleFile);
  if (listed != expected) state.SkipWithError("the second pack was not listed");
}

}  // namespace

BENCHMARK(BM_MakeSampleList)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepCategoryGroups)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanOnMount)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
