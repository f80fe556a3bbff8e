// Facts about loading libraries at run time and the bindings of the linked libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>

#include "core/ATamboroException.h"
#include "engine/audio/ADynamicLibrary.h"
#include "engine/audio/APortAudioLib.h"
#include "engine/audio/APthreadLib.h"
#include "engine/audio/ASndfileLib.h"
#include "support/TestSupport.h"

namespace {

// The file the loader took libsndfile from: a real library to load by path.
std::string SndfilePath() {
  Dl_info info{};
  // dladdr fills info with the shared object that holds the address of sf_open, which this test
  // program is linked against. It returns 0 when the address lies in no loaded object, and the
  // empty string then makes the callers' ASSERT_FALSE(path.empty()) stop the test.
  if (!::dladdr(reinterpret_cast<void*>(&::sf_open), &info) || !info.dli_fname) return {};
  // canonical resolves symlinks and relative parts, so the path names the file itself on disk; it
  // throws if that file does not exist.
  return std::filesystem::canonical(info.dli_fname).string();
}

TEST(DynamicLibrary, LoadsByFullPathAndFindsExportedFunctions) {
  const std::string path = SndfilePath();
  ASSERT_FALSE(path.empty());
  // Loading is lazy: IsLoaded is false after construction and turns true only after the first
  // GetSymbol call.
  ADynamicLibrary library(path);
  EXPECT_FALSE(library.IsLoaded()) << "constructing loads nothing";
  // The expected address is the sf_open this program is linked to, so opening the library by path
  // must reach the copy already in memory, not a second one.
  EXPECT_EQ(library.GetSymbol("sf_open"), reinterpret_cast<void*>(&::sf_open));
  EXPECT_TRUE(library.IsLoaded());
  // A missing name gives nullptr rather than an exception; GetRequiredSymbol is the form that
  // throws.
  EXPECT_EQ(library.GetSymbol("no_such_function_anywhere"), nullptr);
  EXPECT_NE(library.GetSymbol("sf_close"), nullptr) << "a missing name does not spoil the others";
}

TEST(DynamicLibrary, AMissingSymbolIsReportedByName) {
  ADynamicLibrary library(SndfilePath());
  try {
    library.GetRequiredSymbol("sf_missing");
    FAIL() << "expected ASymbolNotFoundException";
  } catch (const ASymbolNotFoundException& e) {
    const std::string text = e.what();
    const std::string tail = "[Tamboro]: sf_missing: Symbol not found in weak linked library.";
    // Only the end of what() is compared, so any text the exception puts in front of the message
    // does not matter.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
  // A file that cannot be opened is not marked loaded, and asking it for a symbol throws the same
  // exception as a missing name.
  ADynamicLibrary absent("/nonexistent/folder/libnothing.so");
  EXPECT_THROW(absent.GetRequiredSymbol("anything"), ASymbolNotFoundException);
  EXPECT_FALSE(absent.IsLoaded());
}

TEST(DynamicLibrary, ANameWithoutAFolderIsNeverSearchedFor) {
  const std::string path = SndfilePath();
  // The same library, given as a bare file name with no folder, is not found, and the object stays
  // unloaded.
  ADynamicLibrary bare(std::filesystem::path(path).filename().string());
  EXPECT_EQ(bare.GetSymbol("sf_open"), nullptr);
  EXPECT_FALSE(bare.IsLoaded());
}

TEST(DynamicLibrary, AnInstallFolderLibraryIsRetriedUnderTheSamePrefixedPath) {
  TestSupport::TempDir install;
  TestSupport::ScopedEnv env("TAMBORO_INSTALL_DIR", install.path().string());
  // InInstallFolder puts the folder from TAMBORO_INSTALL_DIR, which the ScopedEnv sets for this
  // test, in front of the name; the expected path is that folder followed by
  // libtamboro-binding.so.
  ADynamicLibrary library("/libtamboro-binding.so", ADynamicLibrary::Location::InInstallFolder);
  const std::string expected = (install.path() / "libtamboro-binding.so").string();

  // A failed load is not remembered, so the next GetSymbol tries the file again.
  EXPECT_EQ(library.GetSymbol("sf_open"), nullptr) << "the file is not there yet";
  EXPECT_EQ(library.GetFileName(), expected);

  // The symlink puts the real libsndfile under the expected name, so the retry on the next call
  // succeeds.
  std::filesystem::create_symlink(SndfilePath(), install.path() / "libtamboro-binding.so");
  EXPECT_NE(library.GetSymbol("sf_open"), nullptr);
  // The file name is unchanged after the second attempt, so the folder was not added in front a
  // second time.
  EXPECT_EQ(library.GetFileName(), expected) << "the install folder is put in front once only";
}

TEST(DynamicLibrary, PluginFilesEndInSo) { EXPECT_STREQ(GetSharedLibrarySuffix(), ".so"); }

TEST(RuntimeBindings, ThreadBindingJoinsWithoutAResultPlace) {
  pthread_t thread;
  ASSERT_EQ(gPthreadLib->pthread_create(
                &thread, nullptr, [](void*) -> void* { return reinterpret_cast<void*>(0x1234); }, nullptr),
            0);
  // A null result place is passed on to the join, which still reports 0.
  EXPECT_EQ(gPthreadLib->pthread_join(thread, nullptr), 0);

  ASSERT_EQ(gPthreadLib->pthread_create(
                &thread, nullptr, [](void*) -> void* { return reinterpret_cast<void*>(0x1234); }, nullptr),
            0);
  void* result = nullptr;
  // With a place given, the value the thread returned comes back through the binding unchanged.
  EXPECT_EQ(gPthreadLib->pthread_join(thread, &result), 0);
  EXPECT_EQ(result, reinterpret_cast<void*>(0x1234));
}

TEST(RuntimeBindings, SoundFileAndAudioBindingsReturnTheLibrariesResults) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // libsndfile accepts 16-bit PCM in a WAV container and rejects Vorbis there, since it writes
  // Vorbis only in Ogg.
  EXPECT_TRUE(gSndfileLib->sf_format_check(&info));
  info.format = SF_FORMAT_WAV | SF_FORMAT_VORBIS;
  EXPECT_FALSE(gSndfileLib->sf_format_check(&info));
  EXPECT_EQ(gSndfileLib->sf_open("/nonexistent/x.wav", SFM_READ, &info), nullptr);
  // PortAudio was never initialised in this program, so the call returns the paNotInitialized
  // error rather than a count, as the library itself does.
  EXPECT_EQ(gPortAudioLib->Pa_GetDeviceCount(), paNotInitialized);
}

}  // namespace
