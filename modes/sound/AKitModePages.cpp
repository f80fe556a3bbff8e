// Kit mode's pages: the four screens (edit, audition, keyspan, autochop) and their soft-key pages,
// what the keys, gauges, pads and fields show, the soft keys and rows, and entering the edit and
// audition pages.
#include <algorithm>
#include <new>
#include <string>

#include "core/ALedManager.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "firmware/AFirmware.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/AAuditionKitScreen.h"
#include "lcd/screens/AEditKitScreen.h"
#include "lcd/screens/AKeyspanKitScreen.h"
#include "lcd/screens/AKitScreen.h"
#include "modes/sound/AKitModeController.h"
#include "modes/sound/AKitModeInternal.h"

namespace {

// Names are indexed by pad. The 13th entry repeats C, and PadText gives it the next bank's number.
constexpr const char* kNoteNames[AKitModeController::kPadCount] = {"C", "C#", "D", "D#", "E", "F", "F#",
                                                                   "G", "G#", "A", "A#", "B", "C"};
// HandleSoftKey treats these key indexes as page turns before looking up the page's item.
constexpr int kSoftKeyNext = 6;
constexpr int kSoftKeyPrevious = 5;

// The header's mode icon, and the row of each field as the id its taps report.
void GiveFieldIds(AKitScreen& page, const char* icon) {
  page.SetModeIcon(icon);
  page.SetNameFieldId(AKitModeController::kNameRow);
  page.SetPadFieldId(AKitModeController::kPadRow);
  page.SetGroupFieldId(AKitModeController::kGroupRow);
  page.SetSampleFieldId(AKitModeController::kSampleRow);
  page.SetLayerFieldId(AKitModeController::kLayerRow);
}

}  // namespace

using namespace KitModeInternal;

// Builds the screen for a submode. Allocation failure throws instead of returning null. The edit
// page gets named gauges with control ids and registers this controller for their events. The
// audition page is titled by mode. Every other submode gets a keyspan screen.
AKitScreen* AKitModeController::CreateScreen(int submode) {
  const char* icon = instrumentMode_ ? "InstrumentMode" : "KitMode";
  if (submode == kEditPage) {
    auto* page = new (std::nothrow) AEditKitScreen();
    if (page == nullptr)
      throw AAllocationException("Could not create the kit edit screen. Not enough resources");
    GiveFieldIds(*page, icon);
    page->SetVolumeControl("Volume", -6);
    page->SetPanControl("Pan", -7);
    page->SetPitchControl("Pitch", -8);
    page->SetCutoffControl("Cut off", -9);
    page->SetResonanceControl("Res", -10);
    page->SetDelaySendControl("Delay Snd", -11);
    page->SetVerbSendControl("Verb Snd", -12);
    page->SetWaveDisplayId(-13);
    page->AddControlListener(this);
    return page;
  }
  if (submode == kAuditionPage) {
    auto* page = new (std::nothrow) AAuditionKitScreen(instrumentMode_ ? "Instrument" : "Kit");
    if (page == nullptr) throw AAllocationException("Could not create the kit screen. Not enough resources");
    GiveFieldIds(*page, icon);
    return page;
  }
  auto* page = new (std::nothrow) AKeyspanKitScreen();
  if (page == nullptr)
    throw AAllocationException("Could not create the keyspan screen. Not enough resources");
  page->SetModeIcon(icon);
  page->SetSoftKeyLabelOnly(true, 2);
  page->SetSoftKeyLabelOnly(true, 3);
  // Creating the keyspan screen also resets the selection to the first key.
  selectedIndex_ = 0;
  return page;
}

void AKitModeController::RemoveScreens() {
  for (AKitScreen* screen : screens_)
    if (screen != nullptr) AFirmware::Instance().RemoveScreen(screen);
}

