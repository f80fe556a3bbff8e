// The autochop dialog.
#include "lcd/screens/AAutochopDialog.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include "core/AFirmwareEventSink.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/ADSR.h"
#include "engine/sound/Instrument.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"
#include "lcd/AScreenManager.h"

namespace {

// Three boxes share the row under the header: bank 500 / 6 = 83 wide, sensitivity (500 - 83) / 2 =
// 208 wide, and frequency from x = 291 to the right edge (209 wide).
constexpr int kWidth = 500;
constexpr int kBoxTop = AScreenHeader::kHeight;
constexpr int kBoxHeight = 29;
constexpr int kBankBoxWidth = kWidth / 6;
constexpr int kSensitivityBoxWidth = (kWidth - kBankBoxWidth) / 2;
constexpr int kFrequencyBoxX = kBankBoxWidth + kSensitivityBoxWidth;
constexpr int kLabelFont = 12;
// The background stops 34 pixels above a 240-pixel bottom, at 206.
constexpr ALcdRect kBackground{0, 0, kWidth, 240 - 34};
constexpr int kWaveTop = kBoxTop + kBoxHeight + 2;

void MakeLabel(AScreenText& label) {
  label.SetColour(LcdColour::kNavy);
  label.SetTextColour(LcdColour::kPaleGreyBlue);
  label.SetFontHeight(kLabelFont);
}

// The engine may be missing (no audio device): the dialog goes on without sound.
template <typename F>
void WithEngine(const char* what, F&& call) {
  // Only std::exception is caught: the failure is logged with the step's name and the caller goes
  // on as if the call had done nothing.
  try {
    call();
  } catch (const std::exception& e) {
    ALog::Err(std::string("Autochop: ") + what + ": " + e.what());
  }
}

void StopNotes() {
  WithEngine("stopping the notes", [] { Core::StopAllNotes(); });
}

}  // namespace

// Each gauge sits 3 pixels inside the right two thirds of its box: the sensitivity gauge at x = 83
// + 69 + 3 = 155, 208 - 69 - 6 = 133 wide. The waveform is inset 2 pixels at each side and is 206
// - 29 - 4 = 173 high.
AAutochopDialog::AAutochopDialog()
    : AScreenHeaderMixin(kWidth, this),
      background_(kBackground, this, kBackgroundColour),
      bankBox_({0, kBoxTop, kBankBoxWidth, kBoxHeight}, &background_, LcdColour::kDarkBlue),
      bankLabel_({0, kBoxTop, kBankBoxWidth / 2, kBoxHeight}, kBankName, &bankBox_),
      bankControl_({44, 32, 38, 23}, 0, kHighestBankShown, 0.0f, true, &bankBox_),
      sensitivityBox_({kBankBoxWidth, kBoxTop, kSensitivityBoxWidth, kBoxHeight}, &background_, LcdColour::kDarkBlue),
      sensitivityLabel_({kBankBoxWidth, kBoxTop, kSensitivityBoxWidth / 3, kBoxHeight}, kSensitivityName,
                        LcdJustify::kRight, &sensitivityBox_),
      sensitivityGauge_({kBankBoxWidth + kSensitivityBoxWidth / 3 + 3, kBoxTop + 3,
                         kSensitivityBoxWidth - kSensitivityBoxWidth / 3 - 6, kBoxHeight - 6},
                        true, &sensitivityBox_),
      frequencyBox_({kFrequencyBoxX, kBoxTop, kWidth - kFrequencyBoxX, kBoxHeight}, &background_,
                    LcdColour::kDarkBlue),
      frequencyLabel_({kFrequencyBoxX, kBoxTop, (kWidth - kFrequencyBoxX) / 3, kBoxHeight}, kFrequencyName,
                      LcdJustify::kRight, &frequencyBox_),
      frequencyGauge_({kFrequencyBoxX + (kWidth - kFrequencyBoxX) / 3 + 3, kBoxTop + 3,
                       (kWidth - kFrequencyBoxX) - (kWidth - kFrequencyBoxX) / 3 - 6, kBoxHeight - 6},
                      true, &frequencyBox_),
      waveform_({2, kWaveTop, kWidth - 4, kBackground.height - kBoxHeight - 4}, &background_),
      restartToken_(NextDialogEventToken()) {
  {
    const ALcdLock lock;
    SetTitle(kTitle);
    bankBox_.SetBevel(true);
    MakeLabel(bankLabel_);
    bankLabel_.SetBevel(true);
    bankControl_.SetOpaque(true);
    bankControl_.SetFillColour(LcdColour::kBlack);
    bankControl_.SetFontHeight(kLabelFont);
    bankControl_.SetId(kBankRow);
    sensitivityBox_.SetBevel(true);
    MakeLabel(sensitivityLabel_);
    sensitivityGauge_.SetHandle(true);
    sensitivityGauge_.SetValue(kInitialSensitivity);
    sensitivityGauge_.SetId(kSensitivityRow);
    frequencyBox_.SetBevel(true);
    MakeLabel(frequencyLabel_);
    frequencyLabel_.SetBevel(true);
    frequencyGauge_.SetHandle(true);
    frequencyGauge_.SetValue(0.0f);
    frequencyGauge_.SetId(kFrequencyRow);
    waveform_.SetOpaque(true);
    waveform_.SetFillColour(LcdColour::kSlateBlue);
    waveform_.SetInteractive(false);
    waveform_.SetChopMarkersShown(true);
    waveform_.SetViewMode(AWaveDisplay::kViewRange);

    SetAllSoftKeysLabelOnly(true);
    SetSoftKeyLabel("", 0);
    SetSoftKeyLabel("", 1);
    SetSoftKeyLabel("Cancel", kCancelKey);
    SetSoftKeyLabel("OK", kOkKey);
  }
  bankControl_.SetName(kBankName);
  sensitivityGauge_.SetName(kSensitivityName);
  frequencyGauge_.SetName(kFrequencyName);
  // The three controls report their changes to this dialog, which tells them apart by name.
  for (AScreenControl* control : std::array<AScreenControl*, 3>{&bankControl_, &sensitivityGauge_, &frequencyGauge_})
    control->AddListener(this);
  const std::array<AScreenWidget*, 5> order = {&bankControl_, &sensitivityGauge_, &frequencyGauge_,
                                               GetSoftKey(kCancelKey), GetSoftKey(kOkKey)};
  // The cursor walks the three controls and then the two soft keys; it starts on the sensitivity
  // gauge, which SelectRow then highlights.
  order_.Assign(order.begin(), order.end(), &sensitivityGauge_);
  SelectRow(kSensitivityRow);
  // Detection runs announce their end with kMessageId; HandleMessage picks out the current run's
  // message.
  ANotificationCenter::AddListener(kMessageId, this);
}

