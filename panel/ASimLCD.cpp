#include "panel/ASimLCD.h"

#include "core/AFirmwareEvent.h"
#include "core/ALatencyProbe.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "panel/AFileTreeDragSource.h"
#include "panel/AKeyTranslation.h"
#include "panel/APanelFirmware.h"
#include "storage/StorageMessages.h"

ASimLCD::ASimLCD(APanelFirmware& firmware)
    : juce::Component("simulated LCD"), firmware_(firmware), touch_(firmware.Screens()) {
  setSize(192, 64);
  ANotificationCenter::AddListener(kMessageQueueDrained, this);
  ANotificationCenter::AddListener(kMessageLcdRefresh, this);
  ANotificationCenter::AddListener(kMessageBeat, this);
  ANotificationCenter::AddListener(kMessageLcdRectDirty, this);
  addChangeListener(this);
}

ASimLCD::~ASimLCD() {
  // First, so that no broadcast reaches a half-destroyed component.
  ANotificationCenter::RemoveListenerEverywhere(this);
  removeChangeListener(this);
}

void ASimLCD::HandleMessage(const ANotification& notification) {
  if (notification.messageId == kMessageLcdRectDirty) {
    const ARectMessage& r = notification.envelope.GetMessageAs<ARectMessage>();
    const std::lock_guard<std::mutex> lock(dirtyMutex_);
    dirty_.push_back({r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()});
    return;
  }
  sendChangeMessage();
}

void ASimLCD::changeListenerCallback(juce::ChangeBroadcaster* source) {
  if (source != this) return;
  const std::lock_guard<std::mutex> lock(dirtyMutex_);
  if (dirty_.empty()) {
    RequestRepaint(getLocalBounds());
    return;
  }
  for (const ALcdRect& r : dirty_) RequestRepaint({r.x, r.y, r.width, r.height});
  dirty_.clear();
}

void ASimLCD::paint(juce::Graphics& g) {
  juce::Image* image = firmware_.LockLcdImage();
  if (image != nullptr) firmware_.PaintLcd();
  g.fillAll(juce::Colour(kBackground));
  if (image == nullptr) return;
  const int x = (getWidth() - image->getWidth()) / 2;
  const int y = (getHeight() - image->getHeight()) / 2;
  g.drawImageAt(*image, x, y);
  firmware_.UnlockLcdImage();
}

std::uint32_t ASimLCD::DataModifierFlags(const juce::ModifierKeys& mods) {
  if (mods.isCtrlDown() && mods.isShiftDown()) return 0x40;
  if (mods.isAltDown() && mods.isShiftDown()) return 0x80;
  if (mods.isAltDown()) return 1;
  return 0;
}

std::int32_t ASimLCD::FindWidgetAt(int x, int y, bool& hit) { return touch_.FindWidgetAt({x, y}, hit); }

void ASimLCD::mouseDown(const juce::MouseEvent& e) { touch_.MouseDown({e.x, e.y}); }

void ASimLCD::mouseDrag(const juce::MouseEvent& e) {
  touch_.MouseDrag({e.x, e.y}, DataModifierFlags(juce::ModifierKeys::getCurrentModifiersRealtime()));
}

void ASimLCD::mouseUp(const juce::MouseEvent& e) { touch_.MouseUp({e.x, e.y}); }

bool ASimLCD::keyPressed(const juce::KeyPress& key, juce::Component*) {
  const juce::ModifierKeys mods = key.getModifiers();
  std::uint32_t flags = DataModifierFlags(mods);
  if (mods.isShiftDown()) flags += 0x200;
  const int code = DeviceKeyCode(key);
  // A character with Ctrl is one of the window's commands (Ctrl+N is New), never typed into a name.
  // (Ctrl+3 types the Escape character: the key, not what it types, tells.)
  const int keyCode = key.getKeyCode();
  if (mods.isCtrlDown() && keyCode >= ' ' && keyCode < 0x7F) return firmware_.IsPlugIn();
  AFirmwareEvent event;
  event.type = kEventKeyPress;
  event.param = AFirmwareEvent::ParamFromInt(code);
  event.flags = flags;
  firmware_.PostEvent(event);
  // The desktop program lets the key go on to the panel's own keys and the command key mappings.
  return firmware_.IsPlugIn();
}

bool ASimLCD::keyStateChanged(bool isKeyDown, juce::Component*) {
  if (isKeyDown) ALatencyProbe::MarkPadPress("key");
  OfferRealtime(firmware_, AFirmwareEvent{kEventKeyboardStateChanged});
  return true;
}

void ASimLCD::itemDropped(const SourceDetails& details) {
  const auto* tree = dynamic_cast<const AFileTreeDragSource*>(details.sourceComponent.get());
  if (tree == nullptr) return;
  std::string path;
  bool isDirectory = false;
  if (!tree->GetSelectedFile(path, isDirectory) || isDirectory) return;
  bool hit = false;
  const std::int32_t id = FindWidgetAt(details.localPosition.x, details.localPosition.y, hit);
  // Negative ids are the pages' fields: the drop selects the field first.
  if (hit && id < 0) firmware_.PostEvent(AFirmwareEvent{kEventLcdTap, 0, AFirmwareEvent::ParamFromInt(id)});
  // A file outside every pack gives the empty reference; the handlers judge it.
  auto* message = new AFileMessage(firmware_.ResolvePath(path));
  firmware_.PostEvent(AFirmwareEvent{kEventFileChosen, 0, AFirmwareEvent::MessageParam(message)});
}
