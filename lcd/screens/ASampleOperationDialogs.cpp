// The amplify, time-stretch and pitch-shift dialogs: layout, keys and closing.
#include "lcd/screens/ASampleOperationDialogs.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "core/AFirmwareEventSink.h"
#include "core/AKeyCodes.h"
#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

// The prompt takes rows 0..86 and the value field rows 87..204, reaching into the band that
// BeginDraw draws above the soft keys.
constexpr ALcdRect kPromptBounds{0, 0, 500, 87};
constexpr ALcdRect kValueBounds{0, 87, 500, 205 - 87};
constexpr int kFontHeight = 24;

// Half away from zero, to hundredths; never -0.
float RoundToHundredths(float value) {
  // For example, 1.234 becomes 123.4, rounds to 123 and returns 1.23. A result of -0 compares
  // equal to 0 and is replaced by +0, so the value never formats as "-0".
  const float rounded = std::round(value * 100.0f) / 100.0f;
  return rounded == 0.0f ? 0.0f : rounded;
}

// Tab and Shift+Tab step the cursor, Up and Down turn the data wheel, as everywhere on the LCD.
bool PostNavigationKey(const AFirmwareEvent& keyPress) {
  // Tab posts a cursor step of +1 and Shift+Tab -1. Up and Down post a wheel step of ±1 carrying
  // the key's flags, so Alt still selects the coarse step. Any other key returns false, leaving
  // the event unhandled.
  const int key = keyPress.IntParam();
  if (key == AKeyCode::kTab) {
    const int step = (keyPress.flags & AFirmwareEventFlags::kShift) != 0 ? -1 : 1;
    return PostFirmwareEvent(AFirmwareEvent{kEventCursorStep, 0, AFirmwareEvent::ParamFromInt(step), 0, 0});
  }
  if (key == AKeyCode::kUp || key == AKeyCode::kDown) {
    const float step = key == AKeyCode::kUp ? 1.0f : -1.0f;
    return PostFirmwareEvent(AFirmwareEvent{
        kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, step}), 0, keyPress.flags});
  }
  return false;
}

template <class Dialog>
bool ShowDialog(Dialog* dialog, const std::string& prompt, ASampleOperationDialog::Callback callback,
                void* target, void* argument) {
  // With no dialog given, one is made that deletes itself. If Show fails, the unique_ptr deletes
  // it. On success ownership is released, because Finish deletes it. A dialog passed in by the
  // caller is never deleted here.
  std::unique_ptr<Dialog> made;
  if (dialog == nullptr) {
    made = std::make_unique<Dialog>();
    dialog = made.get();
    dialog->SetDeletesItself(true);
  }
  dialog->SetPrompt(prompt);
  dialog->SetCallback(callback, target, argument);
  if (!dialog->Show()) return false;  // a dialog made here goes with `made`
  static_cast<void>(made.release());  // it deletes itself when it closes
  return true;
}

}  // namespace

// --- ASampleOperationDialog ---------------------------------------------------------------------

ASampleOperationDialog::ASampleOperationDialog(float value, const std::string& text)
    : prompt_(kPromptBounds, kDefaultPrompt, LcdJustify::kCentred, this),
      valueField_(kValueBounds, text, LcdJustify::kCentred, this),
      value_(value) {
  const ALcdLock lock;
  // Soft keys 0 and 1 are blanked and disabled, so only Cancel and OK can be pressed.
  SetAllSoftKeysLabelOnly(true);
  for (unsigned key : {0u, 1u}) {
    SetSoftKeyLabel("", key);
    SetSoftKeyEnabled(false, key);
  }
  SetSoftKeyLabel("Cancel", kCancelButton);
  SetSoftKeyLabel("OK", kOkButton);
  // The cast gives the braced list a single element type.
  for (AScreenText* text : {static_cast<AScreenText*>(&prompt_), &valueField_}) {
    text->SetFontHeight(kFontHeight);
    text->SetOpaque(true);
    text->SetBevel(true);
  }
  prompt_.SetFillColour(LcdColour::kDarkBlue);
  valueField_.SetFillColour(LcdColour::kSlateBlue);
  valueField_.SetTakesDrags(true);
  // Focus cycles through the value field, Cancel and OK, starting on the value field, which also
  // starts selected.
  AScreenWidget* order[] = {&valueField_, GetSoftKey(kCancelButton), GetSoftKey(kOkButton)};
  order_.Assign(std::begin(order), std::end(order), &valueField_);
  valueField_.SetSelected(true);
}

