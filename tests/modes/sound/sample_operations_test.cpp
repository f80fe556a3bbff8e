// Sample mode's processing and document flows on generated WAV files in a real user pack, driven
// through the soft keys, buttons and dialogs as a musician would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "SampleModeFixture.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "engine/sound/SampleOperations.h"
#include "lcd/screens/ASampleOperationDialogs.h"
#include "storage/StorageMessages.h"

namespace {

using namespace SampleModeTest;

constexpr int kToneFrames = 8820;
// Compared whole against QuestionText(), which in this file joins a question's text and its button
// labels with '|' separators.
const std::string kReadOnlyAlert = "This sample is read-only. Make a copy to perform edits.||OK";

// Each test gets two generated WAVs in the user pack's samples folder, Tone.wav and Other.wav,
// plus helpers that open Sample mode on a file by name and read the result back from disk.
class SampleModeOperations : public SampleMode {
 protected:
  SampleModeOperations() {
    // Amplify's expected peak of 0.5 × gain relies on this ramp's loudest sample having magnitude
    // 0.5.
    WriteRamp(TonePath(), kToneFrames, -0.5f, 0.25f);
    // Other.wav is the second file that the load-question tests switch to while Tone is edited.
    WriteRamp(UserRoot() / "samples/Other.wav", 2000, 0.1f, 0.1f);
  }
  // Clears any file-operation hook a test installed through ASample::SetFileOperations, so it does
  // not outlive that test.
  ~SampleModeOperations() override { ASample::SetFileOperations({}); }

  fs::path TonePath() const { return UserRoot() / "samples/Tone.wav"; }
  // Sample mode on the file, on the edit page.
  ASampleModeController& EditFile(const std::string& name) {
    // Reuses the controller if Sample mode is already open and opens it otherwise; either way the
    // file is then chosen and the edit event posted, so callers land on the edit screen.
    ASampleModeController& mode = controller_ != nullptr ? *controller_ : Open();
    Choose(name);
    Post(kEventEdit);
    EXPECT_EQ(mode.GetCurrentScreenIndex(), ASampleModeController::kEditScreen);
    return mode;
  }
  void Choose(const std::string& name) {
    // Posts the file-chosen event with an AFileMessage for the named file in the user pack's
    // samples as its payload.
    PostPayload(kEventFileChosen, AFirmwareEvent::MessageParam(new AFileMessage(UserSample(name))));
  }
  // Null whenever the top screen is not a sample-operation dialog, which is how the tests check
  // that a dialog has closed.
  ASampleOperationDialog* Dialog() { return dynamic_cast<ASampleOperationDialog*>(firmware_.GetTopScreen()); }
  // Reads the file from disk, so each comparison checks what was written to the file rather than
  // the sample in memory.
  std::vector<float> Tone() { return ReadWav(TonePath()).samples; }
};

TEST_F(SampleModeOperations, ReverseNormalizeAndOneLevelOfUndoWorkOnTheFile) {
  const std::vector<float> original = Tone();
  ASampleModeController& mode = EditFile("Tone.wav");
  ASSERT_EQ(mode.GetCurrentObject()->GetName(), "Tone");

  // Reverse writes straight to the file: the read-back equals the original samples in reverse
  // order.
  Press("Reverse");
  std::vector<float> reversed = original;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(Tone(), reversed);
  EXPECT_TRUE(mode.GetCurrentObject()->IsModified());

  // Undo holds one level and toggles: the first undo restores the original, and the second swaps
  // the reversed version back in.
  Post(kEventUndo);
  EXPECT_EQ(Tone(), original) << "undo";
  Post(kEventUndo);
  EXPECT_EQ(Tone(), reversed) << "a second undo brings the edit back";

  Press("Normalize");
  // Normalize scales the file so its peak magnitude is 1, within 1e-3.
  EXPECT_NEAR(Peak(ReadWav(TonePath())), 1.0f, 1e-3f);
  // Undo after Normalize returns to the reversed data, not the original, because only the latest
  // edit is held.
  Post(kEventUndo);
  EXPECT_EQ(Tone(), reversed);
}

TEST_F(SampleModeOperations, AmplifyPreviewsTheGainCancelRestoresItAndOkWritesIt) {
  const std::vector<float> original = Tone();
  ASampleModeController& mode = EditFile("Tone.wav");
  Press("Amplify");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->GetPrompt().GetText(), "Enter gain value");
  for (int i = 0; i < 6; ++i) Wheel(1.0f);
  // Six wheel steps of 1 dB give +6 dB, which is 10^(6/20) ≈ 1.9953 as a linear gain, and it is
  // set on the preview instrument before anything is written.
  EXPECT_NEAR(mode.GetPreviewInstrument()->get_gain(), 1.9953f, 1e-3f) << "Play would sound +6 dB";
  // Cancel closes the dialog and puts the preview gain back to unity.
  SoftKey(ASampleOperationDialog::kCancelButton);
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_EQ(mode.GetPreviewInstrument()->get_gain(), 1.0f);
  EXPECT_EQ(Tone(), original) << "cancel writes nothing";

