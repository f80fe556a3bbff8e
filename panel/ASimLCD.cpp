#include "panel/ASimLCD.h"

#include <algorithm>
#include <cstring>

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
  addChangeListener(this);
}

ASimLCD::~ASimLCD() {
  // First, so that no broadcast reaches a half-destroyed component.
  ANotificationCenter::RemoveListenerEverywhere(this);
  removeChangeListener(this);
}

void ASimLCD::HandleMessage(const ANotification&) { sendChangeMessage(); }

void ASimLCD::changeListenerCallback(juce::ChangeBroadcaster* source) {
  if (source != this) return;
  bool hasCanvas = false;
  const std::vector<juce::Rectangle<int>> changed = PaintAndCompare(hasCanvas);
  if (!hasCanvas) {
    RequestRepaint(getLocalBounds());
    return;
  }
  // The paint these repaints bring shows the picture just compared.
  if (!changed.empty()) shownAwaitsPaint_ = true;
  for (const juce::Rectangle<int>& area : changed) RequestRepaint(area);
}

void ASimLCD::paint(juce::Graphics& g) {
  g.fillAll(juce::Colour(kBackground));
  if (!shownAwaitsPaint_) {
    // No trigger compared a picture for this paint: it has the screen painted itself. What changed
    // beyond its clip is drawn by a paint of its own.
    bool hasCanvas = false;
    const std::vector<juce::Rectangle<int>> changed = PaintAndCompare(hasCanvas);
    if (!hasCanvas) return;
    const juce::Rectangle<int> clip = g.getClipBounds();
    for (const juce::Rectangle<int>& area : changed)
      if (!clip.contains(area)) RequestRepaint(area);
  }
  shownAwaitsPaint_ = false;
  const juce::Point<int> origin = CanvasOrigin(shown_);
  g.drawImageAt(shown_, origin.x, origin.y);
}

std::vector<juce::Rectangle<int>> ASimLCD::PaintAndCompare(bool& hasCanvas) {
  juce::Image* image = firmware_.LockLcdImage();
  hasCanvas = image != nullptr;
  if (!hasCanvas) {
    shown_ = juce::Image();
    shownAwaitsPaint_ = false;
    return {};
  }
  firmware_.PaintLcd();
  std::vector<juce::Rectangle<int>> changed = TakeChangedAreas(*image);
  firmware_.UnlockLcdImage();
  return changed;
}

juce::Point<int> ASimLCD::CanvasOrigin(const juce::Image& canvas) const {
  return {(getWidth() - canvas.getWidth()) / 2, (getHeight() - canvas.getHeight()) / 2};
}

std::vector<juce::Rectangle<int>> ASimLCD::TakeChangedAreas(const juce::Image& canvas) {
  const juce::Image::BitmapData pixels(canvas, juce::Image::BitmapData::readOnly);
  const int width = pixels.width, height = pixels.height, stride = pixels.pixelStride;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(stride);
  const juce::Point<int> origin = CanvasOrigin(canvas);
  std::vector<juce::Rectangle<int>> changed;
  const bool known = shown_.isValid() && shown_.getWidth() == width && shown_.getHeight() == height &&
                     shown_.getFormat() == canvas.getFormat();
  if (!known) {
    // A picture never compared: all of it is new.
    shown_ = juce::Image(canvas.getFormat(), width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData kept(shown_, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y) std::memcpy(kept.getLinePointer(y), pixels.getLinePointer(y), rowBytes);
    changed.push_back(juce::Rectangle<int>(width, height) + origin);
    return changed;
  }
  const juce::Image::BitmapData kept(shown_, juce::Image::BitmapData::readWrite);
  const auto samePixel = [stride](const std::uint8_t* a, const std::uint8_t* b, int x) {
    return std::memcmp(a + x * stride, b + x * stride, static_cast<std::size_t>(stride)) == 0;
  };
  for (int top = 0; top < height; top += kBandRows) {
    juce::Rectangle<int> band;
    for (int y = top; y < std::min(top + kBandRows, height); ++y) {
      const std::uint8_t* now = pixels.getLinePointer(y);
      std::uint8_t* before = kept.getLinePointer(y);
      if (std::memcmp(now, before, rowBytes) == 0) continue;
      int from = 0, to = width - 1;
      while (samePixel(now, before, from)) ++from;
      while (samePixel(now, before, to)) --to;
      const juce::Rectangle<int> row(from, y, to - from + 1, 1);
      band = band.isEmpty() ? row : band.getUnion(row);
      std::memcpy(before, now, rowBytes);
    }
    if (!band.isEmpty()) changed.push_back(band + origin);
  }
  return changed;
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
  touch_.MouseDrag({e.x, e.y}, DataModifierFlags(e.mods));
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
  // Return and Esc alone are the window's Data and Cursor buttons: posted here as well, one press
  // would act twice (Browse loads on the key and the alert it opens takes the button as its OK).
  // A plug-in has no window commands: there the key itself is all the firmware gets.
  if ((key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey) && !firmware_.IsPlugIn())
    return false;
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
