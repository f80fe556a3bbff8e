// Facts about the plug-in scan and the catalogue: which files are loaded, which descriptors
// are kept, and that the program's own plug-in folder wins a label.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "engine/audio/ALadspaCatalogueCache.h"
#include "engine/audio/Effects.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using AudioTest::DebianPlugin;
using SoundCore::Effects;
using SoundCore::LadspaFXInfo;
using SoundCore::ScanLadspaFolders;

// Collects what the scan reports.

void CopyLibrary(const std::string& debianFile, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(DebianPlugin(debianFile), to, fs::copy_options::overwrite_existing);
}

std::vector<std::string> Labels(const std::vector<LadspaFXInfo>& catalogue) {
  std::vector<std::string> labels;
  for (const auto& info : catalogue) labels.push_back(info.label);
  return labels;
}

std::vector<LadspaFXInfo> WithLabel(const std::vector<LadspaFXInfo>& catalogue, const std::string& label) {
  std::vector<LadspaFXInfo> found;
  std::copy_if(catalogue.begin(), catalogue.end(), std::back_inserter(found),
               [&](const LadspaFXInfo& info) { return info.label == label; });
  return found;
}

TEST(PluginScan, OnlyRegularFilesEndingInSoAreLoaded) {
  TestSupport::TempDir dir;
  CopyLibrary("amp_1181.so", dir / "amp.so");   // swh "amp": the one plug-in to find
  CopyLibrary("filters.so", dir / "x.so.txt");  // real libraries under other endings
  CopyLibrary("cs_chorus.so", dir / "a.sound");
  CopyLibrary("cmt.so", dir / "cmt.so.1");
  fs::create_directories(dir / "folder.so");          // a folder is no library
  TestSupport::WriteFile(dir / "broken.so", "text");  // ends in .so but is no library
  TestSupport::WriteFile(dir / "readme.txt", "text");
  AudioTest::LogCapture errors(ALog::Stream::Err);

  const auto catalogue = ScanLadspaFolders({dir.path().string()}, "");

  EXPECT_EQ(Labels(catalogue), std::vector<std::string>{"amp"});
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_EQ(catalogue[0].filename, (dir / "amp.so").string());
  EXPECT_EQ(catalogue[0].name, "Simple amplifier");
  EXPECT_EQ(catalogue[0].inputAudioCount, 1u);
  EXPECT_EQ(catalogue[0].outputAudioCount, 1u);
  EXPECT_EQ(errors.Lines(),
            std::vector<std::string>{"Error loading the library " + (dir / "broken.so").string()});
}

TEST(PluginScan, OnlyOneToOneAndTwoToTwoDescriptorsAreCatalogued) {
  TestSupport::TempDir dir;
  CopyLibrary("cmt.so", dir / "cmt.so");
  const auto catalogue = ScanLadspaFolders({dir.path().string()}, "");

  ASSERT_FALSE(catalogue.empty());
  for (const auto& info : catalogue) {
    SCOPED_TRACE(info.label);
    const bool mono = info.inputAudioCount == 1 && info.outputAudioCount == 1;
    const bool stereo = info.inputAudioCount == 2 && info.outputAudioCount == 2;
    EXPECT_TRUE(mono || stereo);
  }
  const auto labels = Labels(catalogue);
  auto position = [&](const std::string& label) { return std::find(labels.begin(), labels.end(), label); };
  // 1/1 and 2/2 kept, in descriptor order; an encoder (1 in, 3 out) and an oscillator (no input) left out.
  ASSERT_NE(position("amp_mono"), labels.end());
  ASSERT_NE(position("amp_stereo"), labels.end());
  ASSERT_NE(position("freeverb3"), labels.end());
  EXPECT_LT(position("amp_mono"), position("amp_stereo"));
  EXPECT_LT(position("amp_stereo"), position("freeverb3"));
  EXPECT_EQ(position("encode_bformat"), labels.end());
  EXPECT_EQ(position("sine_fcac"), labels.end());
  EXPECT_EQ(position("bf2stereo"), labels.end());
}