AAutochopDialog::~AAutochopDialog() {
  Close();
  // No end message may reach a dialog that is going; then the worker, which still holds its own
  // copy of the chop data, is ended before anything else goes.
  ANotificationCenter::RemoveListenerEverywhere(this);
  StopDetection();
}

// A null sample is ignored. The waveform shows the given sample, while slices play from a separate
// copy whose range AuditionSlice changes; chop data already attached gets the sample too.
void AAutochopDialog::SetSample(const SoundCore::SamplePtr& sample) {
  if (!sample) return;
  auditionSample_ = std::make_shared<SoundCore::Sample>(*sample);
  waveform_.SetSample(sample);
  SetStorageLocation(sample->get_file().GetFilesystem());
  if (chopData_ != nullptr) chopData_->SetSample(*sample);
}

void AAutochopDialog::SetCallback(Callback callback, void* argument) {
  callback_ = callback;
  argument_ = argument;
}

// Detection starts only once the dialog is shown, so a dialog that failed to show never owns a
// run.
bool AAutochopDialog::Show() {
  if (!AModalDialog::Show()) return false;
  StartDetection();
  return true;
}

void AAutochopDialog::Abandon() { Finish(kCancelKey); }

// --- Detection ---

void AAutochopDialog::StopDetection() {
  // task_ is cleared before Release. runningTask_ stays set through Release, so the run's end
  // message still matches, but the take event it posts then finds task_ null or a newer token and
  // is passed on.
  if (task_ == nullptr) return;
  ADetectionTask* task = task_;
  task_ = nullptr;
  // Cancels the run and waits for its thread, end message included.
  task->Release();
  runningTask_.store(nullptr);
}

