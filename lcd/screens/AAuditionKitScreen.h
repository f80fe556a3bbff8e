// The kit audition page: the kit's name in a banner, the bank, and a one-octave keyboard of the pads
// of the bank (C to C), each key with its instrument's icon.
//
// Design note
// - Banner (0, 29, 500, 45), "Bank" (0, 74, 83, 24) and the bank number (83, 74, 417, 24), the
//   keyboard area (0, 98, 500, 108). Keys are 33 x 50: key 0 at (114, 150); black keys (1, 3, 6, 8,
//   10) 17 right and at y = 100 with their tip below; white keys after a black one 17 right at
//   y = 150; keys 5 and 12 (white after white) 34 right. The keyboard reaches into the upper band of
//   the soft-key row, so the soft keys show labels only and the keys are drawn after them.
// - The title is " AUDITION " and the mode name in capitals ("Instrument" in instrument mode).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "lcd/screens/AKitScreen.h"
#include "lcd/widgets/AMiniPad.h"

class AAuditionKitScreen : public AKitScreen {
 public:
  static constexpr int kKeyCount = 13;
  static constexpr int kKeyWidth = 33;
  static constexpr int kKeyHeight = 50;
  static constexpr const char* kTitlePrefix = " AUDITION ";

  explicit AAuditionKitScreen(const std::string& modeName);
  ~AAuditionKitScreen() override;

  void Paint(ALcdCanvas& canvas) override;
  // Deselects the banner first.
  void SelectField(int index) override;

  // The kit name banner.
  void SetName(const std::string& name) override;
  void SetPadInfo(const std::string&, const std::string&, const std::string&, bool, const std::string&) override {}
  void SetBankNumber(int bank) override;
  void SelectNameField(bool selected) override;
  void SelectPadField(bool) override {}
  void SelectGroupField(bool) override {}
  void SelectSampleField(bool) override {}
  void SelectLayerField(bool) override {}

  // The icon of key 0..12 by image-registry name; any other index is ignored.
  void SetPadImage(int key, const std::string& imageName);

  // The rectangle of key 0..12.
  static ALcdRect KeyBounds(int key);
  static bool IsBlackKey(int key);

  const AScreenText& GetBanner() const { return banner_; }
  const AScreenText& GetBankNumber() const { return bankNumber_; }
  const AMiniPad& GetKey(int key) const { return *keys_[static_cast<std::size_t>(key)]; }

 private:
  AScreenText banner_;
  AScreenText bankLabel_;
  AScreenText bankNumber_;
  AScreenRect keyboard_;
  std::array<std::unique_ptr<AMiniPad>, kKeyCount> keys_;
};
