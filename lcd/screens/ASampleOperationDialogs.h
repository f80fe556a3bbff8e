// The small dialogs that ask for the value of a sample operation: the gain of an amplify (in dB), the
// factor of a time stretch and of a pitch shift.
//
// Design note
// - A prompt above one value field that the data wheel changes while the field is current; the
//   cursor moves between the field and the "Cancel" and "OK" soft keys (F3, F4). Every change calls
//   the caller back with button 4 and the new value; Cancel (2) or OK (3) closes the dialog and
//   calls back once more with that button.
// - A dialog made by its show function deletes itself once it has called back; a dialog the caller
//   handed to the show function stays the caller's (it leaves the stack and can be shown again).
// - Every event a dialog takes is freed by the modal dialog it is (HandleEvent), exactly once: the
//   key handler never frees a payload itself.
// - Firmware thread only; painting on the GUI thread under the LCD lock.
#pragma once

#include <string>

#include "lcd/AModalDialog.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/ASelectionOrder.h"

class ASampleOperationDialog : public AModalDialog {
 public:
  using Callback = void (*)(int button, float value, void* target, void* argument);

  static constexpr int kCancelButton = 2;
  static constexpr int kOkButton = 3;
  static constexpr int kChangedButton = 4;
  static constexpr const char* kDefaultPrompt = "no message yet";

  ~ASampleOperationDialog() override;

  void SetPrompt(const std::string& text);
  void SetCallback(Callback callback, void* target, void* argument);
  void SetValueFieldId(int id);
  virtual void SelectValue(bool on);
  // Set by the show functions for a dialog they made.
  void SetDeletesItself(bool deletesItself) { deletesItself_ = deletesItself; }

  bool HandleKeyEvent(const AFirmwareEvent& event) override;
  // Closed as cancelled.
  void Abandon() override;
  void Paint(ALcdCanvas& canvas) override;

  float GetValue() const { return value_; }
  int GetButton() const { return button_; }
  bool IsFinished() const { return finished_; }
  const AScreenMultilineText& GetPrompt() const { return prompt_; }
  const AScreenText& GetValueField() const { return valueField_; }
  const ASelectionOrder& GetSelectionOrder() const { return order_; }

 protected:
  ASampleOperationDialog(float value, const std::string& text);

  // The value after one wheel step (direction by the sign, coarse with the modifier).
  virtual float Step(float value, bool up, bool coarse) const = 0;
  virtual std::string Format(float value) const = 0;
  // Whether the audition key (53) cancels the dialog.
  virtual bool AuditionCancels() const { return true; }

 private:
  void Finish(int button);
  void ChangeValue(const AFirmwareEvent& event);
  void StepSelection(int steps);

  Callback callback_ = nullptr;
  void* target_ = nullptr;
  void* argument_ = nullptr;
  int button_ = 0;
  bool finished_ = false;
  AScreenMultilineText prompt_;
  AScreenText valueField_;
  float value_;
  ASelectionOrder order_;
  bool deletesItself_ = false;
};

// The gain in whole dB, -58 .. 24: "+3 dB", "0 dB", "-12 dB".
class AAmplifyScreen : public ASampleOperationDialog {
 public:
  static constexpr float kMinimum = -58.0f;
  static constexpr float kMaximum = 24.0f;
  AAmplifyScreen();
  static std::string FormatGain(float decibels);

 protected:
  float Step(float value, bool up, bool coarse) const override;
  std::string Format(float value) const override { return FormatGain(value); }
};

// The time factor, at least 0.01, in hundredths (whole steps with the modifier).
class ATimeStretchScreen : public ASampleOperationDialog {
 public:
  static constexpr float kMinimum = 0.01f;
  ATimeStretchScreen();
  // Three significant digits, the point always shown: "1.00", "0.500", "12.0".
  static std::string FormatFactor(float factor);

 protected:
  float Step(float value, bool up, bool coarse) const override;
  std::string Format(float value) const override { return FormatFactor(value); }
};

// The pitch factor in tenths (whole steps with the modifier), without bounds: the operation refuses
// a factor that is not above 0.
class APitchShiftScreen : public ASampleOperationDialog {
 public:
  APitchShiftScreen();

 protected:
  float Step(float value, bool up, bool coarse) const override;
  std::string Format(float value) const override { return ATimeStretchScreen::FormatFactor(value); }
  bool AuditionCancels() const override { return false; }
};

// Uses the given dialog (it stays the caller's) or makes a new one (which deletes itself), sets the
// prompt and the callback, and shows it. True.
bool ShowAmplifyScreen(AAmplifyScreen* dialog, const std::string& prompt,
                       ASampleOperationDialog::Callback callback, void* target, void* argument);
bool ShowTimeStretchScreen(ATimeStretchScreen* dialog, const std::string& prompt,
                           ASampleOperationDialog::Callback callback, void* target, void* argument);
bool ShowPitchShiftScreen(APitchShiftScreen* dialog, const std::string& prompt,
                          ASampleOperationDialog::Callback callback, void* target, void* argument);
