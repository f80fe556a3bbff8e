// Sample mode opened over Kit mode: the sample it closes on, recorded from the driver's input and
// saved, or chosen from the packs, goes onto the pad selected in Kit mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SampleModeFixture.h"
#include "documents/ADrumkit.h"
#include "engine/sound/Sample.h"
#include "modes/sound/AKitModeController.h"
#include "modes/sound/AKitPropertyHandler.h"
#include "modes/sound/ASampleModeController.h"
#include "storage/AHardwareFileManager.h"

namespace {

using namespace SampleModeTest;
using KitHolder = std::unique_ptr<ADrumkit, SoundCore::AReleaseReference>;

class KitSampleChild : public SampleMode {
 protected:
  KitSampleChild() {
    fs::create_directories(UserRoot() / "drumkits");
    EXPECT_TRUE(ADrumkit::WriteBlankKitFile(
        AHardwareFile("drumkits\\Blank.qddk", AHardwareFileManager::Instance()->GetUserFilesystem())));
  }
  ~KitSampleChild() override {
    if (kit_ != nullptr && EditableObjectFlows::IsLiveController(kit_)) {
      kit_->RequestClose(1);
      RunQueued();
    }
    if (kit_ != nullptr && EditableObjectFlows::IsLiveController(kit_)) delete kit_;
    controller_ = nullptr;  // a child of the kit, gone with it
  }

  // Kit mode (made once) on its edit page with the pad selected, and Sample mode opened over it.
  ASampleModeController* OpenOverKit(int pad) {
    if (kit_ == nullptr) {
      kit_ = new AKitModeController(false, nullptr, nullptr);
      kit_->Activate();
      RunQueued();
      Post(kEventEdit);
    }
    EXPECT_TRUE(kit_->SelectPad(pad));
    auto* child = new ASampleModeController(nullptr, kit_);
    if (!kit_->AttachChild(child)) {
      delete child;
      return nullptr;
    }
    RunQueued();
    controller_ = child;
    return child;
  }
  // The file on layer 0 of the pad's note in bank 0; empty when it holds no sample.
  std::string PadSample(int pad) {
    KitHolder kit(kit_->AcquireKit());
    const SoundCore::SamplePtr sample = AKitPropertyHandler::SampleOf(kit.get(), pad, 0);
    return sample != nullptr ? sample->get_file().GetPath() : std::string();
  }

  AKitModeController* kit_ = nullptr;
};

TEST_F(KitSampleChild, ARecordedTakeSavedOnLeavingGoesOntoTheSelectedPad) {
  ASampleModeController* sample = OpenOverKit(2);
  ASSERT_NE(sample, nullptr);
  ASSERT_EQ(kit_->GetChild(), sample);
  EXPECT_EQ(sample->GetCurrentScreenIndex(), ASampleModeController::kRecordScreen)
      << "over a kit Sample mode opens ready to record";
  Post(kEventRecord);
  Post(kEventPlay);
  ASSERT_TRUE(sample->IsRecording());
  Blocks(12);
  RecordTick();
  Post(kEventStop);
  ASSERT_FALSE(sample->IsRecording());

  EXPECT_FALSE(sample->RequestClose(0));
  EXPECT_EQ(QuestionText(), "\nExiting...\n\n\n\nDo you want to save your sample?|No|Yes");
  Yes();
  SaveAs("Take");
  RunQueued();
  controller_ = nullptr;
  ASSERT_EQ(kit_->GetChild(), nullptr) << "Sample mode left once the take was saved";
  const fs::path take = FindFile(UserRoot() / "samples", "Take.wav");
  ASSERT_FALSE(take.empty());
  EXPECT_GT(Peak(ReadWav(take)), 0.1f) << "the take holds the input";
  EXPECT_EQ(AHardwareFile(PadSample(2), AHardwareFileManager::Instance()->GetUserFilesystem()).GetBaseName(),
            "Take");
  EXPECT_TRUE(PadSample(1).empty()) << "only the selected pad";
  EXPECT_TRUE(kit_->IsDirty());
}

TEST_F(KitSampleChild, AChosenSampleGoesOntoTheSelectedPadAndTheBlankOneDoesNot) {
  WriteRamp(UserRoot() / "samples/Drums/Ramp.wav", 4410, -0.5f, 0.5f);
  ASampleModeController* sample = OpenOverKit(3);
  ASSERT_NE(sample, nullptr);
  sample->OpenSampleFile(UserSample("Drums\\Ramp.wav"));
  RunQueued();
  EXPECT_TRUE(sample->RequestClose(0));
  RunQueued();
  controller_ = nullptr;
  EXPECT_EQ(kit_->GetChild(), nullptr);
  EXPECT_EQ(PadSample(3), "samples\\Drums\\Ramp.wav");

  // Closed on the blank sample it opened with: the pad stays as it was.
  sample = OpenOverKit(4);
  ASSERT_NE(sample, nullptr);
  EXPECT_TRUE(sample->RequestClose(0));
  RunQueued();
  controller_ = nullptr;
  EXPECT_TRUE(PadSample(4).empty());
}

}  // namespace
