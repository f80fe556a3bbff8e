// The edited sample on generated WAV files: points and auto-trim, each edit's audio, undo and
// revert by bytes, a recording committed, renames, and failures at every copy and write.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/ATamboroException.h"
#include "documents/ASample.h"
#include "documents/ASamplePropertyHandler.h"
#include "documents/ASampleSettings.h"
#include "documents/DocumentsTestSupport.h"

namespace {

using namespace DocumentTesting;

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty string, because
// the stream fails and the iterator range is empty.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frame i of the test sound: a saw between -0.25 and 0.24, so order and level are both visible.
float Saw(int i) { return static_cast<float>((i % 50) - 25) / 100.0f; }

// Each test gets a fresh user root holding samples/Loop.wav: kFrames frames of the saw as 32-bit
// float mono at 44100 Hz. Settings asking for 24 bits are installed before any ASample is built.
class EditedSampleTest : public PackTest {
 protected:
  EditedSampleTest() {
    // The user path is set before any file is written or opened, so every OnUser path resolves
    // under UserRoot().
    AHardwareFileManager::Instance()->SetUserPath(UserRoot().string());
    settings_.bitDepth = 24;
    // The installed pointer refers to settings_, so a test that changes settings_ (such as plugIn)
    // affects samples that are already open.
    ASampleSettings::Install(&settings_);
    fs::create_directories(UserRoot() / "samples");
    WriteSaw(SamplePath(), kFrames);
  }
  // Restores the default file operations so a failing hook from FailAt cannot reach the next test.
  // The settings pointer is cleared because settings_ is destroyed with the fixture.
  ~EditedSampleTest() override {
    ASample::SetFileOperations({});
    ASampleSettings::Install(nullptr);
    // Tests leave folders read-only on purpose; the temporary folder must still go.
    std::error_code ignored;
    // Uses the error_code overload so a folder that is already gone does not throw from the
    // destructor.
    fs::permissions(UserRoot() / "samples", fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  // At 44100 Hz, 1000 frames last about 0.0227 s, which is why the formatted length reads
  // 0:0:0.02.
  static constexpr int kFrames = 1000;

  fs::path UserRoot() const { return Temp() / "user"; }
  fs::path SamplePath() const { return UserRoot() / "samples" / "Loop.wav"; }
  // UndoPath and BackupPath hold the copies that undo and revert swap with the sample file.
  // ScratchPath must not exist after any operation, whether it succeeded or failed.
  fs::path UndoPath() const { return UserRoot() / "temp" / "undo.wav"; }
  fs::path BackupPath() const { return UserRoot() / "temp" / "backup.wav"; }
  fs::path ScratchPath() const { return UserRoot() / "tmp"; }
  // Builds a sample file on the user filesystem from a path relative to the user root. Both slash
  // and backslash separators appear in the tests.
  static ASampleFile OnUser(const std::string& path) {
    return ASampleFile(AHardwareFile(path, AHardwareFileManager::Instance()->GetUserFilesystem()));
  }
  static ASampleFile LoopFile() { return OnUser("samples/Loop.wav"); }

  // Float samples survive the round trip unchanged, so later checks can use a 1e-5 tolerance. A
  // failed ASSERT here only leaves this helper; the calling test keeps running.
  static void WriteSaw(const fs::path& path, int frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) samples[static_cast<std::size_t>(i)] = Saw(i);
    ASSERT_TRUE(SoundTesting::WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, samples));
  }
  // Silence with a few marked frames.
  static void WriteMarks(const fs::path& path, int frames, const std::vector<std::pair<int, float>>& marks) {
    // Every marked frame must be below frames, because indexing is unchecked.
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    for (const auto& [frame, value] : marks) samples[static_cast<std::size_t>(frame)] = value;
    ASSERT_TRUE(SoundTesting::WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, samples));
  }
  // The sound is mono, so index i of the interleaved data is frame i.
  static std::vector<float> Audio(const fs::path& path) { return SoundTesting::ReadSound(path).interleaved; }

  AStoredSampleSettings settings_;
};