// Shows a submode's screen, creating it on first use and ignoring submodes outside edit to
// autochop. Keyspan and autochop share one screen object, stored in both slots and created only
// once.
void AKitModeController::ShowSubmode(int submode) {
  if (submode < kEditPage || submode > kAutochopPage) return;
  auto index = static_cast<std::size_t>(submode);
  if (screens_[index] == nullptr) {
    if (submode >= kKeyspanPage) {
      AKitScreen* shared =
          screens_[kKeyspanPage] != nullptr ? screens_[kKeyspanPage] : screens_[kAutochopPage];
      if (shared == nullptr) shared = CreateScreen(submode);
      screens_[kKeyspanPage] = shared;
      screens_[kAutochopPage] = shared;
    } else {
      screens_[index] = CreateScreen(submode);
    }
  }
  AFirmware& firmware = AFirmware::Instance();
  // Compares against the target screen, so moving between keyspan and autochop does not remove
  // their shared screen.
  if (AKitScreen* current = GetScreen(submode_); current != nullptr && current != screens_[index])
    firmware.RemoveScreen(current);
  submode_ = submode;
  // Invalidated before the push so it redraws with current values. A screen already on the stack
  // is not pushed twice.
  if (!firmware.IsScreenOnStack(screens_[index])) {
    screens_[index]->InvalidateTree();
    firmware.PushScreen(screens_[index], this);
  }
  // Shows the layer on a track LED numbered from 1 within its group of eight. For example, layer
  // 10 with the upper layers shown lights 3, and layer 2 without them also lights 3. The LED is on
  // for every page except audition.
  SetTrackLed(selectedLayer_ - 8 * (upperLayers_ ? 1 : 0) + 1, submode != kAuditionPage, -1);
}

void AKitModeController::ShowBankNumber() {
  if (AKitScreen* screen = GetCurrentScreen()) screen->SetBankNumber(GetBank() + 1);
}

// Fills each key of a page with its enabled state, label and value text, then refreshes its gauge
// and dial. An out-of-range page is ignored. page_ is set before the screen check, so it is kept
// even without a screen. The kit is acquired once for the whole method and may be null.
void AKitModeController::ShowSoftKeyPage(int page) {
  ASoftKeyPageSet& set = CurrentPageSet();
  if (page < 0 || page >= set.GetPageCount()) return;
  page_ = page;
  AKitScreen* screen = GetCurrentScreen();
  if (screen == nullptr) return;
  ADrumkit* kit = AcquireKit();
  for (int key = 0; key < ASoftKeyPageSet::kKeyCount; ++key) {
    const auto* item = static_cast<const AKitPropertyHandler*>(set.GetItem(page, key));
    if (item == nullptr) continue;
    const auto k = static_cast<unsigned>(key);
    screen->SetSoftKeyEnabled(item->IsSelectable(), k);
    // Function items such as More or Edit show only a label, with no value.
    screen->SetSoftKeyLabelOnly(dynamic_cast<const AKitSoftKeyFunction*>(item) != nullptr, k);
    screen->SetSoftKeyLabel(item->GetName(), k);
    screen->SetSoftKeyValueText(ShownText(*item, kit, selectedNote_, selectedLayer_), k);
    RefreshPropertyDisplay(item);
    RefreshPropertyDial(item, key);
  }
  if (selectedIndex_ >= 0 && selectedIndex_ < ASoftKeyPageSet::kKeyCount) {
    const AProperty* item = set.GetItem(page, selectedIndex_);
    // If the selected key is empty or unselectable on this page, the selection moves to the last
    // selectable key. If none is selectable, it stays where it was.
    if (item == nullptr || !item->IsSelectable()) {
      const int found = set.FindSelectableBackward(ASoftKeyPageSet::kKeyCount - 1, page);
      if (found != ASoftKeyPageSet::kNoKey) selectedIndex_ = found;
    }
    screen->SelectField(selectedIndex_);
  }
  if (submode_ == kEditPage) {
    auto* edit = static_cast<AEditKitScreen*>(screen);
    // Maps pages to screen groups: pages 0 and 1 go to group 0, 2 and 3 to group 1, page 4 to
    // group 2, and page 5 and any later page to group 3 through the min.
    static constexpr int kGroups[] = {0, 0, 1, 1, 2, 3};
    edit->SetPage(kGroups[std::min(page, 5)]);
    if (page == 4) {
      // Cleared first, so a layer without a sample shows no waveform.
      edit->ClearWaveform();
      if (kit != nullptr) {
        if (SoundCore::SamplePtr sample = AKitPropertyHandler::SampleOf(kit, selectedNote_, selectedLayer_))
          edit->SetWaveformSample(sample);
      }
    } else if (page == 5) {
      edit->ResetVelocityBars();
      if (SoundCore::InstrumentPtr instrument =
              kit != nullptr ? AKitPropertyHandler::InstrumentOf(kit, selectedNote_) : nullptr) {
        // MIDI velocities 0 to 127 are scaled to 0 to 1, so 64 becomes about 0.504. Only layers
        // that exist get a bar.
        for (int layer = 0; layer < kLayerCount; ++layer) {
          if (const SoundCore::InstrumentLayerPtr& l = instrument->get_layer(layer))
            edit->SetVelocityBarRange(layer, l->get_min() / 127.0f, l->get_max() / 127.0f);
        }
      }
    }
    AKitProperties& p = KitProperties();
    // Every edit-page gauge is redrawn whatever page is shown. endVelocity is not listed because
    // the startVelocity case draws both ends.
    for (const AKitPropertyHandler* item :
         {static_cast<AKitPropertyHandler*>(&p.volume), static_cast<AKitPropertyHandler*>(&p.pan),
          static_cast<AKitPropertyHandler*>(&p.pitch), static_cast<AKitPropertyHandler*>(&p.cutOff),
          static_cast<AKitPropertyHandler*>(&p.resonance), static_cast<AKitPropertyHandler*>(&p.delaySend),
          static_cast<AKitPropertyHandler*>(&p.verbSend), static_cast<AKitPropertyHandler*>(&p.attack),
          static_cast<AKitPropertyHandler*>(&p.decay), static_cast<AKitPropertyHandler*>(&p.sustain),
          static_cast<AKitPropertyHandler*>(&p.release), static_cast<AKitPropertyHandler*>(&p.startVelocity)})
      RefreshPropertyDisplay(item);
  } else if (submode_ == kAuditionPage) {
    RefreshAuditionPads();
  }
  ReleaseKit(kit);
  ShowBankNumber();
}

