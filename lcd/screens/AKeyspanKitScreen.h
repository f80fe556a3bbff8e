// The keyspan page: one sound spread over the pads from a first to a last pad, each shown as a mini
// pad with its bank above it and an arrow between them. Shared by the keyspan and autochop sub-modes.
//
// Design note
// - Fields as on the edit page but with a wider sample label: name (80, 0, 376, 29), "Pad" and its
//   number, "Sample " (81, 29, 100, 28) and the sample (181, 29, 318, 28), "Bank" and its number,
//   "Group" and the group (141, 57, 358, 24). The span area (0, 81, 500, 100) holds the two banks'
//   texts at (40, 91) and (270, 91), the pads at (50, 111) and (280, 111), 33 x 40, and the arrow
//   (93, 126, 177, 20) from 10 pixels right of the first pad to 10 pixels left of the last.
// - The title is "EDIT" and the storage location shows its icon only.
#pragma once

#include <string>

#include "lcd/screens/AKitScreen.h"
#include "lcd/widgets/AMiniPad.h"

class AKeyspanKitScreen : public AKitScreen {
 public:
  static constexpr const char* kTitle = "EDIT";

  AKeyspanKitScreen();

  void Paint(ALcdCanvas& canvas) override;

  void SetName(const std::string& name) override;
  // The layer is not shown here.
  void SetPadInfo(const std::string& pad, const std::string& group, const std::string& sample, bool sampleValid,
                  const std::string& layer) override;
  void SetBankNumber(int bank) override;
  void SelectNameField(bool) override {}
  void SelectPadField(bool) override {}
  void SelectGroupField(bool) override {}
  void SelectSampleField(bool) override {}
  void SelectLayerField(bool) override {}

  // The note index within its bank (0..12 also show the note name) and the bank's number.
  void SetFirstPad(int note);
  void SetLastPad(int note);
  void SetFirstPadBank(int bank);
  void SetLastPadBank(int bank);

  const AScreenText& GetNameField() const { return nameField_; }
  const AScreenText& GetPadNumber() const { return padNumber_; }
  const AScreenText& GetSampleName() const { return sampleName_; }
  const AScreenText& GetGroupName() const { return groupName_; }
  const AScreenText& GetBankNumber() const { return bankNumber_; }
  const AScreenText& GetFirstBank() const { return firstBank_; }
  const AScreenText& GetLastBank() const { return lastBank_; }
  const AMiniPad& GetFirstPad() const { return firstPad_; }
  const AMiniPad& GetLastPad() const { return lastPad_; }

 private:
  AScreenText nameField_;
  AScreenText padLabel_;
  AScreenText padNumber_;
  AScreenText sampleLabel_;
  AScreenText sampleName_;
  AScreenText bankLabel_;
  AScreenText bankNumber_;
  AScreenText groupLabel_;
  AScreenText groupName_;
  AScreenRect spanArea_;
  AScreenText firstBank_;
  AScreenText lastBank_;
  AMiniPad firstPad_;
  AMiniPad lastPad_;
  AScreenText arrow_;
};