// The named property must exist, because the result is dereferenced without a check. The tests
// expect this maximum to follow the current frame count.
int PointMaximum(const char* name) { return FindSampleProperty(name)->GetMaximum(); }

// In amplitude, -20 dB is 10^(-20/20) = 0.1, so the 0.1 marks at 500 and 9000 reach it. -7 dB is
// about 0.447, which only the ±0.5 frames at 4000 and 4100 reach.
TEST_F(EditedSampleTest, AutoTrimFindsTheFirstAndLastFrameThatReachTheLevel) {
  WriteMarks(SamplePath(), 10000, {{500, 0.1f}, {4000, 0.5f}, {4100, -0.5f}, {9000, -0.1f}});
  ASample sample(LoopFile());
  struct Case {
    int decibels;
    int threshold;
    int start;
    int end;
  };
  // The cases run in order on one sample, so each one starts from the points left by the one
  // before. The fifth case sets 500/9000 again so that the sixth, clamped to 0 dB (amplitude 1.0,
  // which no frame reaches), can show that the points are kept.
  const Case cases[] = {
      {-20, -20, 500, 9000},   // 0.1 reaches -20 dB
      {-7, -7, 4000, 4100},    // only the two loud frames
      {-100, -100, 0, 10000},  // off: the whole sample
      {-150, -100, 0, 10000},  // below the range: off
      {-20, -20, 500, 9000},
      {12, 0, 500, 9000},  // above the range: 0 dB, which no frame reaches; the points stay
  };
  for (const Case& c : cases) {
    sample.SetAutoTrimThreshold(c.decibels);
    EXPECT_EQ(sample.GetAutoTrimThreshold(), c.threshold) << c.decibels;
    EXPECT_EQ(sample.GetStartFrame(), c.start) << c.decibels;
    EXPECT_EQ(sample.GetEndFrame(), c.end) << c.decibels;
  }
}

TEST_F(EditedSampleTest, PointsKeepStartBelowEndAndLimitsFollowTheNewestVersion) {
  ASample sample(LoopFile());
  EXPECT_EQ(PointMaximum("Start Point"), kFrames);
  EXPECT_EQ(PointMaximum("End Point"), kFrames);
  struct Step {
    bool start;
    int frame;
    int expectedStart;
    int expectedEnd;
  };
  // The steps run in order, and a rejected value leaves the point as it was instead of clamping
  // it. Start 600 and 700 are refused because end is 600, end 200 is refused because it equals
  // start, end 1001 is above the maximum of 1000, end 1000 is accepted, and start -5 is refused.
  const Step steps[] = {
      {false, 600, 0, 600},    {true, 200, 200, 600},
      {true, 600, 200, 600},                            // start must stay below the end
      {true, 700, 200, 600},   {false, 200, 200, 600},  // end must stay above the start
      {false, 1001, 200, 600}, {false, 1000, 200, 1000},
      {true, -5, 200, 1000},
  };
  for (const Step& s : steps) {
    if (s.start)
      sample.SetStartFrame(s.frame);
    else
      sample.SetEndFrame(s.frame);
    EXPECT_EQ(sample.GetStartFrame(), s.expectedStart) << s.frame;
    EXPECT_EQ(sample.GetEndFrame(), s.expectedEnd) << s.frame;
  }
  // A start of 200 frames is 200/44100 ≈ 0.0045 s, which is below the two decimals shown.
  EXPECT_EQ(sample.FormatStartTime(), "0:0:0.00");
  EXPECT_EQ(sample.FormatLength(), "0:0:0.02");

  // A trim, reloaded: the limits follow the new length.
  sample.Trim(100, 400);
  // The frame count and the point maximum are checked after Reload, which reads the trimmed file
  // back.
  sample.Reload();
  EXPECT_EQ(sample.GetFrameCount(), 300);
  EXPECT_EQ(PointMaximum("End Point"), 300);

  // A recording as newer version: its length.
  WriteSaw(UserRoot() / "temp" / "Take.wav", 2500);
  // The recording changes the count and the point limits straight away, before any commit.
  sample.SetNewVersionFromFile(OnUser("temp/Take.wav"));
  EXPECT_EQ(sample.GetFrameCount(), 2500);
  EXPECT_EQ(PointMaximum("Start Point"), 2500);
}