// Draws one property on its gauge on the current screen. fraction maps the value into its range:
// with range 0 to 100, a value of 25 gives 0.25, and an empty range gives 0. A missing target
// reads as 0 through ShownValue.
void AKitModeController::RefreshPropertyDisplay(const AKitPropertyHandler* item) {
  AKitScreen* screen = GetCurrentScreen();
  if (screen == nullptr || item == nullptr) return;
  AKitProperties& p = KitProperties();
  ADrumkit* kit = AcquireKit();
  auto value = [&](const AKitPropertyHandler& property) {
    return ShownValue(property, kit, selectedNote_, selectedLayer_);
  };
  auto fraction = [&](const AKitPropertyHandler& property) {
    const int range = property.GetMaximum() - property.GetMinimum();
    return range > 0 ? static_cast<float>(value(property) - property.GetMinimum()) / static_cast<float>(range)
                     : 0.0f;
  };
  if (submode_ == kEditPage) {
    auto* edit = static_cast<AEditKitScreen*>(screen);
    if (item == &p.volume)
      edit->SetVolume(fraction(p.volume));
    else if (item == &p.pan)
      edit->SetPan(fraction(p.pan));
    else if (item == &p.pitch)
      edit->SetPitch(static_cast<float>(value(p.pitch)) / 100.0f);
    else if (item == &p.cutOff)
      edit->SetCutoff(fraction(p.cutOff));
    else if (item == &p.resonance)
      edit->SetResonance(fraction(p.resonance));
    else if (item == &p.delaySend)
      edit->SetDelaySend(fraction(p.delaySend));
    else if (item == &p.verbSend)
      edit->SetVerbSend(fraction(p.verbSend));
    else if (item == &p.attack)
      edit->SetAttack(fraction(p.attack));
    else if (item == &p.decay)
      edit->SetDecay(fraction(p.decay));
    else if (item == &p.sustain)
      edit->SetSustain(fraction(p.sustain));
    else if (item == &p.release)
      edit->SetRelease(fraction(p.release));
    else if (item == &p.startVelocity || item == &p.endVelocity) {
      // Either velocity end changes the same gauge and the same layer bar, so both ends are read
      // and drawn together.
      const float start = static_cast<float>(value(p.startVelocity)) / 127.0f;
      const float end = static_cast<float>(value(p.endVelocity)) / 127.0f;
      edit->SetVelocityGauge(start, end);
      edit->SetVelocityBarRange(selectedLayer_, start, end);
    } else if (item == &p.startPoint || item == &p.endPoint) {
      edit->RefreshWaveform();
    }
  } else if (submode_ == kKeyspanPage || submode_ == kAutochopPage) {
    auto* span = static_cast<AKeyspanKitScreen*>(screen);
    if (item == &p.keyspanStart) {
      const int note = value(p.keyspanStart);
      // A note is split into its pad within the bank and its bank number.
      span->SetFirstPad(note % kPadsPerBank);
      span->SetFirstPadBank(note / kPadsPerBank);
    } else if (item == &p.keyspanEnd) {
      const int note = value(p.keyspanEnd);
      span->SetLastPad(note % kPadsPerBank);
      span->SetLastPadBank(note / kPadsPerBank);
    } else if (item == &p.chopStart || item == &p.chopEnd) {
      // The last chopped note is the span start plus the chop count minus one. For example, start
      // 10 with chops 0 to 4 gives 13, covering notes 10 to 13. It is clamped to the last note.
      const int note =
          std::min(value(p.keyspanStart) + value(p.chopEnd) - value(p.chopStart) - 1, kNoteCount - 1);
      span->SetLastPad(note % kPadsPerBank);
      span->SetLastPadBank(note / kPadsPerBank);
    }
  }
  ReleaseKit(kit);
}