ASampleOperationDialog::~ASampleOperationDialog() = default;

void ASampleOperationDialog::SetPrompt(const std::string& text) { prompt_.SetText(text); }

void ASampleOperationDialog::SetCallback(Callback callback, void* target, void* argument) {
  // The callback is called with kChangedButton on every value change and with the pressed button
  // on finish.
  callback_ = callback;
  target_ = target;
  argument_ = argument;
}

void ASampleOperationDialog::SetValueFieldId(int id) {
  const ALcdLock lock;
  valueField_.SetId(id);
}

void ASampleOperationDialog::SelectValue(bool on) { valueField_.SetSelected(on); }

bool ASampleOperationDialog::HandleKeyEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    case kEventSoftKey: {
      // Other soft keys are consumed without action.
      const int key = event.IntParam();
      if (key == kCancelButton || key == kOkButton) Finish(key);
      return true;
    }
    case kEventDataButton: {
      // The data button finishes only when Cancel or OK has focus; on the value field it is
      // consumed and does nothing.
      const AScreenWidget* current = order_.GetCurrent();
      if (current == GetSoftKey(kCancelButton))
        Finish(kCancelButton);
      else if (current == GetSoftKey(kOkButton))
        Finish(kOkButton);
      return true;
    }
    case kEventCursorStep:
      StepSelection(event.IntParam());
      return true;
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      // Taken in every case: the modal dialog frees the payload.
      if (order_.GetCurrent() == &valueField_) ChangeValue(event);
      return true;
    case kEventAudition:
      // The dialog cancels only when AuditionCancels() allows it; otherwise the event passes on
      // unhandled.
      if (!AuditionCancels()) return false;
      Finish(kCancelButton);
      return true;
    case kEventKeyPress:
      // The key is turned into a cursor or wheel event and posted, and that event comes back
      // through this handler.
      return PostNavigationKey(event);
    default:
      return false;
  }
}

void ASampleOperationDialog::StepSelection(int steps) {
  const ALcdLock lock;
  // When the value field gets focus, SelectField(-1) deselects the soft keys. When a key gets
  // focus, the value is deselected and that key selected, so exactly one of them shows selected.
  AScreenWidget* current = order_.Step(steps);
  if (current == &valueField_) {
    SelectValue(true);
    SelectField(-1);
  } else {
    SelectValue(false);
    SelectSoftKey(current);
  }
}

void ASampleOperationDialog::ChangeValue(const AFirmwareEvent& event) {
  const DataInfo* wheel = event.Payload<DataInfo>();
  // Only the sign of delta matters: each event moves exactly one step, and a missing payload or
  // zero delta counts as up. For example, a time stretch of 1.00 with Alt and a positive delta
  // becomes 2.00.
  const float delta = wheel != nullptr ? wheel->delta : 0.0f;
  const bool coarse = (event.flags & AFirmwareEventFlags::kAlt) != 0;
  value_ = Step(value_, delta >= 0.0f, coarse);
  valueField_.SetText(Format(value_));
  if (callback_ != nullptr) callback_(kChangedButton, value_, target_, argument_);
}

void ASampleOperationDialog::Finish(int button) {
  // The button is stored, the dialog closed and finished_ set before the callback runs. The
  // self-delete comes last, so no member is touched after it.
  button_ = button;
  Close();
  finished_ = true;
  if (callback_ != nullptr) callback_(button, value_, target_, argument_);
  if (deletesItself_) delete this;
}