void AAutochopDialog::StartDetection() {
  // With no chop data attached there is nothing to detect into.
  if (chopData_ == nullptr) return;
  StopDetection();
  waveform_.SetHighlight(0, 0);
  // The frame list is emptied at once, so OK during the new run waits for it instead of taking the
  // old onsets.
  chopData_->frames.clear();
  const auto threshold = static_cast<float>(sensitivityGauge_.GetValue());
  // The frequency gauge's value scales kCutoffSpan upward from kLowestCutoff; the sensitivity
  // gauge's value is the threshold as it stands.
  const auto cutoff = kLowestCutoff + kCutoffSpan * static_cast<float>(frequencyGauge_.GetValue());
  auto* task = new ADetectionTask(kMessageId);
  // The functor works on its own copy of the chop data, so the run never writes the caller's list;
  // TakeResult copies from it later.
  task->GetFunctor() = ABeatDetectionFunctor(new AChopData(*chopData_), threshold, cutoff);
  {
    const std::lock_guard<std::mutex> lock(runMutex_);
    // ended_ is reset under the mutex before the thread starts, so WaitForResult cannot see the
    // previous run's end.
    ended_ = false;
  }
  resultTaken_ = false;
  // A fresh token and the running task are stored before Start, so an end message or take event
  // from an earlier run no longer matches either.
  runToken_.store(NextDialogEventToken());
  runningTask_.store(task);
  task_ = task;
  try {
    task->Start();
  } catch (const std::exception& e) {
    // No thread: no run, and "OK" finds no onsets rather than waiting for ever.
    ALog::Err(std::string("Autochop: the detection could not start: ") + e.what());
    StopDetection();
  }
}

// Only an end message from the run now under way counts. It wakes WaitForResult and posts the
// run's token as a firmware event, so the result is taken on the firmware thread in
// HandleKeyEvent.
void AAutochopDialog::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessageId) return;
  ATaskMessage message;
  if (!notification.envelope.CopyMessageAs(message)) return;
  // Another dialog's run, or a run of ours that was replaced, is not ours to take.
  if (message.GetTask() == nullptr || message.GetTask() != runningTask_.load()) return;
  {
    const std::lock_guard<std::mutex> lock(runMutex_);
    ended_ = true;
  }
  runEnded_.notify_all();
  AFirmwareEvent taken;
  taken.type = kEventPassesDialogs;
  taken.param = AFirmwareEvent::ParamFromInt(runToken_.load());
  PostFirmwareEvent(taken);
}

void AAutochopDialog::TakeResult() {
  if (task_ == nullptr || resultTaken_) return;
  // A run's result is taken once; the flag is set even when the run was cancelled, so a second
  // take event does nothing.
  resultTaken_ = true;
  const ABeatDetectionFunctor& run = task_->GetFunctor();
  // A cancelled run found only part of the onsets.
  if (run.WasCancelled() || run.GetChopData() == nullptr || chopData_ == nullptr) return;
  const AChopData& result = *run.GetChopData();
  if (result.GetSample()) chopData_->SetSample(*result.GetSample());
  // The onsets and tag go into the caller's chop data, and the same frames become the waveform's
  // markers.
  chopData_->frames = result.frames;
  chopData_->tag = result.tag;
  waveform_.SetChopMarkers(std::vector<int>(result.frames.begin(), result.frames.end()));
  AScreenManager::RequestLcdRefresh();
}

void AAutochopDialog::WaitForResult() {
  if (task_ == nullptr || resultTaken_) return;
  {
    // The run is not cancelled, so it ends by itself. Its thread also ends when the end message could
    // not be sent; the functor's work is done either way.
    std::unique_lock<std::mutex> lock(runMutex_);
    // Waits in 10 ms slices for the end message, and stops waiting early once the task's thread is
    // no longer running.
    while (!runEnded_.wait_for(lock, std::chrono::milliseconds(10), [&] { return ended_; })) {
      if (!task_->IsRunning()) break;
    }
  }
  TakeResult();
}

// --- Events ---

void AAutochopDialog::HandleScreenControl(float value, float, std::string name) {
  // A gauge touch sets the gauge and posts the restart token, so the restart runs later through
  // HandleKeyEvent. A bank touch only moves the bank number.
  if (name == kSensitivityName || name == kFrequencyName) {
    (name == kSensitivityName ? sensitivityGauge_ : frequencyGauge_).SetValue(value);
    // The touch comes on the GUI thread: tasks are made and ended on the firmware thread only.
    AFirmwareEvent restart;
    restart.type = kEventPassesDialogs;
    restart.param = AFirmwareEvent::ParamFromInt(restartToken_);
    PostFirmwareEvent(restart);
  } else if (name == kBankName) {
    bankControl_.SetValue(value);
  }
}

void AAutochopDialog::ChangeCurrentControl(float change) {
  auto* control = dynamic_cast<AScreenControl*>(order_.GetCurrent());
  if (control == nullptr) return;
  const auto [minimum, maximum] = control->GetRange();
  const double value = std::clamp(control->GetValue() + static_cast<double>(change), static_cast<double>(minimum),
                                  static_cast<double>(maximum));
  control->SetValue(static_cast<float>(value));
}

