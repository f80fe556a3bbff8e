/*
 * Builds the panel's groups of command buttons and the mix view. ACommandGroupView owns each added
 * button along with its command id and fixed bounds. A click looks the button up and invokes that
 * command synchronously on target_; nothing happens while target_ is null. The transport,
 * mute/solo, bank and function groups differ only in which buttons they add and where they place
 * them. AMixView instead owns ten AMixButtons and turns their clicks and shifted presses into
 * firmware events, reading the modifier keys at the moment of each event.
 */
#include "panel/APanelGroups.h"

#include "core/AFirmwareEvent.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "panel/APanelFirmware.h"
#include "panel/APanelImages.h"

// --- ACommandGroupView -----------------------------------------------------------------------------

ACommandGroupView::ACommandGroupView(const juce::String& name, int width, int height)
    : juce::Component(name) {
  setSize(width, height);
}

ACommandGroupView::~ACommandGroupView() = default;

juce::ImageButton* ACommandGroupView::AddImageButton(const juce::String& name, const juce::String& pictures,
                                                     int commandId, juce::Rectangle<int> bounds) {
  // The group takes ownership in AddButton, so the returned pointer stays valid for as long as the
  // view exists.
  auto* button = new juce::ImageButton(name);
  const juce::Image normal = PanelImage(pictures + "_normal");
  const juce::Image pressed = PanelImage(pictures + "_pressed");
  // No mouse-over picture, no overlay colours, full opacity, proportions kept, whole-rectangle hits.
  button->setImages(false, true, true, normal, 1.0f, juce::Colours::transparentBlack, normal, 1.0f,
                    juce::Colours::transparentBlack, pressed, 1.0f, juce::Colours::transparentBlack, 0.0f);
  AddButton(button, commandId, bounds);
  return button;
}

void ACommandGroupView::AddButton(juce::Button* button, int commandId, juce::Rectangle<int> bounds) {
  // A click leaves keyboard focus where it was.
  button->setWantsKeyboardFocus(false);
  button->setMouseClickGrabsKeyboardFocus(false);
  button->addListener(this);
  addAndMakeVisible(button);
  // Bounds are stored so resized can put each button back; the unique_ptr makes the group the
  // button's owner.
  buttons_.push_back({std::unique_ptr<juce::Button>(button), commandId, bounds});
  button->setBounds(bounds);
}

void ACommandGroupView::resized() {
  // Only re-applies the stored bounds; the group's own size does not scale them.
  for (Entry& e : buttons_) e.button->setBounds(e.bounds);
}

void ACommandGroupView::buttonClicked(juce::Button* button) {
  if (target_ == nullptr) return;
  for (Entry& e : buttons_)
    if (e.button.get() == button) {
      // false invokes synchronously, inside the click; a button not found in the list is ignored.
      target_->invoke(juce::ApplicationCommandTarget::InvocationInfo(e.commandId), false);
      return;
    }
}

// --- The four command groups ------------------------------------------------------------------------

ATransportView::ATransportView() : ACommandGroupView("transport view", 240, 100) {
  AddImageButton("skip back", "skipback", APanelCommand::kSeekToBeginning, {0, 1, 71, 38});
  AddImageButton("search back", "searchback", APanelCommand::kSeekBackwards, {71, 1, 64, 38});
  AddImageButton("search forward", "searchforward", APanelCommand::kSeekForwards, {135, 1, 61, 38});
  // record_ and play_ point to buttons that AddButton takes ownership of, so they live as long as
  // the view.
  record_ = new ARecordButton();
  AddButton(record_, APanelCommand::kRecord, {0, 38, 75, 64});
  AddImageButton("stop button", "stop", APanelCommand::kStop, {71, 39, 64, 72});
  play_ = new APlayButton();
  AddButton(play_, APanelCommand::kPlay, {135, 38, 64, 64});
}

AMuteSoloView::AMuteSoloView() : ACommandGroupView("mute solo view", 50, 70) {
  AddImageButton("mute button", "mute", APanelCommand::kMute, {0, -4, 53, 37});
  AddImageButton("solo button", "solo", APanelCommand::kSolo, {0, 33, 53, 48});
}

ABankView::ABankView() : ACommandGroupView("bank view", 50, 70) {
  AddImageButton("bank up button", "bankup", APanelCommand::kBankUp, {-2, -4, 55, 37});
  AddImageButton("bank down button", "bankdown", APanelCommand::kBankDown, {-2, 33, 55, 48});
}