TEST(PluginScan, TheOwnPluginFolderIsScannedFirstAndWinsItsLabels) {
  TestSupport::TempDir own;
  CopyLibrary("filter.so", own / "ours.so");  // "lpf" and "hpf", which cmt offers as well
  const auto catalogue =
      ScanLadspaFolders({AudioTest::kDebianLadspaFolder, own.path().string()}, own.path().string());

  for (const char* label : {"lpf", "hpf"}) {
    SCOPED_TRACE(label);
    const auto found = WithLabel(catalogue, label);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].filename, (own / "ours.so").string());
  }
  ASSERT_FALSE(catalogue.empty());
  EXPECT_EQ(catalogue.front().filename, (own / "ours.so").string());
  // Labels the own folder does not offer still come from the other folders.
  const auto reverb = WithLabel(catalogue, "freeverb3");
  ASSERT_EQ(reverb.size(), 1u);
  EXPECT_EQ(reverb[0].filename, DebianPlugin("cmt.so"));
}

TEST(PluginScan, TheProgramsLadderHighpassWinsOverTheDebianOne) {
  const fs::path ours = fs::path(TAMBORO_PLUGIN_DIR) / "LadderHighpass.so";
  if (!fs::exists(ours)) GTEST_SKIP() << "LadderHighpass is not built in " << TAMBORO_PLUGIN_DIR;
  const auto catalogue = ScanLadspaFolders({AudioTest::kDebianLadspaFolder}, TAMBORO_PLUGIN_DIR);
  const auto highPass = WithLabel(catalogue, "Mvchpf-1");
  ASSERT_EQ(highPass.size(), 1u);
  EXPECT_EQ(fs::path(highPass[0].filename), ours);
}

TEST(PluginScan, MissingFoldersAreSkippedQuietlyAndAFolderIsScannedOnce) {
  TestSupport::TempDir dir;
  CopyLibrary("amp_1181.so", dir / "amp.so");
  const std::string folder = dir.path().string();
  AudioTest::LogCapture errors(ALog::Stream::Err);
  const auto catalogue =
      ScanLadspaFolders({"", (dir / "missing").string(), folder, folder + "/", folder}, folder);
  EXPECT_EQ(Labels(catalogue), std::vector<std::string>{"amp"});
  EXPECT_TRUE(errors.Lines().empty());
}

// A library's key in the catalogue cache.
struct LibraryKey {
  std::uintmax_t size;
  std::int64_t modifiedNs;
};

LibraryKey KeyOf(const fs::path& library) {
  const auto time = fs::last_write_time(library).time_since_epoch();
  return {fs::file_size(library), std::chrono::duration_cast<std::chrono::nanoseconds>(time).count()};
}

// A cache file holding one entry, written as a scan would: the library offers the descriptors.
void WriteCacheEntry(const std::string& cacheFile, const fs::path& library, LibraryKey key,
                     std::vector<SoundCore::ALadspaCatalogueCache::Descriptor> descriptors) {
  SoundCore::ALadspaCatalogueCache cache(cacheFile);
  cache.Keep(library.string(), {key.size, key.modifiedNs, true, std::move(descriptors)});
  ASSERT_TRUE(cache.Save());
}