// Sets a key's dial on the edit page only. The dial reads 0 when there is no kit, the item is not
// a property, the selected layer is missing, or the getter throws.
void AKitModeController::RefreshPropertyDial(const AKitPropertyHandler* item, int key) {
  AKitScreen* screen = GetCurrentScreen();
  if (screen == nullptr || submode_ != kEditPage || item == nullptr) return;
  ADrumkit* kit = AcquireKit();
  float position = 0.0f;
  if (kit != nullptr && dynamic_cast<const AKitNonProperty*>(item) == nullptr &&
      AKitPropertyHandler::LayerOf(kit, selectedNote_, selectedLayer_) != nullptr) {
    try {
      position = item->GetDialPosition(kit, selectedNote_, selectedLayer_);
    } catch (const std::exception&) {
      position = 0.0f;
    }
  }
  ReleaseKit(kit);
  screen->SetSoftKeyFloatValue(position, static_cast<unsigned>(key));
}

void AKitModeController::RefreshAuditionPads() {
  // The audition screen is updated even while another page is current. The cast yields null if it
  // was never created.
  auto* audition = dynamic_cast<AAuditionKitScreen*>(GetScreen(kAuditionPage));
  if (audition == nullptr) return;
  ADrumkit* kit = AcquireKit();
  for (int pad = 0; pad < kPadCount; ++pad) {
    std::string icon;
    if (kit != nullptr) {
      const int note = GetBank() * kPadsPerBank + pad;
      // Each pad's icon comes from the category of its layer-0 sample, lowercased. It stays empty
      // with no kit or no sample.
      if (SoundCore::SamplePtr sample = AKitPropertyHandler::SampleOf(kit, note, 0)) {
        icon = sample->get_file().GetCategory();
        std::transform(icon.begin(), icon.end(), icon.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      }
    }
    audition->SetPadImage(pad, icon);
  }
  ReleaseKit(kit);
}

std::string AKitModeController::PadText() const {
  // Pad kPadsPerBank is the top C of the octave, so it takes the next bank's number. The clamp
  // keeps the name lookup inside the array.
  const int number = selectedPad_ == kPadsPerBank ? GetBank() + 1 : GetBank();
  return std::string(kNoteNames[std::clamp(selectedPad_, 0, kPadCount - 1)]) + std::to_string(number);
}

void AKitModeController::RefreshScreen() {
  AKitScreen* screen = GetCurrentScreen();
  std::string name = "<none>";
  std::string group = "<none>";
  bool valid = false;
  ADrumkit* kit = AcquireKit();
  if (kit != nullptr) {
    if (SoundCore::SamplePtr sample = AKitPropertyHandler::SampleOf(kit, selectedNote_, selectedLayer_)) {
      const AHardwareFile& file = sample->get_file();
      name = file.GetDisplayName();
      group = file.GetCategory();
      // Valid only if the file is mounted, exists and is a sample file.
      valid = file.IsMounted() && file.Exists() && IsSampleFile(file);
      const int frames = static_cast<int>(sample->get_frames());
      AKitProperties& p = KitProperties();
      // Limits the start and end points and their bounds to this sample's frame count, so later
      // edits stay inside it. These limits are not changed when there is no sample.
      for (AKitSamplePointProperty* point :
           {&p.startPoint, &p.endPoint, &p.samplePointUpperBound, &p.totalFrames})
        point->SetMaximum(frames);
    }
  }
  ReleaseKit(kit);
  if (screen != nullptr)
    screen->SetPadInfo(PadText(), group, name, valid, std::to_string(selectedLayer_ + 1));
  ShowSoftKeyPage(page_);
}

void AKitModeController::RefreshKitName() {
  ADrumkit* kit = AcquireKit();
  // With no kit, returns before the soft keys are refreshed.
  if (kit == nullptr) return;
  if (AKitScreen* screen = GetCurrentScreen()) {
    screen->SetName(kit->GetFile().GetBaseName());
    screen->SetStorageLocation(kit->GetFile().GetFilesystem());
  }
  ReleaseKit(kit);
  ShowSoftKeyPage(page_);
  // Outside the audition page, the selected pad is selected again so its rows follow the new kit.
  if (submode_ != kAuditionPage) SelectPad(selectedPad_);
}

// ---- soft keys and rows --------------------------------------------------------------------------

void AKitModeController::HandleSoftKey(int index) {
  // Next wraps from the last page to 0, and previous wraps from 0 to the last page. Function items
  // are dispatched by identity, and any other selectable item becomes the selection.
  ASoftKeyPageSet& set = CurrentPageSet();
  const int count = set.GetPageCount();
  if (index == kSoftKeyNext) {
    ShowSoftKeyPage((page_ + 1) % count);
    return;
  }
  if (index == kSoftKeyPrevious) {
    ShowSoftKeyPage(page_ == 0 ? count - 1 : page_ - 1);
    return;
  }
  const AProperty* item = set.GetItem(page_, index);
  if (item == nullptr) return;
  AKitProperties& p = KitProperties();
  if (item == &p.more) {
    ShowSoftKeyPage((page_ + 1) % count);
  } else if (item == &p.keyspan) {
    EnterSpanPage(kKeyspanPage, nullptr);
  } else if (item == &p.autochop) {
    StartAutochop();
  } else if (item == &p.complete) {
    CompleteSpan(submode_ == kAutochopPage ? &OnAutochopCompleteAnswer : &OnKeyspanAnswer);
  } else if (item == &p.cancel) {
    CancelSpan();
  } else if (item == &p.file) {
    RenameKit();
  } else if (item == &p.newKit) {
    // -1 is out of range for LoadListKit, so the blank kit is loaded before entering edit.
    LoadListKit(-1);
    EnterEdit();
  } else if (item == &p.edit) {
    EnterEdit();
  } else if (item == &p.browse) {
    RequestBrowseMode();
  } else if (item->IsSelectable()) {
    SelectPagePropertyAtIndex(index);
  }
}

// Key indexes search for a selectable key in the direction of movement: backward when moving left,
// otherwise forward. If no key is found, the selection stays. Indexes at or past the key count are
// ignored, and negative ones are rows.
void AKitModeController::SelectPagePropertyAtIndex(int index) {
  AKitScreen* screen = GetCurrentScreen();
  if (index >= 0 && index < ASoftKeyPageSet::kKeyCount) {
    ASoftKeyPageSet& set = CurrentPageSet();
    const int found = index < selectedIndex_ ? set.FindSelectableBackward(index, page_)
                                             : set.FindSelectableForward(index, page_);
    if (found == ASoftKeyPageSet::kNoKey) return;
    selectedIndex_ = found;
    if (screen != nullptr) screen->SelectField(found);
    return;
  }
  if (index >= 0) return;
  if (submode_ == kEditPage) {
    // Rows below kNameRow are ignored. Any row above the group row selects the layer field.
    if (index < kNameRow) return;
    selectedIndex_ = index;
    if (screen == nullptr) return;
    switch (index) {
      case kNameRow:
        // A child controller's name cannot be chosen here, so its pad field is highlighted
        // instead.
        if (GetParent() != nullptr) {
          screen->SelectPadField(true);
        } else {
          screen->SelectNameField(true);
        }
        break;
      case kPadRow:
        screen->SelectPadField(true);
        break;
      case kSampleRow:
        screen->SelectSampleField(true);
        break;
      case kGroupRow:
        screen->SelectGroupField(true);
        break;
      default:
        screen->SelectLayerField(true);
        break;
    }
  } else if (submode_ == kAuditionPage) {
    // On the audition page, the only row is the name. A row above it toggles between the name row
    // and key 0, depending on whether a key is selected now.
    if (index > kNameRow) {
      if (selectedIndex_ >= 0) {
        selectedIndex_ = kNameRow;
        if (screen != nullptr) screen->SelectNameField(true);
      } else {
        selectedIndex_ = 0;
        if (screen != nullptr) screen->SelectField(0);
      }
    } else if (index == kNameRow) {
      selectedIndex_ = kNameRow;
      if (screen != nullptr) screen->SelectNameField(true);
    }
  } else {
    // The keyspan and autochop pages always select key 0.
    selectedIndex_ = 0;
    if (screen != nullptr) screen->SelectField(0);
  }
}

// Editing starts on the name row, and other pages start on the first key.
int AKitModeController::GetFirstSelectableIndex() { return IsEditing() ? kNameRow : 0; }

// With no kit, shows a notice. Otherwise it switches to the edit page unless the keyspan page is
// current or the edit page is already editing and on the stack. The mode change is broadcast in
// every case.
void AKitModeController::EnterEdit() {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr) {
    ShowConfirmation(kNoKitText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
  } else if (submode_ != kKeyspanPage &&
             !(submode_ == kEditPage && IsEditing() && GetScreen(kEditPage) != nullptr &&
               AFirmware::Instance().IsScreenOnStack(GetScreen(kEditPage)))) {
    SetEditing(true);
    ShowSubmode(kEditPage);
    SelectPagePropertyAtIndex(kNameRow);
    ShowSoftKeyPage(0);
    RefreshKitName();
  }
  ReleaseKit(kit);
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

void AKitModeController::EnterAudition() {
  // From the keyspan page, the span is cancelled instead of switching pages.
  if (submode_ == kKeyspanPage && GetScreen(kKeyspanPage) != nullptr) {
    CancelSpan();
  } else if (GetParent() == nullptr) {
    SetEditing(false);
    ShowSubmode(kAuditionPage);
    SelectPagePropertyAtIndex(kNameRow);
    ShowSoftKeyPage(0);
    RefreshKitName();
    // The selected pad stops blinking once auditioning.
    SetPadLedBlinking(selectedPad_, false);
  } else {
    // A child controller closes instead, and returns without broadcasting a mode change.
    RequestClose(0);
    return;
  }
  ANotificationCenter::Broadcast(kMessageModeChanged);
}