TEST_F(EditedSampleTest, EachEditWritesItsAudioAndTheReloadShowsIt) {
  struct Case {
    const char* name;
    std::function<void(ASample&)> edit;
    int frames;
    std::function<float(int)> expected;  // empty: only the length is checked
  };
  // The saw peaks at 0.25 in magnitude, so normalizing scales it by 4. Trim(120, 420) keeps 300
  // frames starting at frame 120. Trimming to points 50..800 keeps 750 frames.
  const Case cases[] = {
      {"normalize", [](ASample& s) { s.Normalize(); }, kFrames, [](int i) { return Saw(i) * 4.0f; }},
      {"reverse", [](ASample& s) { s.Reverse(); }, kFrames, [](int i) { return Saw(kFrames - 1 - i); }},
      {"amplify", [](ASample& s) { s.Amplify(2.0f); }, kFrames, [](int i) { return Saw(i) * 2.0f; }},
      {"trim", [](ASample& s) { s.Trim(120, 420); }, 300, [](int i) { return Saw(i + 120); }},
      {"trim to points",
       [](ASample& s) {
         s.SetEndFrame(800);
         s.SetStartFrame(50);
         s.TrimToPoints();
       },
       750, [](int i) { return Saw(i + 50); }},
      {"time stretch", [](ASample& s) { s.TimeStretch(2.0f, 1.0f); }, 2 * kFrames, nullptr},
      {"pitch shift", [](ASample& s) { s.TimeStretch(1.0f, 2.0f); }, kFrames, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is rewritten and a new ASample is made for each case, so every edit starts from the
    // plain saw.
    WriteSaw(SamplePath(), kFrames);
    ASample sample(LoopFile());
    c.edit(sample);
    EXPECT_TRUE(sample.IsModified());
    sample.Reload();
    if (c.expected) {
      EXPECT_EQ(sample.GetFrameCount(), c.frames);
      const std::vector<float> audio = Audio(SamplePath());
      ASSERT_EQ(audio.size(), static_cast<std::size_t>(c.frames));
      for (int i = 0; i < c.frames; ++i)
        ASSERT_NEAR(audio[static_cast<std::size_t>(i)], c.expected(i), 1e-5) << i;
    } else {
      // The tolerance uses integer division, c.frames / 20: 100 frames for the 2000-frame stretch
      // and 50 for the pitch shift.
      EXPECT_NEAR(sample.GetFrameCount(), c.frames, c.frames / 20);
    }
    // The undo copy holds the audio from before the edit.
    EXPECT_EQ(Audio(UndoPath()).size(), static_cast<std::size_t>(kFrames));
  }
}

TEST_F(EditedSampleTest, UndoTwiceRestoresTheBytesAndUndoWithoutAnEditChangesNothing) {
  ASample sample(LoopFile());
  const std::string original = Bytes(SamplePath());
  // With no edit made yet, undo touches nothing and creates no undo file.
  sample.UndoLastEdit();
  EXPECT_EQ(Bytes(SamplePath()), original);
  EXPECT_FALSE(fs::exists(UndoPath()));

  sample.Amplify(0.5f);
  const std::string edited = Bytes(SamplePath());
  ASSERT_NE(edited, original);
  // Undo swaps the sample file with the undo copy. A second undo therefore swaps back and restores
  // the edit.
  sample.UndoLastEdit();
  EXPECT_EQ(Bytes(SamplePath()), original);
  EXPECT_EQ(Bytes(UndoPath()), edited);
  sample.UndoLastEdit();
  EXPECT_EQ(Bytes(SamplePath()), edited);
  EXPECT_EQ(Bytes(UndoPath()), original);
  // After the two undos the file holds the edited bytes again, so the sample still counts as
  // modified.
  EXPECT_TRUE(sample.IsModified());
  EXPECT_FALSE(fs::exists(ScratchPath()));
}

TEST_F(EditedSampleTest, RevertPutsTheOpenedStateBackAndFlipsModified) {
  ASample sample(LoopFile());
  const std::string original = Bytes(SamplePath());
  // The backup is the state from MakeBackup. Swapping before any backup exists is a no-op.
  sample.SwapWithBackup();  // no backup yet: nothing
  EXPECT_FALSE(sample.IsModified());
  sample.MakeBackup();
  EXPECT_TRUE(sample.HasBackup());
  sample.Reverse();
  sample.Amplify(3.0f);
  const std::string edited = Bytes(SamplePath());
  // After two edits, one swap restores the bytes as opened, and the backup now holds the edited
  // bytes, so swapping again would bring the edits back.
  sample.SwapWithBackup();
  EXPECT_EQ(Bytes(SamplePath()), original);
  EXPECT_EQ(Bytes(BackupPath()), edited);
  EXPECT_FALSE(sample.IsModified());
  EXPECT_FALSE(sample.IsDirty());
  EXPECT_FALSE(fs::exists(ScratchPath()));
}

TEST_F(EditedSampleTest, ARecordingCommittedBecomesTheFile) {
  ASample sample(LoopFile());
  WriteMarks(UserRoot() / "temp" / "Take.wav", 300, {{7, 0.75f}});
  sample.SetNewVersionFromFile(OnUser("temp/Take.wav"));
  EXPECT_TRUE(sample.HasNewerVersion());
  EXPECT_TRUE(sample.IsModified());
  EXPECT_TRUE(sample.IsDirty());
  // IsDirty reads the installed settings each time it is called: in plug-in mode a modified sample
  // is not reported dirty.
  settings_.plugIn = true;
  EXPECT_FALSE(sample.IsDirty());
  settings_.plugIn = false;

  // The commit writes at the installed 24-bit depth, which the PCM_24 check confirms. The 24-bit
  // step of about 1.2e-7 keeps 0.75 within 1e-5.
  ASSERT_TRUE(sample.CommitNewestVersion());
  EXPECT_FALSE(sample.HasNewerVersion());
  EXPECT_FALSE(sample.IsModified());
  EXPECT_EQ(sample.GetFrameCount(), 300);
  const std::vector<float> audio = Audio(SamplePath());
  ASSERT_EQ(audio.size(), 300u);
  EXPECT_NEAR(audio[7], 0.75f, 1e-5);
  EXPECT_EQ(SoundTesting::ReadSound(SamplePath()).info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
}

TEST_F(EditedSampleTest, ACommitThatCannotWriteKeepsTheRecording) {
  ASample sample(LoopFile());
  WriteSaw(UserRoot() / "temp" / "Take.wav", 300);
  sample.SetNewVersionFromFile(OnUser("temp/Take.wav"));
  const std::string original = Bytes(SamplePath());
  // Only the write member is set, and it reports failure without saving anything.
  ASample::SetFileOperations(
      {nullptr, [](SoundCore::Sample&, SoundCore::ASampleOperation*, int) { return false; }});
  EXPECT_FALSE(sample.CommitNewestVersion());
  EXPECT_TRUE(sample.HasNewerVersion());
  EXPECT_TRUE(sample.IsModified());
  EXPECT_EQ(Bytes(SamplePath()), original);
}

// A sample at the user root has no category. The commit moves it into USER but must not overwrite
// the USER/Kick.wav already there, so it ends up at a different path and the root file is gone.
TEST_F(EditedSampleTest, CommittingAFileWithoutCategoryMovesItIntoUserWithoutReplacingAnother) {
  WriteSaw(UserRoot() / "Kick.wav", 400);
  fs::create_directories(UserRoot() / "USER");
  WriteMarks(UserRoot() / "USER" / "Kick.wav", 10, {});
  const std::string other = Bytes(UserRoot() / "USER" / "Kick.wav");
  ASample sample(OnUser("Kick.wav"));
  ASSERT_FALSE(sample.GetFile().HasCategory());
  ASSERT_TRUE(sample.CommitNewestVersion());
  EXPECT_EQ(sample.GetCategory(), "USER");
  EXPECT_NE(sample.GetFile().GetPath(), "USER\\Kick.wav");
  EXPECT_EQ(Bytes(UserRoot() / "USER" / "Kick.wav"), other);
  EXPECT_EQ(sample.GetFrameCount(), 400);
  EXPECT_FALSE(fs::exists(UserRoot() / "Kick.wav"));
}

// Each rename gives the file a .wav extension unless it already ends in .wav. So "Kick.aif"
// becomes "Kick.aif.wav".
TEST_F(EditedSampleTest, RenameKeepsAWavExtensionAndACategory) {
  ASample sample(LoopFile());
  const struct {
    const char* path;
    const char* fileName;
  } cases[] = {{"samples\\Kick", "Kick.wav"},
               {"samples\\Kick.aif", "Kick.aif.wav"},
               {"samples\\Kick.wav", "Kick.wav"}};
  for (const auto& c : cases) {
    sample.Rename(OnUser(c.path));
    EXPECT_EQ(sample.GetFile().GetFileName(), c.fileName) << c.path;
  }
  EXPECT_EQ(sample.GetCategory(), "USER");
  // Only the reference changed.
  EXPECT_TRUE(fs::exists(SamplePath()));
  EXPECT_FALSE(fs::exists(UserRoot() / "samples" / "Kick.wav"));

  // Setting the category changes what the sample reports but creates no folder. GetName has no
  // extension.
  sample.SetCategory("DRUMS");
  EXPECT_EQ(sample.GetCategory(), "DRUMS");
  EXPECT_EQ(sample.GetName(), "Kick");
  EXPECT_FALSE(fs::exists(UserRoot() / "DRUMS"));
}

TEST_F(EditedSampleTest, NewSampleIsNotWritableButTakesEdits) {
  WriteSaw(UserRoot() / "samples" / "NewSample.wav", kFrames);
  ASample sample(OnUser("samples/NewSample.wav"));
  EXPECT_EQ(sample.GetName(), "NewSample");
  // A sample named NewSample reports that it is not writable, yet Reverse still writes to its
  // file. Its first frame becomes the saw's last frame.
  EXPECT_FALSE(sample.IsWritable());
  sample.Reverse();
  sample.Reload();
  EXPECT_NEAR(Audio(UserRoot() / "samples" / "NewSample.wav")[0], Saw(kFrames - 1), 1e-5);
  EXPECT_TRUE(ASample(LoopFile()).IsWritable());
}

TEST_F(EditedSampleTest, AFactorNotAboveZeroFailsTheEditAndChangesNothing) {
  ASample sample(LoopFile());
  const std::string original = Bytes(SamplePath());
  // Zero, negative and NaN factors, for either time or pitch, must each throw before anything is
  // copied. That is why no undo file exists afterwards and the sample is not modified.
  const std::pair<float, float> factors[] = {
      {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, -0.5f}, {-2.0f, 1.0f}, {NAN, 1.0f}};
  for (const auto& [time, pitch] : factors) {
    try {
      sample.TimeStretch(time, pitch);
      ADD_FAILURE() << time << " " << pitch;
    } catch (const AFileException& error) {
      EXPECT_NE(std::string(error.what()).find("factor must be above 0"), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(Bytes(SamplePath()), original);
  EXPECT_FALSE(fs::exists(UndoPath()));
  EXPECT_FALSE(sample.IsModified());
}

// Fails the copy with that number (1 = the first), or the write when copy is 0.
ASample::FileOperations FailAt(int failingCopy, bool failWrite, int& copies) {
  // The counter goes up on every copy, whether or not that copy fails. The short-circuit means the
  // failing copy never calls CopyTo. Since the first copy counts as 1, a failingCopy of 0 never
  // matches.
  return {[failingCopy, &copies](const AHardwareFile& from, const AHardwareFile& to) {
            return ++copies != failingCopy && from.CopyTo(to);
          },
          [failWrite](SoundCore::Sample& sample, SoundCore::ASampleOperation* operation, int bits) {
            // A failing write returns false without calling save, so nothing is written.
            return !failWrite && sample.save(operation, bits);
          }};
}

TEST_F(EditedSampleTest, AFailureAtAnyCopyOrWriteLosesNeitherFile) {
  struct Case {
    const char* operation;
    // The edit makes two copies and then a write. Undo and revert each make three copies and no
    // write. A step number beyond the copies selects the write failure, so the edit has three
    // failing steps and the others have three each.
    int copies;  // how many copies the operation makes
    std::function<void(ASample&)> run;
    bool write;
  };
  const Case cases[] = {
      {"edit", 2, [](ASample& s) { s.Amplify(0.25f); }, true},
      {"undo", 3, [](ASample& s) { s.UndoLastEdit(); }, false},
      {"revert", 3, [](ASample& s) { s.SwapWithBackup(); }, false},
  };
  for (const Case& c : cases) {
    const int failures = c.copies + (c.write ? 1 : 0);
    for (int n = 1; n <= failures; ++n) {
      SCOPED_TRACE(std::string(c.operation) + " failing step " + std::to_string(n));
      WriteSaw(SamplePath(), kFrames);
      ASample sample(LoopFile());
      sample.MakeBackup();
      // MakeBackup then Reverse leaves the backup and the undo copy both holding the original
      // audio, while the file holds the reversed audio. So any mix-up between the three files is
      // visible.
      sample.Reverse();  // an earlier edit: undo and backup both differ from the file
      const std::string file = Bytes(SamplePath());
      const std::string undo = Bytes(UndoPath());
      const std::string backup = Bytes(BackupPath());
      int copies = 0;
      const bool failWrite = n > c.copies;
      ASample::SetFileOperations(FailAt(failWrite ? 0 : n, failWrite, copies));
      EXPECT_THROW(c.run(sample), AFileException);
      // The hooks are reset before the next iteration, so its MakeBackup and Reverse use the real
      // operations.
      ASample::SetFileOperations({});
      EXPECT_EQ(Bytes(SamplePath()), file);
      EXPECT_EQ(Bytes(UndoPath()), undo);
      EXPECT_EQ(Bytes(BackupPath()), backup);
      EXPECT_FALSE(fs::exists(ScratchPath()));
      // The earlier Reverse still stands, so the sample stays modified whichever step failed.
      EXPECT_TRUE(sample.IsModified());
    }
  }
}

TEST_F(EditedSampleTest, AnEditInAFolderThatTakesNoWritesFailsWithItsTextAndKeepsTheFiles) {
  ASample sample(LoopFile());
  // The Amplify leaves an undo copy whose bytes the failing Normalize must not overwrite.
  sample.Amplify(2.0f);  // an undo copy to keep
  const std::string file = Bytes(SamplePath());
  const std::string undo = Bytes(UndoPath());
  {
    // Writes into the samples folder fail only while this object is in scope. The file checks run
    // after it has gone.
    const FailingWrites failing(UserRoot() / "samples");
    try {
      sample.Normalize();
      ADD_FAILURE() << "the edit reported success";
    } catch (const AFileException& error) {
      EXPECT_NE(std::string(error.what()).find("File error: "), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(Bytes(SamplePath()), file);
  EXPECT_EQ(Bytes(UndoPath()), undo);
  EXPECT_FALSE(fs::exists(ScratchPath()));
}

// The error text must contain the file name, so the missing file can be identified.
TEST_F(EditedSampleTest, ReloadOfAVanishedFileNamesItsPath) {
  ASample sample(LoopFile());
  fs::remove(SamplePath());
  try {
    sample.Reload();
    ADD_FAILURE() << "reloaded a missing file";
  } catch (const AFileException& error) {
    EXPECT_NE(std::string(error.what()).find("Loop.wav"), std::string::npos) << error.what();
  }
}

TEST_F(EditedSampleTest, WithoutASampleTheLengthIsInvalid) {
  // FLAC content under a WAV name: the loader gives no sample.
  ASSERT_TRUE(SoundTesting::WriteSound(UserRoot() / "samples" / "Flac.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                       1, 44100, std::vector<float>(100, 0.25f)));
  // The loader gives no sample for FLAC data under a .wav name. The length text then falls back to
  // "invalid" and the frame count to 0.
  ASample sample(OnUser("samples/Flac.wav"));
  ASSERT_FALSE(sample.GetCurrentSample());
  EXPECT_EQ(sample.FormatLength(), "invalid");
  EXPECT_EQ(sample.GetFrameCount(), 0);
}

}  // namespace