// The process never unloads a library, and opening a path again gives the library opened before:
// each case uses a file name no scan has opened.
TEST(PluginCatalogueCache, ALibraryWhoseEntryMatchesItsSizeAndTimeIsNotOpened) {
  TestSupport::TempDir dir;
  const std::string cacheFile = (dir / "catalogue.txt").string();
  const fs::path library = dir / "plugins" / "spoilt_amp.so";
  // No library at all, but the cache says it offers "amp": opened, it would give nothing.
  TestSupport::WriteFile(library, std::string(4096, 'x'));
  WriteCacheEntry(cacheFile, library, KeyOf(library), {{"Simple amplifier", "amp", 1, 1}});
  AudioTest::LogCapture errors(ALog::Stream::Err);

  SoundCore::ALadspaCatalogueCache cache(cacheFile);
  const auto catalogue = ScanLadspaFolders({(dir / "plugins").string()}, "", &cache);
  ASSERT_EQ(Labels(catalogue), std::vector<std::string>{"amp"});
  EXPECT_EQ(catalogue[0].filename, library.string());
  EXPECT_EQ(catalogue[0].name, "Simple amplifier");
  EXPECT_TRUE(errors.Lines().empty()) << "the file was not opened";

  // A new time stamp: the entry no longer stands for the file, which is opened and found wanting.
  fs::last_write_time(library, fs::last_write_time(library) + std::chrono::seconds(5));
  SoundCore::ALadspaCatalogueCache stale(cacheFile);
  EXPECT_TRUE(ScanLadspaFolders({(dir / "plugins").string()}, "", &stale).empty());
  EXPECT_EQ(errors.Lines(), std::vector<std::string>{"Error loading the library " + library.string()});
  // The failure is remembered: the next scan reports it from the entry without opening the file.
  SoundCore::ALadspaCatalogueCache again(cacheFile);
  const SoundCore::ALadspaCatalogueCache::Library* entry =
      again.Find(library.string(), KeyOf(library).size, KeyOf(library).modifiedNs);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->loadable);
}

TEST(PluginCatalogueCache, ALibraryOfAnotherSizeIsReadAnewAndItsEntryRewritten) {
  TestSupport::TempDir dir;
  const std::string cacheFile = (dir / "catalogue.txt").string();
  const fs::path library = dir / "plugins" / "replaced_cmt.so";
  CopyLibrary("cmt.so", library);
  const LibraryKey key = KeyOf(library);
  // The entry of the library that lay there before, one byte shorter.
  WriteCacheEntry(cacheFile, library, {key.size - 1, key.modifiedNs}, {{"Old", "old_label", 1, 1}});

  SoundCore::ALadspaCatalogueCache cache(cacheFile);
  const auto labels = Labels(ScanLadspaFolders({(dir / "plugins").string()}, "", &cache));
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "old_label"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "amp_stereo"), labels.end());

  SoundCore::ALadspaCatalogueCache rewritten(cacheFile);
  const SoundCore::ALadspaCatalogueCache::Library* entry =
      rewritten.Find(library.string(), key.size, key.modifiedNs);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->loadable);
  // Every descriptor is kept, the ones the catalogue leaves out too (an encoder: 1 in, 3 out).
  const auto has = [&](const char* label) {
    return std::any_of(entry->descriptors.begin(), entry->descriptors.end(),
                       [&](const auto& d) { return d.label == label; });
  };
  EXPECT_TRUE(has("amp_stereo"));
  EXPECT_TRUE(has("encode_bformat"));
}

TEST(PluginCatalogueCache, ADamagedCacheFileIsAnEmptyCache) {
  TestSupport::TempDir dir;
  const fs::path library = dir / "plugins" / "damaged_cache_amp.so";
  CopyLibrary("amp_1181.so", library);
  const fs::path cacheFile = dir / "catalogue.txt";
  const LibraryKey key = KeyOf(library);
  TestSupport::WriteFile(cacheFile, "tamboro-ladspa-catalogue 1\nL\t" + library.string() + "\t" +
                                        std::to_string(key.size) + "\t" + std::to_string(key.modifiedNs) +
                                        "\t1\nD\tfake\t1\n");
  SoundCore::ALadspaCatalogueCache cache(cacheFile.string());
  EXPECT_EQ(cache.Find(library.string(), key.size, key.modifiedNs), nullptr);
  EXPECT_EQ(Labels(ScanLadspaFolders({(dir / "plugins").string()}, "", &cache)),
            std::vector<std::string>{"amp"});
}

