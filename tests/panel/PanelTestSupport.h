// Support for the front-panel tests: the GUI framework started once per test program, a message
// loop pumped until a condition holds, a recording stand-in for the firmware, X input through XTEST,
// and the window's picture written to the test output.
//
// Every panel test runs under Xvfb and holds the ctest resource lock "x_input" (tests/panel/
// CMakeLists.txt): the X input tests move the one pointer and keyboard of the display.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AFirmwareEvent.h"
#include "lcd/ALcdCanvas.h"
#include "lcd/AScreen.h"
#include "lcd/widgets/AScreenNumericControl.h"
#include "panel/APanelFirmware.h"
#include "tests/lcd/LcdTestFirmware.h"

namespace PanelTest {

// Runs the GUI framework's messages until the condition holds or the time is up; the condition's
// last answer.
// Generous by default: a loaded machine running the sanitized suite can hold the X server and the
// timers back for seconds; a wait whose condition holds ends at once.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000);
// Runs the messages for a while (to show that something does NOT happen).
void PumpFor(int ms);

// One event as the panel sent it, with its payload read out.
struct Sent {
  std::uint32_t type = 0;
  std::int32_t param = 0;
  std::uint32_t flags = 0;
  bool realtime = false;
  int pad = -1;
  int velocity = -1;
  float value = 0.0f;   // float payloads; DataInfo's position
  float change = 0.0f;  // DataInfo's change
  std::string text;     // bus name, or the message's text
  int dropPad = -1;     // event 33's pad
  std::string Describe() const;
};

// The panel's firmware: records every event (queued, realtime, and what the LCD touch path posts),
// frees their payloads, answers the mode questions as the test sets them, and lends a screen stack
// and a canvas to the LCD.
class RecordingFirmware : public APanelFirmware {
 public:
  RecordingFirmware();
  ~RecordingFirmware() override;

  bool PostEvent(const AFirmwareEvent& event) override;
  bool SendRealtimeEvent(const AFirmwareEvent& event) override;
  void PostCursorStep(int step) override;
  juce::Image* LockLcdImage() override;
  void UnlockLcdImage() override;
  void PaintLcd() override;
  AScreenManager& Screens() override { return screens_; }
  std::vector<std::string> GetInitializationErrors() const override { return {}; }
  int GetCurrentModeId() const override { return mode; }
  bool IsTopModeEditing() const override { return editing; }
  bool IsCurrentModeEditing() const override { return editing; }
  void EnterStartMode() override { ++startModeEntered; }
  bool IsBusEnabled(const std::string& bus) const override { return bus == enabledBus; }
  float GetMasterVolume() const override { return masterVolume; }
  void SetMasterVolume(float gain) override {
    masterVolume = gain;
    storedVolumes.push_back(gain);
  }
  bool IsPlugIn() const override { return false; }
  float GetPeakLevelL() const override { return peakL; }
  float GetPeakLevelR() const override { return peakR; }
  float GetLevelL() const override {
    ++levelReads;
    return levelL;
  }
  float GetLevelR() const override { return levelR; }
  bool IsOutputAudible() const override { return audible; }
  AHardwareFile ResolvePath(const std::string& diskPath) const override;
  // The packs set below, or the storage's mount table when it exists and realStorage is set.
  std::vector<AFilesystem> GetMountedPacks() const override;

  std::vector<Sent> Take();
  std::vector<Sent> Peek() const;
  std::size_t Count() const;
  // The events of one type so far: what a test waits for when the window may add others of its own
  // (a modifier or keyboard-state event after a focus change).
  std::size_t CountOf(std::uint32_t type) const;

  LcdTest::TestFirmware& TestScreens() { return screens_; }
  ALcdCanvas& Canvas() { return canvas_; }

  int mode = 16;
  bool editing = false;
  std::string enabledBus;
  float masterVolume = 1.0f;
  std::vector<float> storedVolumes;
  float peakL = 0.0f, peakR = 0.0f, levelL = 0.0f, levelR = 0.0f;
  bool audible = false;
  mutable int levelReads = 0;  // how often the meter read the levels
  int startModeEntered = 0;
  int lcdPaints = 0;  // how often the LCD had the top screen painted
  std::vector<AFilesystem> packs;
  bool realStorage = false;
  bool hasCanvas = true;
  // Realtime offers go on to this firmware (a real one with test controllers) when set.
  std::function<bool(const AFirmwareEvent&)> realtimeOwner;

 private:
  void Record(const AFirmwareEvent& event, bool realtime);

  LcdTest::TestFirmware screens_;
  ALcdCanvas canvas_;
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
};

// The X display's pointer and keyboard, driven through XTEST (the events go through the X server
// like a user's).
class XInput {
 public:
  XInput();
  ~XInput();
  bool IsOpen() const { return display_ != nullptr; }
  void MoveTo(juce::Point<int> screen);
  void Button(bool down);
  void Click(juce::Point<int> screen);
  // A key by its X keysym name ("a", "space", "Control_L", "Shift_L", "Up").
  void Key(const char* keysym, bool down);
  void Tap(const char* keysym);
  // Gives the X keyboard focus to the component's window (there is no window manager to do it).
  void Focus(juce::Component& component);
  void Sync();

 private:
  void* display_ = nullptr;
};

// An LCD page with a field of id -3 (a number 0..10) and the four soft keys.
class NumberPage : public AScreen {
 public:
  NumberPage() { number.SetId(-3); }
  void Paint(ALcdCanvas& canvas) override {
    BeginDraw(canvas);
    EndDraw(canvas);
  }
  AScreenNumericControl number{{100, 100, 50, 30}, 0, 10, 5.0f, true, this};
};

// The component's picture as it draws itself.
juce::Image Snapshot(juce::Component& component);
// Where failing and per-run pictures go.
std::filesystem::path OutputFolder();
void WritePng(const juce::Image& image, const std::string& name);

}  // namespace PanelTest
