// The effects mode: choosing, auditioning, editing and storing the effect preset of one effect bus,
// and switching buses on and off.
//
// Design note
// - One controller serves one bus ("delay", "reverb", "freak" or "compEq", mode ids 11-14). The
//   firmware makes it for the bus whose button was pressed (OpenBus with the preset it remembers for
//   that bus) and attaches it as a child of the current mode. Another bus's button replaces it with a
//   controller for that bus; the open bus's own button is refused.
// - Two pages: the audition page (fixed soft keys "File", "Edit", "New", "On/Off") and the edit page,
//   which shows the preset's parameters two at a time on soft keys 0 and 1 and on two touch gauges,
//   page by page. The "freak" bus offers every catalogue effect the other buses do not use; choosing
//   one on the effect row swaps the engine's freak effect and the preset's effect.
// - Saving, copying, renaming, deleting and the save questions are the editable-object flows. The
//   preset's handlers are views on the live engine parameters: their values are captured into the
//   preset before anything is stored or another preset is read (which changes the same parameters).
// - The static bus operations (GetBusEffectNames, IsBusEnabled, ToggleBus) need no controller; the
//   firmware reaches the last two through its links. A slot whose plug-in is not installed has an
//   empty name and is no effect of its bus: it is neither switched, asked nor added to a preset.
// - Threads: everything runs on the firmware thread. What arrives elsewhere is handed over to it by
//   an event that passes dialogs (79, with a token of this controller): a file system mounted or
//   removed (2523), a bus switched (2509) and a touch on a gauge (the GUI thread, under the LCD lock).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ANotificationCenter.h"
#include "core/AScreenControlListener.h"
#include "documents/AEffectPreset.h"
#include "modes/sound/AEffectPresetTraits.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFile.h"

class AAuditionEffectPresetScreen;
class AEditEffectPresetScreen;
class AEffectPresetPropertyHandler;
class AEffectPresetScreen;
class TiXmlElement;