TEST(EffectsCatalogue, ScanPluginsSearchesTheInstallFoldersPluginsAndKeepsItsResult) {
  TestSupport::TempDir install;
  CopyLibrary("filter.so", install / "plugins" / "ours.so");
  TestSupport::ScopedEnv installDir("TAMBORO_INSTALL_DIR", install.path().string());
  Effects effects;
  const auto& catalogue = effects.ScanPlugins();
  const auto lowPass = WithLabel(catalogue, "lpf");
  ASSERT_EQ(lowPass.size(), 1u);
  EXPECT_EQ(lowPass[0].filename, (install / "plugins" / "ours.so").string());

  // A filled catalogue is kept: a later scan does not look again.
  const std::size_t size = catalogue.size();
  CopyLibrary("amp_1181.so", install / "plugins" / "amp.so");
  EXPECT_EQ(effects.ScanPlugins().size(), size);
  for (const auto& info : effects.ScanPlugins())
    EXPECT_NE(info.filename, (install / "plugins" / "amp.so").string());
}

// What a catalogue says of each plug-in, in its order.
std::vector<std::string> Describe(const std::vector<LadspaFXInfo>& catalogue) {
  std::vector<std::string> lines;
  for (const auto& info : catalogue)
    lines.push_back(info.filename + " " + info.label + " " + info.name + " " +
                    std::to_string(info.inputAudioCount) + "/" + std::to_string(info.outputAudioCount));
  return lines;
}

// An install folder whose own plug-ins no scan in this process has opened (each opens anew, so
// that a scan takes a while), one of them no library at all, and a home without documents.
struct FreshPluginSetUp {
  TestSupport::TempDir install;
  TestSupport::TempDir home;
  TestSupport::ScopedEnv installDir{"TAMBORO_INSTALL_DIR", install.path().string()};
  TestSupport::ScopedEnv homeDir{"HOME", home.path().string()};
  std::string broken;

  FreshPluginSetUp() {
    int n = 0;
    for (const char* library : {"amp_1181.so", "filter.so", "cmt.so", "cs_chorus.so", "cs_phaser.so",
                                "tap_echo.so", "tap_reverb.so"})
      CopyLibrary(library, install / "plugins" / ("fresh" + std::to_string(n++) + ".so"));
    broken = (install / "plugins" / "broken.so").string();
    TestSupport::WriteFile(broken, "text");
  }
  std::string BrokenLine() const { return "Error loading the library " + broken; }
  fs::path CacheFile() const {
    return home / "Documents/Morvane/Virtual Tamboro/.engine/ladspa_catalogue.txt";
  }
};

TEST(EffectsCatalogue, TheUsersOfABackgroundScanWaitForItAndSeeTheCatalogueOfAForegroundOne) {
  FreshPluginSetUp setUp;
  AudioTest::LogCapture errors(ALog::Stream::Err);
  Effects effects;
  effects.ScanPluginsInBackground();
  // Every reader at once while the scan runs, and a second start that must not scan again.
  std::vector<std::string> scanned, read, afterSecondStart;
  std::string chorusName;
  std::vector<std::thread> users;
  users.emplace_back([&] { scanned = Describe(effects.ScanPlugins()); });
  users.emplace_back([&] { read = Describe(effects.getCatalogue()); });
  users.emplace_back([&] { chorusName = effects.getLabelTableEntry(Effects::kChorusNameEntry); });
  users.emplace_back([&] {
    effects.ScanPluginsInBackground();
    afterSecondStart = Describe(effects.ScanPlugins());
  });
  for (std::thread& user : users) user.join();
  // One scan opened the folders: the library that is none was reported once.
  EXPECT_EQ(errors.Lines(), std::vector<std::string>{setUp.BrokenLine()});

  Effects foreground;
  const std::vector<std::string> expected = Describe(foreground.ScanPlugins());
  ASSERT_GT(expected.size(), 10u);
  EXPECT_EQ(scanned, expected);
  EXPECT_EQ(read, expected);
  EXPECT_EQ(afterSecondStart, expected);
  EXPECT_EQ(chorusName, foreground.getLabelTableEntry(Effects::kChorusNameEntry));
  EXPECT_FALSE(chorusName.empty());
}