  Press("Amplify");
  for (int i = 0; i < 6; ++i) Wheel(-1.0f);
  SoftKey(ASampleOperationDialog::kOkButton);
  EXPECT_EQ(mode.GetPreviewInstrument()->get_gain(), 1.0f);
  // Six steps down give −6 dB, about 0.50119; OK writes it to the file and resets the preview, so
  // Tone's 0.5 peak becomes about 0.2506.
  EXPECT_NEAR(Peak(ReadWav(TonePath())), 0.5f * 0.50119f, 1e-3f);
}

TEST_F(SampleModeOperations, TimeStretchByTwoDoublesTheLength) {
  ASampleModeController& mode = EditFile("Tone.wav");
  Press("Time Stretch");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->GetPrompt().GetText(), "Enter TimeStretch Factor");
  Wheel(1.0f, AFirmwareEventFlags::kAlt);  // whole steps: 2.00
  SoftKey(ASampleOperationDialog::kOkButton);
  // The length is allowed 1% of 2 × 8820 = 17640 frames, so the stretch need not give exactly
  // double.
  EXPECT_NEAR(static_cast<double>(ReadWav(TonePath()).frames), 2.0 * kToneFrames, 0.01 * kToneFrames);
  // The controller's sample reports the same frame count as the file after the stretch.
  EXPECT_EQ(mode.GetCurrentObject()->GetFrameCount(), ReadWav(TonePath()).frames);
}

TEST_F(SampleModeOperations, PitchShiftAsksTheSampleForTheRateFactorOfTheSemitones) {
  // Pairs a semitone count with the pitch scale the test expects the sample to be asked for; 12
  // and −12 are an octave up and down, 2 and 0.5.
  struct Shift {
    int semitones;
    float factor;
  };
  std::vector<std::pair<float, float>> asked;
  // The save hook records each time-stretch operation's time ratio and pitch scale and then saves
  // as usual, so the test sees exactly what the sample was asked to do.
  ASample::SetFileOperations(
      {nullptr, [&asked](SoundCore::Sample& sample, SoundCore::ASampleOperation* operation, int bits) {
         if (auto* stretch = dynamic_cast<SoundCore::ATimeStretchOperation*>(operation))
           asked.emplace_back(stretch->GetTimeRatio(), stretch->GetPitchScale());
         return sample.save(operation, bits);
       }});
  ASampleModeController& mode = EditFile("Tone.wav");
  for (const Shift& shift : {Shift{12, 2.0f}, Shift{-12, 0.5f}, Shift{6, 1.5f}}) {
    // Cleared on each round so that the size check counts only this OK.
    asked.clear();
    Press("Pitch Shift");
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->GetPrompt().GetText(), "Enter Pitch Shift (Semitones)");
    // The dialog opens at 1 semitone; whole steps from there.
    const int steps = shift.semitones - 1;
    // From the starting 1 semitone, 12 takes 11 steps up and −12 takes 13 steps down.
    for (int i = 0; i < std::abs(steps); ++i) Wheel(steps > 0 ? 1.0f : -1.0f, AFirmwareEventFlags::kAlt);
    SoftKey(ASampleOperationDialog::kOkButton);
    ASSERT_EQ(asked.size(), 1u) << shift.semitones;
    // A pitch shift is asked for with a time ratio of 1, so the length is kept.
    EXPECT_FLOAT_EQ(asked[0].first, 1.0f);
    EXPECT_FLOAT_EQ(asked[0].second, shift.factor) << shift.semitones << " semitones";
  }
  EXPECT_TRUE(mode.GetCurrentObject()->IsModified());
}