// Abandoning reports Cancel with the current value.
void ASampleOperationDialog::Abandon() { Finish(kCancelButton); }

void ASampleOperationDialog::Paint(ALcdCanvas& canvas) {
  // The value field reaches over the band above the soft keys, which BeginDraw draws on every paint, and
  // over the keys' title strip: where those were drawn again, so is the field.
  std::vector<ALcdRect> drawnBefore = AreasBeginDrawDrawsOver();
  // The areas are collected before BeginDraw, so DrawLayered knows where BeginDraw painted over
  // the field and draws the field again there.
  const bool cleared = BeginDraw(canvas);
  DrawLayered(canvas, {&prompt_, &valueField_}, std::move(drawnBefore), cleared);
  EndDraw(canvas);
}

// --- The three dialogs ------------------------------------------------------------------------------

AAmplifyScreen::AAmplifyScreen() : ASampleOperationDialog(0.0f, "0 dB") {}

float AAmplifyScreen::Step(float value, bool up, bool) const {
  // Steps are 1 dB, and the coarse flag is ignored. A step past kMinimum or kMaximum leaves the
  // value where it was rather than clamping.
  const float next = value + (up ? 1.0f : -1.0f);
  return next < kMinimum || next > kMaximum ? value : next;
}

std::string AAmplifyScreen::FormatGain(float decibels) {
  char text[32];
  // Positive gains get a leading plus: 3 gives "+3 dB", -2 gives "-2 dB", and 0 gives "0 dB".
  std::snprintf(text, sizeof text, "%s%g dB", decibels > 0.0f ? "+" : "", static_cast<double>(decibels));
  return text;
}

ATimeStretchScreen::ATimeStretchScreen() : ASampleOperationDialog(1.0f, "1") {}

float ATimeStretchScreen::Step(float value, bool up, bool coarse) const {
  // The value is clamped up to kMinimum and then rounded. For example, 1.00 stepped down finely
  // gives 0.99. No upper limit is applied.
  const float step = coarse ? 1.0f : 0.01f;
  float next = value + (up ? step : -step);
  if (next < kMinimum) next = kMinimum;
  return RoundToHundredths(next);
}

std::string ATimeStretchScreen::FormatFactor(float factor) {
  char text[32];
  // "%#.3g" keeps three significant digits with trailing zeros: 1 gives "1.00", 0.5 gives "0.500",
  // and 12 gives "12.0".
  std::snprintf(text, sizeof text, "%#.3g", static_cast<double>(factor));
  return text;
}

APitchShiftScreen::APitchShiftScreen() : ASampleOperationDialog(1.0f, "1") {}

float APitchShiftScreen::Step(float value, bool up, bool coarse) const {
  // The fine step is 0.1 and the coarse step 1, with no limit; for example, 1.0 stepped down gives
  // 0.9.
  const float step = coarse ? 1.0f : 0.1f;
  return RoundToHundredths(value + (up ? step : -step));
}

bool ShowAmplifyScreen(AAmplifyScreen* dialog, const std::string& prompt,
                       ASampleOperationDialog::Callback callback, void* target, void* argument) {
  // Passing null makes a new self-deleting dialog; a dialog passed in is reused with the new
  // prompt and callback.
  return ShowDialog(dialog, prompt, callback, target, argument);
}

bool ShowTimeStretchScreen(ATimeStretchScreen* dialog, const std::string& prompt,
                           ASampleOperationDialog::Callback callback, void* target, void* argument) {
  return ShowDialog(dialog, prompt, callback, target, argument);
}

bool ShowPitchShiftScreen(APitchShiftScreen* dialog, const std::string& prompt,
                          ASampleOperationDialog::Callback callback, void* target, void* argument) {
  return ShowDialog(dialog, prompt, callback, target, argument);
}