AFunctionView::AFunctionView() : ACommandGroupView("Function Button View", 320, 28) {
  // f1 to f4 share one picture set and get consecutive command ids, kFunctionButton to
  // kFunctionButton + 3.
  const int xs[] = {39, 164, 294, 422};
  for (int k = 0; k < 4; ++k)
    AddImageButton("f" + juce::String(k + 1), "function", APanelCommand::kFunctionButton + k,
                   {xs[k], 1, 47, 26});
}

// --- AMixView ----------------------------------------------------------------------------------------

namespace {

// Left edges of the ten mix keys in index order; resized pairs entry i with buttons_[i].
constexpr int kMixButtonX[] = {5, 48, 92, 135, 178, 221, 265, 308, 351, 394};
// LED names by index minus one, so index 9 is tracks9-16 and index 10 is thru.
constexpr const char* kMixLedNames[] = {"track1", "track2", "track3", "track4",     "track5",
                                        "track6", "track7", "track8", "tracks9-16", "thru"};

AFirmwareEvent MixEvent(std::uint32_t type, int index, std::uint32_t flags) {
  AFirmwareEvent e;
  e.type = type;
  e.param = AFirmwareEvent::ParamFromInt(index);
  e.flags = flags;
  return e;
}

}  // namespace

AMixView::AMixView(APanelFirmware& firmware) : juce::Component("Mix View"), firmware_(firmware) {
  setSize(500, 100);
  const juce::Image pressed = PanelImage("mix_pressed");
  for (int i = 1; i <= 10; ++i) {
    auto button = std::make_unique<AMixButton>(juce::String(i), i, kMixLedNames[i - 1]);
    // All ten share these pictures; SetImages also resizes each key to mix_normal's size, which
    // resized below then replaces with 43 x 85.
    button->SetImages(PanelImage("mix_normal"), pressed, PanelImage("mix_lit"), pressed);
    button->setWantsKeyboardFocus(false);
    button->setMouseClickGrabsKeyboardFocus(false);
    button->addListener(this);
    addAndMakeVisible(button.get());
    buttons_.push_back(std::move(button));
  }
  // Lays the keys out at once, because the size above was set before any button existed.
  resized();
}

AMixView::~AMixView() = default;

void AMixView::resized() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setBounds(kMixButtonX[i], 3, 43, 85);
}

void AMixView::buttonClicked(juce::Button* button) {
  const auto* mix = dynamic_cast<AMixButton*>(button);
  if (mix == nullptr) return;
  // The click's own modifiers: asking the display would lose a click still waiting (ATamboroView.cpp).
  const juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers;
  std::uint32_t flags = 0;
  // Example: Ctrl gives 16 and Ctrl+Alt gives 48, while Ctrl+Shift swaps the 16 for 0x100
  // (Ctrl+Shift+Alt gives 0x120); Shift alone adds nothing.
  if (mods.isCtrlDown()) flags = 16;
  if (mods.isAltDown()) flags += 32;
  if (mods.isCtrlDown() && mods.isShiftDown()) flags = flags - 16 + 0x100;
  // Ctrl+Shift clicks post nothing here; buttonStateChanged sends them as a shifted press and
  // release instead.
  if ((flags & 0x100) != 0) return;
  // The event carries the key's index, 1 to 10, as its parameter.
  firmware_.PostEvent(MixEvent(kEventParameterButton, mix->GetIndex(), flags));
  ANotificationCenter::Broadcast(kMessageQueueDrained, new AIntMessage(0));
}

void AMixView::buttonStateChanged(juce::Button* button) {
  auto* mix = dynamic_cast<AMixButton*>(button);
  // Only track keys 1 to 8 send shifted events; tracks9-16 and thru are left out.
  if (mix == nullptr || mix->GetIndex() >= 9) return;
  const juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers;
  const bool hold = mods.isCtrlDown() && mods.isShiftDown();
  const bool pressed = button->isDown();
  if (pressed) {
    // A press without Ctrl+Shift is ignored, and the latch records which presses did send, so each
    // shifted press gets exactly one release event even if the modifier keys are let go first.
    if (!hold) return;
    mix->pressLatch = true;
  } else {
    if (!mix->pressLatch) return;
    mix->pressLatch = false;
  }
  // Both events carry flag 0x100, the same bit buttonClicked sets for Ctrl+Shift.
  firmware_.PostEvent(MixEvent(pressed ? kEventParameterButtonShifted : kEventParameterButtonShiftedUp,
                               mix->GetIndex(), 0x100));
}