TEST(EffectsCatalogue, ABackgroundScansCacheIsWrittenByItsFirstUserAndAnObjectGoingFirstWaits) {
  FreshPluginSetUp setUp;
  {
    Effects effects;
    effects.ScanPluginsInBackground();
    // The scan has ended, but the user's folder came only after it (as at a first start, where the
    // firmware makes it meanwhile): the cache is written once a user takes the catalogue.
    const std::size_t size = effects.getCatalogue().size();
    fs::create_directories(setUp.CacheFile().parent_path().parent_path());
    EXPECT_FALSE(fs::exists(setUp.CacheFile()));
    EXPECT_EQ(effects.ScanPlugins().size(), size);
    EXPECT_TRUE(fs::exists(setUp.CacheFile()));
  }
  // An object destroyed while its scan still runs waits for it (and no user writes the cache).
  fs::remove(setUp.CacheFile());
  {
    Effects effects;
    effects.ScanPluginsInBackground();
  }
  EXPECT_FALSE(fs::exists(setUp.CacheFile()));
}

TEST(EffectsCatalogue, TheProcessEffectsAreTakenFromTheScanBegunInTheBackground) {
  FreshPluginSetUp setUp;
  fs::create_directories(setUp.CacheFile().parent_path().parent_path());
  Effects::Destroy();
  AudioTest::LogCapture errors(ALog::Stream::Err);
  Effects::ScanInBackground();
  // The first Instance call (the engine's) takes the scan as its own scan would have ended.
  const Effects* effects = Effects::Instance();
  EXPECT_TRUE(fs::exists(setUp.CacheFile()));
  const std::vector<std::string> first = Describe(effects->getCatalogue());
  EXPECT_EQ(errors.Lines(), std::vector<std::string>{setUp.BrokenLine()});
  Effects::Destroy();
  fs::remove(setUp.CacheFile());
  EXPECT_EQ(Describe(Effects::Instance()->getCatalogue()), first);
  Effects::Destroy();
}

TEST(EffectsCatalogue, TheLabelTableNamesTheKnownPlugins) {
  Effects effects;
  const std::vector<std::string> expected = {"freeverb3",
                                             "tap_stereo_echo",
                                             "Parametric1",
                                             "fastLookaheadLimiter",
                                             "tap_reflector",
                                             "tap_vibrato",
                                             "tap_pitch",
                                             "lpf",
                                             "hpf",
                                             "disintegrator",
                                             "",
                                             "Chorus1",
                                             "Phaser1+LFO",
                                             "tap_chorusflanger",
                                             "Mvclpf-1",
                                             "Mvchpf-1",
                                             "vynil",
                                             "foverdrive",
                                             "valve",
                                             "foldover",
                                             "valveRect"};
  for (int i = 0; i < Effects::kLabelTableSize; ++i)
    EXPECT_EQ(effects.getLabelTableEntry(i), expected[i]) << i;
  EXPECT_EQ(effects.getLabelTableEntry(-1), "");
  EXPECT_EQ(effects.getLabelTableEntry(Effects::kLabelTableSize), "");

  // Entry 10 is the descriptor name of whatever library offers "Chorus1".
  effects.setCatalogue(ScanLadspaFolders({AudioTest::kDebianLadspaFolder}, ""));
  EXPECT_EQ(effects.getLabelTableEntry(Effects::kChorusNameEntry),
            "Chorus1 - Based on CSound orchestra by Sean Costello");
}

}  // namespace