class AEffectsModeController : public AEditableObjectController<AEffectPreset>,
                               public AListener,
                               public AScreenControlListener {
 public:
  static constexpr const char* kDelayBus = "delay";
  static constexpr const char* kReverbBus = "reverb";
  static constexpr const char* kFreakBus = "freak";
  static constexpr const char* kCompEqBus = "compEq";
  static constexpr const char* kCompEqLabel = "BANG";

  // Selection indexes: the two rows above the four soft keys.
  static constexpr int kPresetRow = -2;
  static constexpr int kEffectRow = -1;
  static constexpr int kOnOffKey = 3;
  static constexpr int kPreviousPageKey = 5;
  static constexpr int kNextPageKey = 6;
  // Widget ids of the edit page.
  static constexpr int kPresetNameFieldId = -2;
  static constexpr int kEffectNameFieldId = -1;
  static constexpr int kGaugeOneId = -1024;
  static constexpr int kGaugeTwoId = -1025;
  // A "Sync" handler on soft key 1 gives gauge two one step per note length.
  static constexpr const char* kSyncName = "Sync";
  static constexpr int kSyncGaugeSteps = 8;

  static constexpr const char* kModeStateName = "Effects";
  static constexpr const char* kSavePrompt = "Do you want to save your effect preset?";
  static constexpr const char* kNewPresetPrompt = "Enter a name for the new effect preset.";
  static constexpr const char* kRenamePrompt = "Enter a new name for the preset.";
  static constexpr const char* kCannotDeleteProperty = "You can't delete or clear the selected property.";
  static constexpr const char* kNoPresetText = "No effect preset\n";

  // Made by the firmware with the bus's mode id and no parent; OpenBus follows.
  AEffectsModeController(int modeId, AModeController* parent);
  ~AEffectsModeController() override;

  // --- the buses, without a controller ---
  // The bus's effect names joined by ",": "delay" slot 1, "reverb" slot 0, "freak" slot 2 (the active
  // freak effect), "compEq" slot 4 then slot 3; "" for any other name.
  static std::string GetBusEffectNames(const std::string& bus);
  // Whether the bus's first effect is switched on.
  static bool IsBusEnabled(const std::string& bus);
  // Flips each of the bus's effects by itself, sets the bus's light to the state read last and
  // announces the change (2509).
  static void ToggleBus(const std::string& bus);
  // "BANG" for "compEq", else the bus name.
  static std::string BusLabel(const std::string& bus);

  // --- opening and presets ---
  // Makes the screens, sets the bus, makes its preset list and loads the preset (the first of the
  // list when the file is not in it; the bus's new preset when the list is empty).
  void OpenBus(const std::string& bus, const AHardwareFile& presetFile);
  // 0..count-1: the list's preset; -1 or past the end: the bus's new preset; false for other negative
  // indexes (nothing changes) and for a preset that could not be read (the mode then has none).
  bool SelectPreset(int index);
  // The file's preset, when the list holds it.
  bool SelectPresetFile(const AHardwareFile& file);
  // The freak effect of the effect list's entry (only on "freak" does the engine change).
  void SelectEffectIndex(int index);
  bool SelectEffectByName(const std::string& name);
  // Adds the bus's effects that the preset lacks (marks it changed). Not for "freak".
  void AddMissingEffects();

  // --- showing ---
  void ShowAuditionScreen();
  void ShowEditScreen();
  void ShowPreset();
  void ShowPage(int page);
  void ShowCurrentEffect();
  void UpdateBusHeader();
  void ShowSoftKey(AEffectPresetPropertyHandler* handler, int key);
  void UpdateParameterGauge(AEffectPresetPropertyHandler* handler, int key);
  void NextPage();
  void PreviousPage();

  // --- keys ---
  bool HandleSoftKey(int key);
  bool HandleDelete();
  void HandleAudition();
  bool DuplicatePreset();
  bool RenamePreset();
  // The selection of a row (negative) or a soft key; false when no key can be selected that way.
  bool SelectPageProperty(int index);

  // --- AModeController ---
  void Activate() override;
  void SaveState(TiXmlElement& element) override;
  bool AttachEffectsChild(AModeController* child) override;
  void Leave() override;
  bool Exit(int force) override;
  bool RestoreState(TiXmlElement& element) override;
  bool HandleControlEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  void SelectPagePropertyAtIndex(int index) override { SelectPageProperty(index); }
  int GetFirstSelectableIndex() override { return kPresetRow; }
  int GetSelectedIndex() override { return selectedIndex_; }
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override;

  // --- the document flows ---
  std::string GetSavePromptText() const override { return kSavePrompt; }
  void CurrentObjectChanged(AEffectPreset* preset) override;
  void CurrentObjectRemoved(AEffectPreset* preset) override;
  void RefreshObjectPaths(AEffectPreset* preset) override;
  AFileListView* GetObjectListView() override { return presetList_.get(); }

  // 2509 and 2523, on the thread that broadcasts: handed to the firmware thread.
  void HandleMessage(const ANotification& notification) override;
  // A gauge of the edit page moved (GUI thread): handed to the firmware thread.
  void HandleScreenControl(float value, float change, std::string controlName) override;

  // --- what the pages show (tests and the firmware) ---
  const std::string& GetBusName() const { return busName_; }
  const std::vector<std::string>& GetEffectList() const { return effectList_; }
  int GetCurrentEffectIndex() const { return currentEffectIndex_; }
  int GetCurrentPage() const { return currentPage_; }
  int GetPageCount() const { return pageCount_; }
  AEffectPresetPropertyHandler* GetSoftKeyHandler(int key) const;
  AEffectPresetScreen* GetCurrentScreen() const { return currentScreen_; }
  AAuditionEffectPresetScreen* GetAuditionScreen() const { return auditionScreen_.get(); }
  AEditEffectPresetScreen* GetEditScreen() const { return editScreen_.get(); }
  AFileListView* GetPresetList() const { return presetList_.get(); }

 private:
  struct GaugeChange {
    float change;
    std::string name;
  };

  void CreateScreens();
  void SetBus(const std::string& bus);
  void BuildEffectList();
  void ComputePageCount();
  // Switches the page on the stack: the current page off, the new one on.
  void ReplaceScreen(AEffectPresetScreen* screen);
  bool IsFreakBus() const { return busName_ == kFreakBus; }
  bool IsSelectableKey(int key) const;
  // After the list changed under the preset: the preset's file selected again, or the first preset.
  void RefreshPresetList();
  void CaptureValues();
  // The events of the tokens below, on the firmware thread.
  bool HandleHandOver(const AFirmwareEvent& event);
  void ApplyGaugeChange(const GaugeChange& change);
  void PostHandOver(std::int32_t token);

  std::unique_ptr<AFileListView> presetList_;
  std::vector<std::string> effectList_;
  int currentEffectIndex_ = 0;
  std::string busName_;
  std::unique_ptr<AAuditionEffectPresetScreen> auditionScreen_;
  std::unique_ptr<AEditEffectPresetScreen> editScreen_;
  AEffectPresetScreen* currentScreen_ = nullptr;
  int currentPage_ = 0;
  AEffectPresetPropertyHandler* softKeys_[4] = {nullptr, nullptr, nullptr, nullptr};
  int selectedIndex_ = 0;
  int pageCount_ = 0;

  const std::int32_t listToken_;
  const std::int32_t busToken_;
  const std::int32_t gaugeToken_;
  std::mutex gaugeMutex_;
  std::vector<GaugeChange> gaugeChanges_;
};

namespace Modes {

// The four buses' factory (each builds a controller and opens its bus) and the firmware's links to
// the bus switch and state.
void RegisterEffectsModes();

}  // namespace Modes
