// What the front panel needs of the firmware, the engine facade, the storage and the settings, in
// one interface: the program uses AFirmwarePanelLink (the real services), tests a recorder.
//
// Design note
// - The panel's components call these on the GUI thread, except PostEvent, which the notification
//   handlers also call on the broadcasting thread.
// - SendRealtimeEvent hands the payload over only when it answers true; otherwise the caller still
//   owns it (the panel's senders free it then).
#pragma once

#include <string>
#include <vector>

#include "core/AFirmwareEvent.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"

class AScreenManager;

namespace juce {
class Image;
}

class APanelFirmware {
 public:
  virtual ~APanelFirmware() = default;

  // The firmware queue; takes the payload.
  virtual bool PostEvent(const AFirmwareEvent& event) = 0;
  // Offers the event at once to the screen owners; true when one took it (and its payload).
  virtual bool SendRealtimeEvent(const AFirmwareEvent& event) = 0;
  // Event 41 with the step.
  virtual void PostCursorStep(int step) = 0;

  // The LCD canvas under the LCD lock, or null (no lock held); every non-null one is unlocked.
  virtual juce::Image* LockLcdImage() = 0;
  virtual void UnlockLcdImage() = 0;
  // Paints the top screen into the canvas.
  virtual void PaintLcd() = 0;
  // The screen stack whose top screen the LCD's touches reach.
  virtual AScreenManager& Screens() = 0;

  virtual std::vector<std::string> GetInitializationErrors() const = 0;
  virtual int GetCurrentModeId() const = 0;
  virtual bool IsTopModeEditing() const = 0;
  // Whether the current mode shows its edit screen (the file tree's roots follow it).
  virtual bool IsCurrentModeEditing() const = 0;
  virtual void EnterStartMode() = 0;
  // Whether an effect bus is on; false without the effects mode.
  virtual bool IsBusEnabled(const std::string& busName) const = 0;

  // The master level (linear gain) of the system settings; storing it posts event 66.
  virtual float GetMasterVolume() const = 0;
  virtual void SetMasterVolume(float gain) = 0;
  // The plug-in build keeps the keys it is given.
  virtual bool IsPlugIn() const = 0;

  // The engine's master output levels, linear: peak-hold and smoothed; 0 without an engine.
  virtual float GetPeakLevelL() const = 0;
  virtual float GetPeakLevelR() const = 0;
  virtual float GetLevelL() const = 0;
  virtual float GetLevelR() const = 0;
  // Whether the engine's output is audible (false without an engine); its rise from silence is
  // broadcast as 2403.
  virtual bool IsOutputAudible() const = 0;

  // A disk path as a file of a mounted pack; the empty reference outside every pack.
  virtual AHardwareFile ResolvePath(const std::string& diskPath) const = 0;
  // The mounted packs in pack-id order (the storage's mount table).
  virtual std::vector<AFilesystem> GetMountedPacks() const = 0;
};

// The real services: AFirmware::Instance, the engine facade, AHardwareFileManager, ASystemSettings.
class AFirmwarePanelLink : public APanelFirmware {
 public:
  bool PostEvent(const AFirmwareEvent& event) override;
  bool SendRealtimeEvent(const AFirmwareEvent& event) override;
  void PostCursorStep(int step) override;
  juce::Image* LockLcdImage() override;
  void UnlockLcdImage() override;
  void PaintLcd() override;
  AScreenManager& Screens() override;
  std::vector<std::string> GetInitializationErrors() const override;
  int GetCurrentModeId() const override;
  bool IsTopModeEditing() const override;
  bool IsCurrentModeEditing() const override;
  void EnterStartMode() override;
  bool IsBusEnabled(const std::string& busName) const override;
  float GetMasterVolume() const override;
  void SetMasterVolume(float gain) override;
  bool IsPlugIn() const override;
  float GetPeakLevelL() const override;
  float GetPeakLevelR() const override;
  float GetLevelL() const override;
  float GetLevelR() const override;
  bool IsOutputAudible() const override;
  AHardwareFile ResolvePath(const std::string& diskPath) const override;
  std::vector<AFilesystem> GetMountedPacks() const override;
};

// Offers the event realtime and frees its payload when nobody took it.
bool OfferRealtime(APanelFirmware& firmware, const AFirmwareEvent& event);
