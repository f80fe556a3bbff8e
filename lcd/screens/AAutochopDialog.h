// Autochop: a sample cut into slices at its onsets. The dialog shows the waveform with the onsets
// found, lets the musician set the detector's sensitivity and frequency (each change starts the
// detection again), plays each slice from the pads of a chop bank (12 slices a bank), and on "OK"
// hands the onsets to the caller, which builds the kit.
//
// Design note
// - Layout (500 x 240): background (0, 0, 500, 206) colour 8; header " AUTOCHOP"; the bank box
//   (0, 29, 83, 29) with " Chop  Bank" and the bank number (44, 32, 38, 23, 0..8); the sensitivity box
//   (83, 29, 208, 29) with its gauge (155, 32, 133, 23, starting at 0.3); the frequency box (291, 29,
//   209, 29) with its gauge (363, 32, 134, 23, starting at 0: 150 Hz, 1 is 1000 Hz); the waveform
//   (2, 60, 496, 173) of the sample's play range with the onsets as chop markers, cut off at the
//   background's bottom. Soft keys label-only: F3 "Cancel", F4 "OK".
// - Rows: -3 the bank, -2 the sensitivity, -1 the frequency, 2 and 3 the soft keys. The cursor, a tap
//   and the data wheel all work on one selection: a tap moves the cursor's order to the tapped control.
// - Threads. Each detection is one ATask whose functor owns a copy of the chop data; only the firmware
//   thread makes, starts and releases tasks. A new run first cancels the running one and waits for its
//   thread. The end message (2518) comes on the task's thread: the dialog only notes that the run has
//   ended and queues event 79 with the run's own token; on the firmware thread the result of that run,
//   unless it was cancelled, becomes the chop data's onsets and the waveform's markers. Gauges dragged on
//   the LCD (GUI thread) queue the restart to the firmware thread the same way. "OK" while a run is
//   under way waits for it and uses its onsets. The destructor stops listening and ends the running
//   task before its widgets go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/ACancelableTask.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/AScreenControlListener.h"
#include "documents/AChopData.h"
#include "engine/sound/Sample.h"
#include "lcd/AModalDialog.h"
#include "lcd/screens/ABeatDetectionFunctor.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenNumericControl.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/AWaveDisplay.h"
#include "lcd/widgets/ASelectionOrder.h"