bool AAutochopDialog::HandleKeyEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    case kEventPassesDialogs:
      // Tokens that are neither this dialog's restart token nor its current run's return false, so
      // the event passes on to other dialogs.
      if (event.IntParam() == restartToken_) {
        StartDetection();
        return true;
      }
      if (task_ != nullptr && event.IntParam() == runToken_.load()) {
        TakeResult();
        return true;
      }
      return false;
    case kEventStop:
      StopNotes();
      return true;
    case kEventSoftKey:
    case kEventDataButton: {
      // The data button presses whatever the cursor is on, and finishes the dialog only when that
      // row's id is Cancel's or OK's.
      const int key = event.type == kEventSoftKey ? event.IntParam() : selectedRow_;
      if (key == kCancelKey || key == kOkKey) Finish(key);
      return true;
    }
    case kEventBankUp:
      AdjustChopBank(1);
      return true;
    case kEventBankDown:
      AdjustChopBank(-1);
      return true;
    case kEventCursorPosition:
    case kEventCursorStep: {
      int step = event.IntParam();
      if (event.type == kEventCursorPosition) {
        const float* position = event.Payload<float>();
        // The position times 3, rounded down, is the step: 0.5 gives floor(1.5) = 1. Without a
        // payload the cursor stays.
        step = position != nullptr ? static_cast<int>(std::floor(3.0f * *position)) : 0;
      }
      if (const AScreenWidget* current = order_.Step(step)) SelectRow(current->GetId());
      return true;
    }
    case kEventDataWheelPosition:
    case kEventDataWheelStep: {
      const DataInfo* data = event.Payload<DataInfo>();
      const float amount = data != nullptr ? data->delta : 0.0f;
      const auto* control = dynamic_cast<const AScreenControl*>(order_.GetCurrent());
      // Position events and steps with the wrap flag move like a drag: the delta is scaled by the
      // control's whole range, so 0.25 on a 0..1 gauge adds 0.25. Plain steps use 1 per unit on
      // the bank row and kWheelStep elsewhere.
      const bool asDrag = event.type == kEventDataWheelPosition ||
                          (event.flags & AFirmwareEventFlags::kWrapSelection) != 0;
      float change = amount * (selectedRow_ == kBankRow ? 1.0f : kWheelStep);
      if (asDrag && control != nullptr) {
        const auto [minimum, maximum] = control->GetRange();
        change = amount * static_cast<float>(maximum - minimum);
      }
      ChangeCurrentControl(change);
      // Off the bank row, any wheel move restarts detection directly, as key events already arrive
      // on the firmware thread.
      if (selectedRow_ != kBankRow) StartDetection();
      return true;
    }
    case kEventPadDown: {
      const PadInfo* pad = event.Payload<PadInfo>();
      if (pad != nullptr) AuditionSlice(pad->pad);
      return true;
    }
    case kEventAudition:
      Finish(kCancelKey);
      return true;
    case kEventKeyPress:
      return PostNavigationKeyEvents(event);
    case kEventLcdTap: {
      // The cursor's order follows the tap, so the wheel changes the control the musician sees selected.
      const std::int32_t id = event.IntParam();
      // Taps on anything but the three controls are consumed and change nothing.
      if (id != kBankRow && id != kSensitivityRow && id != kFrequencyRow) return true;
      const std::array<AScreenWidget*, 5> order = {&bankControl_, &sensitivityGauge_, &frequencyGauge_,
                                                   GetSoftKey(kCancelKey), GetSoftKey(kOkKey)};
      order_.Assign(order.begin(), order.end(), FindWidgetById(id));
      SelectRow(id);
      return true;
    }
    default:
      return false;
  }
}

void AAutochopDialog::AdjustChopBank(int delta) {
  if (chopData_ == nullptr) return;
  // The highest bank is the onset count divided by kSlicesPerBank, rounded down; with no onsets
  // only bank 0 is left.
  const int highest = static_cast<int>(chopData_->frames.size() / kSlicesPerBank);
  bank_ = std::clamp(bank_ + delta, 0, highest);
  // Beyond 8 the number refuses the bank and keeps showing 8; the pads play the higher bank.
  bankControl_.SetValue(static_cast<float>(bank_));
}

void AAutochopDialog::SelectRow(int id) {
  selectedRow_ = id;
  bankControl_.SetSelected(id == kBankRow);
  sensitivityGauge_.SetSelected(id == kSensitivityRow);
  frequencyGauge_.SetSelected(id == kFrequencyRow);
  SelectField(id < 0 ? -1 : id);
}

