// The base of every mode controller: parent and child links, one-shot actions, bank, editing flag,
// and the handling that every mode shares.
//
// Design note
// - Life cycle: created (inactive) by the mode switching -> activated, directly or by the parent's
//   attach hook, and pushes its screens -> handles events on the firmware thread while its screens are
//   on the stack -> asked to close (RequestClose): deactivated, then Exit either keeps the mode (a save
//   prompt is shown) or removes the screens and calls Leave, which deletes the controller.
// - A child controller (browse over pattern, for example) pushes its screens over its parent's, so it
//   is current while it is open; queued events reach it through the screen stack, realtime events
//   through its parent as well. A child that leaves waits for realtime calls its parent passed on to it
//   from other threads before it deletes itself.
// - Everything runs on the firmware thread except HandleRealtimeEvent (the sender's thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/AEventAction.h"
#include "core/AFirmwareEventHandler.h"

class AHardwareFile;
class ALcdCanvas;
class TiXmlElement;

class AModeController : public AFirmwareEventHandler {
 public:
  static constexpr int kBankCount = 8;
  static constexpr int kLastSoftKeyIndex = 3;

  AModeController(int modeId, AModeController* parent);
  // Deletes the pending event actions.
  ~AModeController() override;

  // The controller's own actions, then HandleControlEvent, then key presses and taps on the LCD.
  bool HandleEvent(const AFirmwareEvent& event) override;
  // The child first; when it does not take the event, HandleRealtimeControlEvent.
  bool HandleRealtimeEvent(const AFirmwareEvent& event) override;