class AAutochopDialog : public AModalDialog,
                        public AScreenControlListener,
                        public AScreenHeaderMixin,
                        public AListener {
 public:
  using ABeatDetectionFunctor = ::ABeatDetectionFunctor;
  using ADetectionTask = ATask<ABeatDetectionFunctor>;
  // (ok, argument, chop data): ok only after "OK" with onsets; the callback owns the chop data.
  using Callback = void (*)(bool ok, void* argument, AChopData* chopData);

  static constexpr int kMessageId = kMessageAutochopFinished;
  static constexpr int kBankRow = -3;
  static constexpr int kSensitivityRow = -2;
  static constexpr int kFrequencyRow = -1;
  static constexpr int kCancelKey = 2;
  static constexpr int kOkKey = 3;
  static constexpr int kSlicesPerBank = 12;
  static constexpr int kHighestBankShown = 8;
  static constexpr float kInitialSensitivity = 0.3f;
  static constexpr float kLowestCutoff = 150.0f;
  static constexpr float kCutoffSpan = 850.0f;
  static constexpr float kWheelStep = 0.05f;
  static constexpr float kAuditionVelocity = 0.9f;
  static constexpr int kBackgroundColour = LcdColour::kDeepBlue;
  static constexpr const char* kTitle = " AUTOCHOP";
  static constexpr const char* kBankName = " Chop  Bank";
  static constexpr const char* kSensitivityName = " Sensitivity";
  static constexpr const char* kFrequencyName = " Frequency";
  static constexpr const char* kNoChopsText = "No chops were detected in this sample.";

  AAutochopDialog();
  // Stops listening, then cancels the running detection and waits for it. The chop data stays.
  ~AAutochopDialog() override;

  // The waveform shows the sample; the dialog keeps its own copy to play slices of; the header shows
  // the sample's file system; chop data already given gets a copy of the sample.
  void SetSample(const SoundCore::SamplePtr& sample);
  void SetChopData(AChopData* chopData) { chopData_ = chopData; }
  void SetCallback(Callback callback, void* argument);

  // Pushes the dialog and starts the detection.
  bool Show() override;
  // The firmware's shut-down: ended as cancelled.
  void Abandon() override;
  bool HandleKeyEvent(const AFirmwareEvent& event) override;
  // A gauge dragged on the LCD: its new value, and the detection again (on the firmware thread).
  void HandleScreenControl(float value, float delta, std::string name) override;
  // 2518 from the current run's task thread.
  void HandleMessage(const ANotification& notification) override;
  void Paint(ALcdCanvas& canvas) override;

  // Cancels the running detection and starts one with the gauges' values; nothing without chop data.
  void StartDetection();
  // The bank the pads play, clamped to 0 .. onsets / 12; the bank number shows it when it can.
  void AdjustChopBank(int delta);
  void SelectRow(int id);

  int GetChopBank() const { return bank_; }
  int GetSelectedRow() const { return selectedRow_; }
  // True from the start of a run until its result is taken or dropped.
  bool IsDetecting() const { return task_ != nullptr && !resultTaken_; }
  AChopData* GetChopData() const { return chopData_; }
  SoundCore::SamplePtr GetAuditionSample() const { return auditionSample_; }
  AScreenNumericControl& GetBankControl() { return bankControl_; }
  AScreenGauge& GetSensitivityGauge() { return sensitivityGauge_; }
  AScreenGauge& GetFrequencyGauge() { return frequencyGauge_; }
  AWaveDisplay& GetWaveform() { return waveform_; }
  const AScreenWidget* GetCurrentOfOrder() const { return order_.GetCurrent(); }

 private:
  // On the firmware thread: the finished run's onsets, unless it was cancelled.
  void TakeResult();
  // Waits until the current run has ended, then takes its result.
  void WaitForResult();
  // Cancels the current run and waits for its thread.
  void StopDetection();
  void ChangeCurrentControl(float change);
  void AuditionSlice(int pad);
  // Ends with the key (2 cancelled, 3 confirmed): calls back and deletes the dialog.
  void Finish(int key);

  AScreenRect background_;
  AScreenRect bankBox_;
  AScreenMultilineText bankLabel_;
  AScreenNumericControl bankControl_;
  AScreenRect sensitivityBox_;
  AScreenText sensitivityLabel_;
  AScreenGauge sensitivityGauge_;
  AScreenRect frequencyBox_;
  AScreenText frequencyLabel_;
  AScreenGauge frequencyGauge_;
  AWaveDisplay waveform_;
  ASelectionOrder order_;

  int bank_ = 0;
  int selectedRow_ = kSensitivityRow;
  Callback callback_ = nullptr;
  void* argument_ = nullptr;
  AChopData* chopData_ = nullptr;
  SoundCore::SamplePtr auditionSample_;
  const std::int32_t restartToken_;

  // The current run: made, started and released on the firmware thread.
  ADetectionTask* task_ = nullptr;
  bool resultTaken_ = false;
  // What the task thread reads of the current run, and how it says that the run has ended.
  std::atomic<ACancelableTask*> runningTask_{nullptr};
  std::atomic<std::int32_t> runToken_{0};
  std::mutex runMutex_;
  std::condition_variable runEnded_;
  bool ended_ = false;
};

// Shows a new autochop dialog over the chop data's sample; the callback hears (ok, argument, chop
// data) when it ends. False, with nothing shown, without chop data or when the dialog could not be
// shown. Firmware thread.
bool ShowAutochopDialog(AAutochopDialog::Callback callback, void* argument, AChopData* chopData);