// Slice s runs from onset s - 1 to onset s, the first from frame 0 and the last (s equal to the
// onset count) to the sample's length; frames count from the sample's start frame. With onsets
// {1000, 5000} in bank 0, pad 1 plays 1000..5000 and pad 2 plays 5000 to the end. A slice past the
// last is ignored.
void AAutochopDialog::AuditionSlice(int pad) {
  if (chopData_ == nullptr || !chopData_->GetSample() || !auditionSample_) return;
  const std::vector<std::uint32_t>& frames = chopData_->frames;
  const auto slice = static_cast<std::size_t>(pad + kSlicesPerBank * bank_);
  if (pad < 0 || slice > frames.size()) return;
  const SoundCore::Sample& sample = *chopData_->GetSample();
  const std::uint32_t start = slice > 0 ? frames[slice - 1] : 0;
  const std::uint32_t end = slice < frames.size() ? frames[slice] : sample.get_end_frame() - sample.get_start_frame();
  waveform_.SetHighlight(static_cast<int>(start), static_cast<int>(end));
  // A fresh copy for each slice: a note of the previous slice may still be reading the old one's range.
  auto played = std::make_shared<SoundCore::Sample>(*auditionSample_);
  // The slice's bounds are relative to the start frame, which is added back to both ends for
  // set_range.
  played->set_range(start + sample.get_start_frame(), end + sample.get_start_frame());
  auditionSample_ = played;

  auto preview = std::make_shared<SoundCore::Instrument>("", "", std::make_unique<SoundCore::ADSR>(0.0f, 0.0f, 1.0f, 1000.0f));
  preview->set_layer(std::make_shared<SoundCore::InstrumentLayer>(played), 0);
  preview->set_send_level(SoundCore::Instrument::kVerbSend, 0.0f);
  preview->set_send_level(SoundCore::Instrument::kEchoSend, 0.0f);
  preview->set_send_level(SoundCore::Instrument::kFreakSend, 1.0f);
  // Notes still sounding are stopped, so only the new slice plays.
  StopNotes();
  WithEngine("playing a slice", [&] { Core::NoteOn(preview, kAuditionVelocity, 0.0f, -1, 0, nullptr); });
}

// Cancel and the audition key finish unconfirmed; OK waits for the run and turns into a cancel,
// after a notice, when no onsets were found. The callback then gets the caller's chop data, and
// the dialog deletes itself, so nothing may touch it after this returns.
void AAutochopDialog::Finish(int key) {
  StopNotes();
  bool confirmed = key == kOkKey;
  if (confirmed) {
    // Every restart empties the list: a run under way has the onsets the musician is waiting for.
    WaitForResult();
    if (chopData_ == nullptr || chopData_->frames.empty()) {
      ShowConfirmation(kNoChopsText, "", "OK", nullptr, nullptr, nullptr);
      confirmed = false;
    }
  }
  StopDetection();
  Close();
  if (callback_ != nullptr) callback_(confirmed, argument_, chopData_);
  delete this;
}

// --- Drawing ---

void AAutochopDialog::Paint(ALcdCanvas& canvas) {
  // The background and the waveform reach over the band above the soft keys and their upper half.
  std::vector<ALcdRect> drawnAgain = AreasBeginDrawDrawsOver();
  const bool cleared = BeginDraw(canvas);
  canvas.SaveState();
  // Drawing is clipped to the background, and the SaveState/RestoreState pair keeps that clip from
  // reaching EndDraw.
  canvas.ReduceClip(background_.GetBounds());
  // A cleared page or a dirty background redraws every group; otherwise only the background and
  // waveform inside the areas BeginDraw drew over are repainted.
  const bool all = cleared || background_.IsDirty();
  DrawStacked(canvas, {&background_}, all);
  DrawStacked(canvas, {&GetHeader()}, all);
  DrawStacked(canvas, {&bankBox_, &bankLabel_, &bankControl_}, all);
  DrawStacked(canvas, {&sensitivityBox_, &sensitivityLabel_, &sensitivityGauge_}, all);
  DrawStacked(canvas, {&frequencyBox_, &frequencyLabel_, &frequencyGauge_}, all);
  DrawStacked(canvas, {&waveform_}, all);
  if (!all) RepaintInside(canvas, drawnAgain, {&background_, &waveform_});
  canvas.RestoreState();
  EndDraw(canvas);
}

// A null chop data pointer returns false. The unique_ptr deletes the dialog if Show fails; once
// shown, ownership passes to the dialog, which deletes itself in Finish.
bool ShowAutochopDialog(AAutochopDialog::Callback callback, void* argument, AChopData* chopData) {
  if (chopData == nullptr) return false;
  auto dialog = std::make_unique<AAutochopDialog>();
  dialog->SetSample(chopData->GetSample());
  dialog->SetCallback(callback, argument);
  dialog->SetChopData(chopData);
  if (!dialog->Show()) return false;
  dialog.release();
  return true;
}