  // Closes the child (its answer is not used), deactivates, then Exit. False keeps the mode.
  virtual bool RequestClose(int force);
  // The browse child chose a file to load or edit, or asked for its file menu.
  virtual void LoadBrowsedFile(const AHardwareFile& file);
  virtual void EditBrowsedFile(const AHardwareFile& file);
  virtual void OpenFileMenu(const AHardwareFile& file);
  // With a child: appends a "ChildMode" element filled by the child to the first "Mode" child element.
  virtual void SaveState(TiXmlElement& element);
  // True for System, Browse, Volume and the effect buses.
  virtual bool CanHostChildMode(int modeId);
  // The attach hooks the mode table calls on the parent: the effects, system and volume hooks
  // activate and accept the child, the others refuse.
  virtual bool AttachEffectsChild(AModeController* child);
  virtual bool AttachSystemChild(AModeController* child);
  virtual bool AttachVolumeChild(AModeController* child);
  virtual bool AttachBrowseChild(AModeController* child);
  virtual bool AttachExportChild(AModeController* child);
  virtual bool AttachKitChild(AModeController* child);
  virtual bool AttachJammChild(AModeController* child);
  virtual bool AttachPatternChild(AModeController* child);
  virtual bool AttachSampleChild(AModeController* child);
  virtual bool AttachSongChild(AModeController* child);
  // Posts event 73, unlinks the child (without closing it), clears the parent's child, waits for realtime
  // calls the parent passed on to this controller from other threads, then deletes this controller. The
  // caller must not touch the controller afterwards.
  virtual void Leave();
  // Leaves the mode (save prompt when the document is dirty and force is 0); false keeps the mode.
  virtual bool Exit(int force) = 0;
  // The documents this mode holds with unsaved changes (a forced quit names what it drops); none by
  // default.
  virtual std::vector<std::string> GetUnsavedDocuments() const { return {}; }
  virtual bool RestoreState(TiXmlElement& element);
  // The mode's own handling of queued events.
  virtual bool HandleControlEvent(const AFirmwareEvent& event) = 0;
  virtual bool HandleRealtimeControlEvent(const AFirmwareEvent& event);
  virtual void Paint(ALcdCanvas& canvas) = 0;
  virtual void ClearChild();
  // Negative indexes name property rows, 0-3 the soft keys.
  virtual void SelectPagePropertyAtIndex(int index) = 0;
  virtual int GetFirstSelectableIndex() = 0;
  virtual int GetLastSelectableIndex();
  virtual int GetSelectedIndex() = 0;
  // True when the payload was used.
  virtual bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) = 0;
  // Scales a wheel step by the kind of the selected property (ScaleDataWheelDelta); the base
  // leaves it as it is.
  virtual void ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                               bool& relative);
  // Changes the step of the payload in place by the property kind (APropertyKind): Shift (or
  // the Alt flag 0x1) makes big steps; interval is the time since the last step in ms.
  virtual void ScaleDataWheelDelta(DataInfo* info, std::uint32_t flags, std::uint32_t interval, bool& relative,
                                   int kind, float value, bool keepRelative);

  // The index a wheel payload selects among count rows: the current one moved by the step
  // (relative), or the absolute position's row. Wrapped around or held at the ends; -1 for no
  // rows.
  static int IndexFromDataWheel(int current, int count, const DataInfo* info, bool relative, bool wrap);
  // Events 44 and 45: scaled for the selection and applied; the payload is freed when used.
  bool HandleDataWheelEvent(const AFirmwareEvent& event);
  // Events 40 (an absolute position over the selectable rows) and 41 (a step): selects the row.
  bool HandleCursorEvent(const AFirmwareEvent& event);
  // The modifier keys held now as firmware flags: Ctrl 16, Alt 32, Ctrl+Alt 48, Ctrl+Shift 256,
  // Ctrl+Shift+Alt 288; 0 otherwise (Shift alone or none).
  static std::uint32_t CurrentModifierFlags();
  // The computer keyboard played as the device (on event 83): "9" and "8" post their key events,
  // the letters "awsedftgyhujk" play pads 0-12 while no modifier is held, one pad per poll.
  // True when an event was posted.
  bool PollComputerKeyboard();

  // Appends to the controller's actions, which take ownership; null is ignored.
  void AddEventAction(AEventAction* action);
  // The child's RequestClose (0), then ClearChild. A child that keeps its mode is left without a parent.
  void CloseChild();
  // Unlinks the child without closing it.
  void DetachChild();
  // Links a child through the mode table; false when this controller refuses it, or already has a
  // child (an existing child link is never dropped).
  bool AttachChild(AModeController* child);
  // The mode table's name of this controller's mode; "Unknown" when it has none.
  const char* GetModeName() const;

  // 0-7; other values are ignored.
  void SetBank(int bank);
  void NextBank();
  void PreviousBank();
  int GetBank() const { return bank_; }

  bool IsEditing() const { return editing_; }
  void SetEditing(bool editing) { editing_ = editing; }
  int GetModeId() const { return modeId_; }
  AModeController* GetChild() const { return child_; }
  AModeController* GetParent() const { return parent_; }
  // The last controller of the parent links.
  AModeController* GetOutermost();
  std::uint32_t GetHeldKeys() const { return heldKeys_; }
  void SetHeldKeys(std::uint32_t keys) { heldKeys_ = keys; }

  // Post the Browse (28) and Browse Samples (29) buttons.
  static void RequestBrowseMode();
  static void RequestBrowseSamplesMode();

  // Navigation keys first; then space/Play, Stop, seek keys become transport events handled at once.
  bool HandleKeyPress(const AFirmwareEvent& event);
  // Space or a keyboard's play key: the key that plays or stops.
  static bool IsPlayOrStopKey(int key);
  // Whether Space plays (true) or stops: a mode with a transport of its own answers from it; one
  // without asks the mode it sits in, and the outermost the audio driver.
  virtual bool IsTransportStopped();
  // A tap on a soft key posts it; a tap on a property row selects it.
  bool HandleLcdTap(const AFirmwareEvent& event);

 protected:
  // Activates the child and accepts it.
  bool AttachChildDefault(AModeController* child);

 private:
  // Changes the child link under the lock that realtime offers read it with.
  void SetChildLink(AModeController* child);

  AEventActionList eventActions_;
  bool editing_ = false;
  int bank_ = 0;
  AModeController* child_ = nullptr;
  AModeController* parent_;
  int modeId_;
  std::atomic<std::uint32_t> heldKeys_{0};  // pad keys 0-12, "9" bit 13, "8" bit 14
};

// Sends a pad event both ways at once: offered at once to the screen owners and queued, each
// with its own payload. An offer nobody takes has its payload freed here.
void PostPadEvent(std::uint16_t pad, std::uint16_t velocity, std::uint32_t type, std::uint32_t arg);