// The owner-write bit decides, not access(), which says "writable" to root.
TEST_F(SampleModeOperations, AFileWithoutTheOwnerWriteBitRefusesEveryEditWithTheReadOnlyAlert) {
  WriteRamp(UserRoot() / "samples/Fixed.wav", 3000, 0.2f, -0.2f);
  const std::vector<float> original = ReadWav(UserRoot() / "samples/Fixed.wav").samples;
  ::chmod((UserRoot() / "samples/Fixed.wav").c_str(), 0444);
  ASampleModeController& mode = EditFile("Fixed.wav");
  // Every editing key, including those that would open a dialog, must show the alert instead.
  for (const char* key : {"Reverse", "Normalize", "Amplify", "Pitch Shift"}) {
    Press(key);
    EXPECT_EQ(QuestionText(), kReadOnlyAlert) << key;
    Yes();
    // Dismissing the alert returns to the edit screen with no dialog left open.
    EXPECT_EQ(mode.GetCurrentScreenIndex(), ASampleModeController::kEditScreen);
  }
  // Neither the file nor the sample object changed after four refused edits.
  EXPECT_EQ(ReadWav(UserRoot() / "samples/Fixed.wav").samples, original);
  EXPECT_FALSE(mode.GetCurrentObject()->IsModified());
}

// --- Document flows ----------------------------------------------------------------------------------

class MessageLog : public AListener {
 public:
  explicit MessageLog(std::vector<int> ids) {
    for (int id : ids) ANotificationCenter::AddListener(id, this);
  }
  // Unregisters from every id, so the notification center is not left holding this destroyed
  // listener.
  ~MessageLog() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& notification) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(notification.messageId);
  }
  // Returns a copy taken under the lock.
  std::vector<int> Ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> ids_;
};

TEST_F(SampleModeOperations, SaveWritesAnEditedSampleInPlace) {
  ASampleModeController& mode = EditFile("Tone.wav");
  Press("Reverse");
  const std::vector<float> reversed = Tone();
  // Saving an edited user sample writes in place: one timed message, the modified flag cleared,
  // the content unchanged from the edit, and the name still Tone.
  Post(kEventSave);
  EXPECT_EQ(TimedMessages(), std::vector<std::string>{"Sample saved successfully."});
  EXPECT_FALSE(mode.GetCurrentObject()->IsModified());
  EXPECT_EQ(Tone(), reversed);
  EXPECT_EQ(mode.GetCurrentObject()->GetName(), "Tone");
}

TEST_F(SampleModeOperations, DuplicateNamesTheNextFreeCopyAndCancelLeavesNothing) {
  // Tone_copy.wav is taken, so the proposed name must skip on to Tone_copy2.
  WriteRamp(UserRoot() / "samples/Tone_copy.wav", 100, 0.0f, 0.0f);
  ASampleModeController& mode = Open();
  Choose("Tone.wav");
  Post(kEventDuplicate);
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(SavePrompt(), "Name your sample");
  EXPECT_EQ(SavePage()->GetNameField().GetText(), "Tone_copy2");
  SoftKey(3);  // cancel
  // Cancel creates no file, and the selection stays on Tone.
  EXPECT_TRUE(FindFile(UserRoot(), "Tone_copy2.wav").empty());
  EXPECT_EQ(mode.GetCurrentObject()->GetName(), "Tone");
}

TEST_F(SampleModeOperations, DeleteAsksThenDeletesBetweenTheLongOperationMessages) {
  // Created before the delete, so it catches both messages.
  MessageLog log({kMessageLongOperationStarts, kMessageLongOperationEnded});
  ASampleModeController& mode = Open();
  Choose("Tone.wav");
  Post(kEventDelete);
  EXPECT_EQ(QuestionText(), "Are you sure you want to delete Tone?|No|Yes");
  Yes();
  EXPECT_FALSE(fs::exists(TonePath()));
  // Exactly one start message and one end message, in that order, around the deletion.
  EXPECT_EQ(log.Ids(), (std::vector<int>{kMessageLongOperationStarts, kMessageLongOperationEnded}));
  ASSERT_NE(mode.GetCurrentObject(), nullptr);
  // After the delete another sample is selected rather than none.
  EXPECT_NE(mode.GetCurrentObject()->GetName(), "Tone");
}

TEST_F(SampleModeOperations, NoAtTheLoadQuestionPutsTheFileBackAsItWasLoaded) {
  const std::vector<float> original = Tone();
  ASampleModeController& mode = EditFile("Tone.wav");
  Press("Reverse");
  ASSERT_NE(Tone(), original);
  Choose("Other.wav");
  // Choosing another file while Tone has unsaved edits asks the load question first.
  EXPECT_EQ(QuestionText(), std::string(ASampleModeController::kLoadNewText) + "|No|Yes");
  No();
  // No drops the edit, and since edits are already on disk, the file is put back to its loaded
  // content.
  EXPECT_EQ(Tone(), original) << "the changes were dropped";
  EXPECT_EQ(mode.GetCurrentObject()->GetName(), "Other");
}

TEST_F(SampleModeOperations, ARecordingOnTheScratchSampleIsSavedUnderANameNeverOverTheScratch) {
  ASampleModeController& mode = Open();
  Press("New");
  Post(kEventRecord);
  Post(kEventPlay);
  Blocks(8);
  Post(kEventStop);
  const int takeFrames = mode.GetCurrentObject()->GetFrameCount();
  // Eight blocks of kBlock frames each make up the whole take.
  ASSERT_EQ(takeFrames, 8 * static_cast<int>(kBlock));

  Post(kEventSave);
  // The scratch sample asks for a name on save instead of saving in place.
  ASSERT_NE(SavePage(), nullptr) << "the scratch sample asks for a name";
  EXPECT_EQ(SavePrompt(), "Name your sample");
  SaveAs("Take1");
  const fs::path saved = FindFile(UserRoot() / "samples", "Take1.wav");
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(ReadWav(saved).frames, takeFrames);
  // The take goes to the user pack as Take1, while the factory NewSample.wav keeps its 4410
  // frames.
  EXPECT_EQ(ReadWav(FactoryRoot() / "samples/NewSample.wav").frames, 4410)
      << "the scratch sample is untouched";
  EXPECT_EQ(mode.GetCurrentObject()->GetName(), "Take1");
}

TEST_F(SampleModeOperations, YesAtTheLoadQuestionKeepsARecordingInTheNamedFileWhileTheNextSampleLoads) {
  ASampleModeController& mode = Open();
  Press("New");
  Post(kEventRecord);
  Post(kEventPlay);
  Blocks(6);
  Post(kEventStop);
  Choose("Other.wav");
  EXPECT_EQ(QuestionText(), std::string(ASampleModeController::kLoadNewText) + "|No|Yes");
  Yes();
  // Yes opens the name page for the take while Other has already become the current sample.
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(mode.GetCurrentObject()->GetName(), "Other") << "the next sample loaded meanwhile";
  // Another take meanwhile must not reach the copy being named.
  SaveAs("Kept");
  const fs::path kept = FindFile(UserRoot() / "samples", "Kept.wav");
  ASSERT_FALSE(kept.empty());
  // The kept file has the first take's six blocks, not any later recording.
  EXPECT_EQ(ReadWav(kept).frames, 6 * static_cast<int>(kBlock));
  EXPECT_EQ(mode.GetCurrentObject()->GetName(), "Other");
}

}  // namespace
