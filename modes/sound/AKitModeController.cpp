#include "modes/sound/AKitModeController.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "documents/ADocumentXml.h"
#include "documents/APattern.h"
#include "engine/audio/AKitLock.h"
#include "engine/audio/CoreFacade.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AProgressScreen.h"
#include "lcd/screens/AAuditionKitScreen.h"
#include "lcd/screens/AAutochopDialog.h"
#include "lcd/screens/AEditKitScreen.h"
#include "lcd/screens/AKeyspanKitScreen.h"
#include "lcd/screens/AKitScreen.h"
#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sound/ASampleModeController.h"
#include "documents/APadSampleChange.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

constexpr const char* kNoteNames[AKitModeController::kPadCount] = {"C", "C#", "D", "D#", "E", "F", "F#",
                                                                   "G", "G#", "A", "A#", "B", "C"};
constexpr const char* kSettingsElement = "KitMode";
constexpr const char* kLastKitElement = "LastKit";
constexpr const char* kLastInstrumentElement = "LastInstrument";
constexpr int kThruButton = 10;
constexpr int kUpperLayersButton = 9;
constexpr int kSoftKeyNext = 6;
constexpr int kSoftKeyPrevious = 5;
constexpr int kTriggerGate = 2;
constexpr std::uint32_t kRepeatFlag = ARollingNote::kRepeatFlag;

bool InstrumentPath(const AHardwareFile& file) { return file.GetPath().rfind("instruments", 0) == 0; }

AHardwareFileManager* Files() { return AHardwareFileManager::Instance(); }

// The reference a sounding note or a question keeps on a kit.
ADrumkit* Retain(ADrumkit* kit) {
  if (kit != nullptr) kit->AddRef();
  return kit;
}

void ReleaseKit(ADrumkit* kit) { SoundCore::ARefCountedObject::Release(kit); }

// What a page shows of a property whose target is missing (a pad without the layer): nothing.
int ShownValue(const AKitPropertyHandler& property, ADrumkit* kit, int note, int layer) {
  if (kit == nullptr) return 0;
  try {
    return property.GetValue(kit, note, layer);
  } catch (const std::exception&) {
    return 0;
  }
}

std::string ShownText(const AKitPropertyHandler& property, ADrumkit* kit, int note, int layer) {
  if (kit == nullptr) return "";
  try {
    return property.GetValueText(kit, note, layer);
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

AKitModeController::AKitModeController(bool instrumentMode, const AHardwareFile* file,
                                       AModeController* parent)
    : AEditableObjectController<ADrumkit>(instrumentMode ? kModeInstrument : kModeKit, parent),
      instrumentMode_(instrumentMode) {
  if (AHardwareFileManager* files = Files()) otherLastFile_ = files->GetNewKitFile();
  if (file != nullptr) givenFile_ = *file;
  if (!givenFile_.GetPath().empty()) instrumentMode_ = InstrumentPath(givenFile_);
  FillPageSets();
  DataFolderChanged();
  if (AHardwareFileManager* files = Files()) sampleList_ = files->GetSampleList();
}

AKitModeController::~AKitModeController() {
  ANotificationCenter::RemoveListenerEverywhere(this);
  RemoveScreens();
  // The shared keyspan page stands for two pages: deleted once.
  if (screens_[kAutochopPage] == screens_[kKeyspanPage]) screens_[kAutochopPage] = nullptr;
  for (AKitScreen*& screen : screens_) {
    delete screen;
    screen = nullptr;
  }
  SetRollEnabled(false);
  std::vector<SoundingNote> sounding;
  ADrumkit* kit = nullptr;
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    sounding.swap(sounding_);
    kit = kit_;
    kit_ = nullptr;
  }
  for (SoundingNote& entry : sounding)
    for (ADrumkit* k : entry.kits) ReleaseKit(k);
  ReleaseKit(kit);
}

void AKitModeController::FillPageSets() {
  AKitProperties& p = KitProperties();
  pageSets_.assign(4, ASoftKeyPageSet(&p.placeholder));
  const AProperty* edit[] = {&p.volume,        &p.pan,         &p.pitch,       &p.trigger,   &p.cutOff,
                             &p.resonance,     &p.placeholder, &p.placeholder, &p.delaySend, &p.verbSend,
                             &p.placeholder,   &p.placeholder, &p.attack,      &p.decay,     &p.sustain,
                             &p.release,       &p.startPoint,  &p.endPoint,    &p.autochop,  &p.placeholder,
                             &p.startVelocity, &p.endVelocity, &p.voiceGroup,  &p.keyspan};
  pageSets_[kEditPage].AddItems(std::begin(edit), std::end(edit));
  const AProperty* audition[] = {&p.file, &p.edit, &p.newKit, &p.browse};
  pageSets_[kAuditionPage].AddItems(std::begin(audition), std::end(audition));
  const AProperty* keyspan[] = {&p.keyspanStart, &p.keyspanEnd, &p.cancel, &p.complete};
  pageSets_[kKeyspanPage].AddItems(std::begin(keyspan), std::end(keyspan));
  const AProperty* autochop[] = {&p.keyspanStart, &p.chopStart, &p.chopEnd,     &p.placeholder,
                                 &p.cancel,       &p.complete,  &p.placeholder, &p.placeholder};
  pageSets_[kAutochopPage].AddItems(std::begin(autochop), std::end(autochop));
}

AHardwareFile AKitModeController::BlankFile() const {
  AHardwareFileManager* files = Files();
  if (files == nullptr) return AHardwareFile();
  return instrumentMode_ ? files->GetNewInstrumentFile() : files->GetNewKitFile();
}

ADrumkit* AKitModeController::AcquireKit() const {
  const std::lock_guard<std::mutex> lock(kitLock_);
  return Retain(kit_);
}

std::vector<std::pair<int, std::size_t>> AKitModeController::GetSoundingNotes() const {
  const std::lock_guard<std::mutex> lock(kitLock_);
  std::vector<std::pair<int, std::size_t>> notes;
  for (const SoundingNote& entry : sounding_) notes.emplace_back(entry.note, entry.kits.size());
  return notes;
}

AKitScreen* AKitModeController::GetScreen(int submode) const {
  if (submode < 0 || submode > kAutochopPage) return nullptr;
  return screens_[static_cast<std::size_t>(submode)];
}

// ---- activation -------------------------------------------------------------------------------

void AKitModeController::Activate() {
  AModeController::Activate();
  if (AHardwareFileManager* files = Files())
    kitList_ = instrumentMode_ ? files->GetInstrumentList() : files->GetKitList();
  RestoreLastKit();
  if (GetParent() != nullptr) {
    SetEditing(true);
    ShowSubmode(kEditPage);
    selectedIndex_ = kPadRow;
    if (AKitScreen* screen = GetCurrentScreen()) screen->SelectPadField(true);
    ADrumkit* kit = AcquireKit();
    const bool same = kit != nullptr && kit->GetFile() == givenFile_;
    ReleaseKit(kit);
    if (!same && !givenFile_.GetPath().empty()) LoadKitFileNow(givenFile_);
    ShowSoftKeyPage(0);
    RefreshKitName();
    SetPadLedBlinking(selectedPad_, false);
  } else {
    EnterAudition();
  }
  const int count = kitList_ != nullptr ? kitList_->GetCount(AFileListView::Range::WholeView) : 0;
  listed_ = count > listed_ ? 0 : -1;
  if (GetParent() == nullptr) LoadListKit(listed_);
  const int other = instrumentMode_ ? kModeKit : kModeInstrument;
  SetModeLedBlinking(other, false);
  SetModeLed(other, false);
  SetModeLed(GetModeId(), true);
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
}

void AKitModeController::RestoreLastKit() {
  AHardwareFile lastKit = Files() != nullptr ? Files()->GetNewKitFile() : AHardwareFile();
  AHardwareFile lastInstrument = Files() != nullptr ? Files()->GetNewInstrumentFile() : AHardwareFile();
  bool found = false;
  if (AHardwareFileManager* files = Files()) {
    if (std::unique_ptr<TiXmlElement> element = files->CopySettingsElement(kSettingsElement)) {
      if (const TiXmlElement* e = element->FirstChildElement(kLastInstrumentElement))
        AHardwareFile::ReadXml(e, lastInstrument);
      if (const TiXmlElement* e = element->FirstChildElement(kLastKitElement))
        AHardwareFile::ReadXml(e, lastKit);
      otherLastFile_ = instrumentMode_ ? lastKit : lastInstrument;
      const AHardwareFile& own = instrumentMode_ ? lastInstrument : lastKit;
      if (kitList_ != nullptr && kitList_->SelectFile(own)) {
        listed_ = 0;
        found = true;
      }
    }
  }
  // A kit handed over by a pattern track stays: loading the blank kit here would cut the track's kit
  // loose from what this mode edits.
  if (!found && givenFile_.GetPath().empty()) {
    LoadKitFile(BlankFile());
    listed_ = -1;
  }
}

AHardwareFile AKitModeController::OwnLastFile() const {
  const int count = kitList_ != nullptr ? kitList_->GetCount(AFileListView::Range::WholeView) : 0;
  if (listed_ >= 0 && listed_ < count) {
    if (!givenFile_.GetPath().empty()) return givenFile_;
    return kitList_->GetCurrentFile();
  }
  return BlankFile();
}

void AKitModeController::SaveLastKit() {
  AHardwareFileManager* files = Files();
  if (files == nullptr) return;
  TiXmlElement element(kSettingsElement);
  const AHardwareFile own = OwnLastFile();
  TiXmlElement first(instrumentMode_ ? kLastInstrumentElement : kLastKitElement);
  AHardwareFile::WriteXml(&first, own);
  TiXmlElement second(instrumentMode_ ? kLastKitElement : kLastInstrumentElement);
  AHardwareFile::WriteXml(&second, otherLastFile_);
  element.InsertEndChild(first);
  element.InsertEndChild(second);
  files->SaveSettingsElement(element);
}

// ---- pages --------------------------------------------------------------------------------------

namespace {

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
  selectedIndex_ = 0;
  return page;
}

void AKitModeController::RemoveScreens() {
  for (AKitScreen* screen : screens_)
    if (screen != nullptr) AFirmware::Instance().RemoveScreen(screen);
}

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
  if (AKitScreen* current = GetScreen(submode_); current != nullptr && current != screens_[index])
    firmware.RemoveScreen(current);
  submode_ = submode;
  if (!firmware.IsScreenOnStack(screens_[index])) {
    screens_[index]->InvalidateTree();
    firmware.PushScreen(screens_[index], this);
  }
  SetTrackLed(selectedLayer_ - 8 * (upperLayers_ ? 1 : 0) + 1, submode != kAuditionPage, -1);
}

void AKitModeController::ShowBankNumber() {
  if (AKitScreen* screen = GetCurrentScreen()) screen->SetBankNumber(GetBank() + 1);
}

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
    screen->SetSoftKeyLabelOnly(dynamic_cast<const AKitSoftKeyFunction*>(item) != nullptr, k);
    screen->SetSoftKeyLabel(item->GetName(), k);
    screen->SetSoftKeyValueText(ShownText(*item, kit, selectedNote_, selectedLayer_), k);
    RefreshPropertyDisplay(item);
    RefreshPropertyDial(item, key);
  }
  if (selectedIndex_ >= 0 && selectedIndex_ < ASoftKeyPageSet::kKeyCount) {
    const AProperty* item = set.GetItem(page, selectedIndex_);
    if (item == nullptr || !item->IsSelectable()) {
      const int found = set.FindSelectableBackward(ASoftKeyPageSet::kKeyCount - 1, page);
      if (found != ASoftKeyPageSet::kNoKey) selectedIndex_ = found;
    }
    screen->SelectField(selectedIndex_);
  }
  if (submode_ == kEditPage) {
    auto* edit = static_cast<AEditKitScreen*>(screen);
    static constexpr int kGroups[] = {0, 0, 1, 1, 2, 3};
    edit->SetPage(kGroups[std::min(page, 5)]);
    if (page == 4) {
      edit->ClearWaveform();
      if (kit != nullptr) {
        if (SoundCore::SamplePtr sample = AKitPropertyHandler::SampleOf(kit, selectedNote_, selectedLayer_))
          edit->SetWaveformSample(sample);
      }
    } else if (page == 5) {
      edit->ResetVelocityBars();
      if (SoundCore::InstrumentPtr instrument =
              kit != nullptr ? AKitPropertyHandler::InstrumentOf(kit, selectedNote_) : nullptr) {
        for (int layer = 0; layer < kLayerCount; ++layer) {
          if (const SoundCore::InstrumentLayerPtr& l = instrument->get_layer(layer))
            edit->SetVelocityBarRange(layer, l->get_min() / 127.0f, l->get_max() / 127.0f);
        }
      }
    }
    AKitProperties& p = KitProperties();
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
      span->SetFirstPad(note % kPadsPerBank);
      span->SetFirstPadBank(note / kPadsPerBank);
    } else if (item == &p.keyspanEnd) {
      const int note = value(p.keyspanEnd);
      span->SetLastPad(note % kPadsPerBank);
      span->SetLastPadBank(note / kPadsPerBank);
    } else if (item == &p.chopStart || item == &p.chopEnd) {
      const int note =
          std::min(value(p.keyspanStart) + value(p.chopEnd) - value(p.chopStart) - 1, kNoteCount - 1);
      span->SetLastPad(note % kPadsPerBank);
      span->SetLastPadBank(note / kPadsPerBank);
    }
  }
  ReleaseKit(kit);
}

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
  auto* audition = dynamic_cast<AAuditionKitScreen*>(GetScreen(kAuditionPage));
  if (audition == nullptr) return;
  ADrumkit* kit = AcquireKit();
  for (int pad = 0; pad < kPadCount; ++pad) {
    std::string icon;
    if (kit != nullptr) {
      const int note = GetBank() * kPadsPerBank + pad;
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
      valid = file.IsMounted() && file.Exists() && IsSampleFile(file);
      const int frames = static_cast<int>(sample->get_frames());
      AKitProperties& p = KitProperties();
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
  if (kit == nullptr) return;
  if (AKitScreen* screen = GetCurrentScreen()) {
    screen->SetName(kit->GetFile().GetBaseName());
    screen->SetStorageLocation(kit->GetFile().GetFilesystem());
  }
  ReleaseKit(kit);
  ShowSoftKeyPage(page_);
  if (submode_ != kAuditionPage) SelectPad(selectedPad_);
}

// ---- selection ----------------------------------------------------------------------------------

void AKitModeController::SetPadLight(int pad, bool lit) { SetPadLed(pad, lit, -1); }

bool AKitModeController::IsHeld(int note) const {
  const std::lock_guard<std::mutex> lock(kitLock_);
  return note >= 0 && hold_.IsPadHeld(static_cast<unsigned>(note));
}

bool AKitModeController::IsHoldOn() const {
  const std::lock_guard<std::mutex> lock(kitLock_);
  return hold_.IsHoldOn();
}

void AKitModeController::SetBank(int bank) {
  AModeController::SetBank(bank);
  for (int pad = 0; pad < kPadCount; ++pad) {
    const bool held = IsHeld(GetBank() * kPadsPerBank + pad);
    SetPadLedBlinking(pad, false);
    SetPadLight(pad, held);
  }
  if (submode_ == kEditPage) SetPadLedBlinking(selectedPad_, true);
  if (submode_ == kEditPage || submode_ == kAutochopPage) {
    selectedNote_ = selectedPad_ + GetBank() * kPadsPerBank;
    ShowBankNumber();
    SelectLayer(selectedLayer_);
  } else {
    ShowBankNumber();
    RefreshAuditionPads();
  }
}

bool AKitModeController::SelectPad(int pad) {
  if (submode_ != kAuditionPage) {
    SetPadLedBlinking(selectedPad_, false);
    SetPadLight(selectedPad_, IsHeld(selectedNote_));
  }
  if (pad < 0 || pad >= kPadCount) return false;
  if (pad != selectedPad_) {
    selectedPad_ = pad;
    selectedNote_ = GetBank() * kPadsPerBank + pad;
    if (submode_ == kEditPage) {
      SelectLayer(selectedLayer_);
    } else {
      RefreshScreen();
    }
  }
  selectedNote_ = GetBank() * kPadsPerBank + pad;
  SetPadLedBlinking(selectedPad_, true);
  return true;
}

SoundCore::InstrumentPtr AKitModeController::SelectedInstrument(bool create) const {
  ADrumkit* kit = AcquireKit();
  SoundCore::InstrumentPtr instrument;
  if (kit != nullptr) instrument = kit->KitInstrumentForNote(selectedNote_, create);
  ReleaseKit(kit);
  return instrument;
}

bool AKitModeController::SelectLayer(int layer) {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr || layer < 0 || layer >= kLayerCount) {
    ReleaseKit(kit);
    return false;
  }
  if (layer != selectedLayer_) {
    SetTrackLed(selectedLayer_ - 8 * (upperLayers_ ? 1 : 0) + 1, false, -1);
    selectedLayer_ = layer;
  }
  upperLayers_ = layer >= 8;
  SetTrackLed(kUpperLayersButton, upperLayers_, -1);
  SetTrackLed(layer - 8 * (upperLayers_ ? 1 : 0) + 1, true, -1);
  SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(selectedNote_, submode_ == kEditPage);
  ReleaseKit(kit);
  const SoundCore::InstrumentLayerPtr l = instrument != nullptr ? instrument->get_layer(layer) : nullptr;
  if (l != nullptr) {
    selectedLayerEndVelocity_ = l->get_max();
    SoundCore::SamplePtr sample = instrument != nullptr ? Core::GetLayerSample(instrument, layer) : nullptr;
    if (sample != nullptr && sampleList_ != nullptr) {
      sampleList_->SelectFile(sample->get_file());
    } else if (sampleList_ != nullptr) {
      sampleList_->MoveToFirst(AFileListView::Range::Group);
    }
  } else if (sampleList_ != nullptr) {
    sampleList_->MoveToFirst(AFileListView::Range::Group);
  }
  RefreshScreen();
  return l != nullptr;
}

bool AKitModeController::AssignSampleToPad(int pad, const AHardwareFile& file) {
  ADrumkit* kit = AcquireKit();
  bool assigned = false;
  if (kit != nullptr) {
    const int note = pad + GetBank() * kPadsPerBank;
    SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(note, true);
    if (instrument != nullptr && instrument->get_layer(selectedLayer_) == nullptr) {
      Core::AddLayerToInstrument(instrument, selectedLayer_);
      instrument = kit->KitInstrumentForNote(note, true);
    }
    const SoundCore::InstrumentLayerPtr layer =
        instrument != nullptr ? instrument->get_layer(selectedLayer_) : nullptr;
    if (layer != nullptr && IsSampleFile(file)) {
      dirty_ = true;
      assigned = Core::SetLayerSample(layer, ASampleFile(file));
      lastAssignedSample_ = file;
      if (assigned && sampleList_ != nullptr) sampleList_->SelectFile(file);
    }
  }
  ReleaseKit(kit);
  RefreshScreen();
  return assigned;
}

void AKitModeController::HandleTrackButton(int button) {
  if (submode_ != kEditPage) {
    SetTrackLed(button, false, -1);
    return;
  }
  if (button == kUpperLayersButton) {
    const int layer = upperLayers_ ? selectedLayer_ - 8 : selectedLayer_ + 8;
    upperLayers_ = !upperLayers_;
    SelectLayer(layer);
  } else {
    SelectLayer(button - 1 + 8 * (upperLayers_ ? 1 : 0));
  }
}

// ---- pad copy and paste -------------------------------------------------------------------------

void AKitModeController::CopyPad() {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr) return;
  // The edit page makes an empty instrument for any pad it shows: a pad without a layer holds nothing.
  SoundCore::InstrumentPtr instrument =
      kit->HasInstrumentForNote(selectedNote_) ? kit->KitInstrumentForNote(selectedNote_, false) : nullptr;
  ReleaseKit(kit);
  if (copyPending_) {
    if (instrument != nullptr) {
      ShowConfirmation(kOverwritePadText, EditableObjectFlows::kNo, EditableObjectFlows::kYes,
                       &OnOverwritePadAnswer, this, this);
    } else {
      PastePad();
    }
    return;
  }
  if (instrument != nullptr) {
    copiedInstrument_ = std::make_shared<SoundCore::Instrument>(*instrument);
    copyPending_ = copiedInstrument_ != nullptr;
  } else {
    ShowConfirmation(kNothingToCopyText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
  }
}

void AKitModeController::OnOverwritePadAnswer(bool answer, void* target, void*) {
  if (!answer || !EditableObjectFlows::IsLiveController(target)) return;
  static_cast<AKitModeController*>(target)->PastePad();
}

void AKitModeController::PastePad() {
  ADrumkit* kit = AcquireKit();
  if (kit != nullptr && copiedInstrument_ != nullptr) {
    // The pad may be playing: the slot is exchanged under the engine's locks.
    Core::SetKitInstrument(kit, selectedNote_, copiedInstrument_);
    copiedInstrument_.reset();
    copyPending_ = false;
    dirty_ = true;
  }
  ReleaseKit(kit);
  SelectLayer(selectedLayer_);
  RefreshScreen();
}

// ---- playing --------------------------------------------------------------------------------------

bool AKitModeController::PlayPadNote(int note, float velocity) {
  const std::lock_guard<std::mutex> lock(kitLock_);
  if (kit_ == nullptr) return false;
  auto entry = std::find_if(sounding_.begin(), sounding_.end(),
                            [note](const SoundingNote& s) { return s.note == note; });
  if (velocity != 0.0f) {
    const bool played = Core::PlayKitNote(kit_, note, velocity);
    if (entry == sounding_.end()) {
      sounding_.push_back(SoundingNote{note, {Retain(kit_)}});
    } else if (std::find(entry->kits.begin(), entry->kits.end(), kit_) == entry->kits.end()) {
      entry->kits.push_back(Retain(kit_));
    }
    return played;
  }
  if (entry == sounding_.end()) return false;
  bool result = false;
  for (ADrumkit* kit : entry->kits) {
    result = Core::PlayKitNote(kit, note, 0.0f);
    ReleaseKit(kit);
  }
  sounding_.erase(entry);
  return result;
}

SoundCore::InstrumentPtr AKitModeController::PlayingInstrument(int note) const {
  if (kit_ == nullptr || kit_->GetInstrumentList() == nullptr) return nullptr;
  // The firmware thread may be exchanging the note's instrument (paste, clear) meanwhile.
  const SoundCore::AKitReadScope read;
  return kit_->GetInstrumentList()->get(note);
}

void AKitModeController::NoteOn(const AMidiPayload& record, std::uint32_t flags) {
  const int note = static_cast<int>(record.data1);
  bool play = true;
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    SoundCore::InstrumentPtr instrument = PlayingInstrument(note);
    if (instrument == nullptr) return;
    const bool repeat = (flags & kRepeatFlag) != 0;
    if ((Core::GetInstrumentTriggerMode(instrument) == kTriggerGate || IsRollEnabled()) && !repeat)
      play = hold_.HandlePadDown(static_cast<unsigned>(note), instrument);
  }
  if (!play) return;
  if (IsRollEnabled()) StartRollingNote(record, kRollIntervalMs);
  PlayPadNote(note, static_cast<float>(record.data2) / 127.0f);
}

void AKitModeController::NoteOff(const AMidiPayload& record, std::uint32_t flags) {
  const int note = static_cast<int>(record.data1);
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    SoundCore::InstrumentPtr instrument = PlayingInstrument(note);
    // A roll's own repeat is no finger leaving the pad: the press stays for HOLD to latch.
    if ((flags & kRepeatFlag) != 0 ? hold_.IsPadHeld(static_cast<unsigned>(note))
                                   : hold_.HandlePadUp(static_cast<unsigned>(note), instrument))
      return;
  }
  if (IsRollEnabled() && (flags & kRepeatFlag) == 0) StopRollingNote(note);
  PlayPadNote(note, 0.0f);
}

void AKitModeController::StopAll() {
  bool release = false;
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    if (hold_.IsHoldOn()) release = hold_.ToggleHold();
  }
  if (release) ReleaseHeldPads();
  for (int note = 0; note < ARollingNoteHandler::kNoteCount; ++note)
    NoteOff(AMidiPayload{0, static_cast<std::uint32_t>(note), 0, 0, 0}, 0);
  Core::StopAllNotes();
}

void AKitModeController::ReleaseHeldPads() {
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    hold_.ClearHeldPads();
  }
  for (int pad = 0; pad < kPadCount; ++pad) SetPadLight(pad, false);
  SetPadLedBlinking(selectedPad_, submode_ == kEditPage);
}

bool AKitModeController::OnPadDown(const PadInfo& pad) {
  if (submode_ != kKeyspanPage && submode_ != kAutochopPage) {
    const bool selected = SelectPad(pad.pad);
    SetPadLight(pad.pad, true);
    return selected;
  }
  AKitProperties& p = KitProperties();
  const AProperty* item = selectedIndex_ >= 0 ? CurrentPageSet().GetItem(page_, selectedIndex_) : nullptr;
  if (item == &p.keyspanStart || item == &p.keyspanEnd) {
    auto* property = const_cast<AKitKeyspanNoteIndex*>(static_cast<const AKitKeyspanNoteIndex*>(item));
    const int note = pad.pad + GetBank() * kPadsPerBank;
    if (note >= property->GetMinimum() && note <= property->GetMaximum()) {
      property->SetValue(note);
    } else {
      ShowConfirmation(kInvalidPadText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
    }
  }
  ShowSoftKeyPage(page_);
  SetPadLight(pad.pad, true);
  return true;
}

void AKitModeController::OnPadUp(const PadInfo& pad) {
  SetPadLight(pad.pad, IsHeld(pad.pad + GetBank() * kPadsPerBank));
  if (submode_ == kEditPage) SetPadLedBlinking(selectedPad_, true);
}

// ---- events -----------------------------------------------------------------------------------------

bool AKitModeController::HandleControlEvent(const AFirmwareEvent& event) {
  const bool child = GetParent() != nullptr;
  switch (event.type) {
    case kEventStop:
      if (child) return false;
      StopAll();
      return true;
    case kEventNoteOff:
    case kEventNoteOn: {
      if (child) {
        AFirmwareEvent::FreePayload(event);
        return true;
      }
      const auto* record = event.Payload<AMidiPayload>();
      const int pad = record != nullptr ? static_cast<int>(record->data1) - GetBank() * kPadsPerBank : -1;
      const bool inBank = pad >= 0 && pad < kPadCount;
      if (event.type == kEventNoteOn) {
        if (inBank) SetPadLight(pad, true);
      } else {
        if (inBank && !IsHeld(static_cast<int>(record->data1))) SetPadLight(pad, false);
        if (submode_ != kKeyspanPage) SetPadLedBlinking(selectedPad_, submode_ == kEditPage);
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventSoftKey:
      HandleSoftKey(event.IntParam());
      return true;
    case kEventSampleDroppedOnPad: {
      if (submode_ != kEditPage) return false;
      if (const auto* change = dynamic_cast<const APadSampleChange*>(event.Payload<AMessage>())) {
        if (AssignSampleToPad(change->pad, change->GetFile())) SelectPad(change->pad);
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventFileChosen: {
      if (const auto* message = dynamic_cast<const AFileMessage*>(event.Payload<AMessage>())) {
        if (submode_ == kEditPage) {
          AssignSampleToPad(selectedPad_, message->GetFile());
        } else {
          SelectAndLoad(message->GetFile());
        }
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventBankUp:
      SetBank(GetBank() + 1);
      return true;
    case kEventBankDown:
      SetBank(GetBank() - 1);
      return true;
    case kEventCursorPosition:
    case kEventCursorStep:
      return HandleCursorEvent(event);
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      SetEditScope(event.flags);
      return HandleDataWheelEvent(event);
    case kEventDataButton:
      if (selectedIndex_ >= 0) HandleSoftKey(selectedIndex_);
      return true;
    case kEventPadDown: {
      const auto* pad = event.Payload<PadInfo>();
      const bool result = pad != nullptr && OnPadDown(*pad);
      if (result) AFirmwareEvent::FreePayload(event);
      return result;
    }
    case kEventPadUp:
      if (const auto* pad = event.Payload<PadInfo>()) OnPadUp(*pad);
      AFirmwareEvent::FreePayload(event);
      return true;
    case kEventDelete:
      DeleteOrClear();
      return true;
    case kEventEdit:
      EnterEdit();
      return true;
    case kEventAudition:
      EnterAudition();
      return true;
    case kEventDuplicate:
      if (submode_ == kKeyspanPage) return false;
      if (selectedIndex_ == kNameRow) {
        CopyKitByName();
      } else {
        CopyPad();
      }
      return true;
    case kEventSave:
      if (submode_ == kKeyspanPage) return false;
      SaveKit();
      return true;
    case kEventFile:
      RenameKit();
      // Carried out here: a parent must not act on it again.
      return child;
    case kEventNew:
      LoadListKit(-1);
      EnterEdit();
      return child;
    case kEventParameterButton:
    case kEventParameterButtonShifted:
    case kEventParameterButtonShiftedUp:
      if (event.IntParam() == kThruButton) return false;
      HandleTrackButton(event.IntParam());
      return true;
    case kEventKey8Down:
    case kEventKey8Up:
      if (submode_ == kKeyspanPage) return false;
      SetRollEnabled(event.type == kEventKey8Down);
      return true;
    case kEventKey9Down: {
      if (submode_ == kKeyspanPage) return false;
      bool release = false;
      {
        const std::lock_guard<std::mutex> lock(kitLock_);
        release = hold_.ToggleHold();
      }
      if (release) ReleaseHeldPads();
      return true;
    }
    case kEventKey9Up:
      return true;
    case kEventControl71On:
      if (!IsHoldOn()) HandleControlEvent(AFirmwareEvent{kEventKey9Down});
      return true;
    case kEventControl71Off:
      if (IsHoldOn()) HandleControlEvent(AFirmwareEvent{kEventKey9Down});
      return true;
    case kEventDataFolderChanged:
      DataFolderChanged();
      if (AHardwareFileManager* files = Files()) sampleList_ = files->GetSampleList();
      return false;
    case kEventLcdTap:
      return HandleLcdTap(event);
    default:
      return false;
  }
}

bool AKitModeController::HandleRealtimeControlEvent(const AFirmwareEvent& event) {
  if (event.type < kEventNoteOff || event.type > kEventKeyboardStateChanged) return false;
  const bool child = GetParent() != nullptr;
  const bool keyspan = submode_ == kKeyspanPage;
  switch (event.type) {
    case kEventNoteOff:
    case kEventNoteOn: {
      if (child) return false;
      const auto* record = event.Payload<AMidiPayload>();
      if (record == nullptr) return false;
      if (event.type == kEventNoteOn) {
        NoteOn(*record, event.flags);
      } else {
        NoteOff(*record, event.flags);
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventControlChange:
      // Not taken: the payload stays with its sender, who frees it or hands it on.
      return false;
    case kEventPitchBend: {
      const auto* record = event.Payload<AMidiPayload>();
      if (record == nullptr) return false;
      const int v = static_cast<int>(record->data2 * 128 + record->data1) - 8192;
      const float bend = v < 0 ? static_cast<float>(v) / 8192.0f : static_cast<float>(v) / 8191.0f;
      Core::SetPitchBend(bend * 0.5f + 0.5f);
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventPadDown:
    case kEventPadUp: {
      if (keyspan) return false;
      const auto* pad = event.Payload<PadInfo>();
      if (pad == nullptr) return false;
      AMidiPayload record{};
      record.data1 = static_cast<std::uint32_t>(pad->pad + GetBank() * kPadsPerBank);
      record.data2 = pad->velocity;
      if (event.type == kEventPadDown) {
        NoteOn(record, 0);
      } else {
        NoteOff(record, 0);
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventPitchBendWheel: {
      if (child) return false;
      const auto* value = event.Payload<float>();
      if (value == nullptr) return false;
      Core::SetPitchBend(*value);
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventKeyboardStateChanged:
      PollComputerKeyboard();
      return false;
    default:
      return false;
  }
}

void AKitModeController::HandleSoftKey(int index) {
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
    if (index < kNameRow) return;
    selectedIndex_ = index;
    if (screen == nullptr) return;
    switch (index) {
      case kNameRow:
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
    selectedIndex_ = 0;
    if (screen != nullptr) screen->SelectField(0);
  }
}

int AKitModeController::GetFirstSelectableIndex() { return IsEditing() ? kNameRow : 0; }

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
  if (submode_ == kKeyspanPage && GetScreen(kKeyspanPage) != nullptr) {
    CancelSpan();
  } else if (GetParent() == nullptr) {
    SetEditing(false);
    ShowSubmode(kAuditionPage);
    SelectPagePropertyAtIndex(kNameRow);
    ShowSoftKeyPage(0);
    RefreshKitName();
    SetPadLedBlinking(selectedPad_, false);
  } else {
    RequestClose(0);
    return;
  }
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

// ---- the data wheel and touch ------------------------------------------------------------------------

AKitPropertyHandler* AKitModeController::SelectedItem() const {
  if (selectedIndex_ < 0 || selectedIndex_ >= ASoftKeyPageSet::kKeyCount) return nullptr;
  const AProperty* item = pageSets_[static_cast<std::size_t>(submode_)].GetItem(page_, selectedIndex_);
  return const_cast<AKitPropertyHandler*>(static_cast<const AKitPropertyHandler*>(item));
}

void AKitModeController::ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags,
                                                         std::uint32_t interval, bool& relative) {
  if (AKitPropertyHandler* item = SelectedItem()) {
    if (item == &KitProperties().pitch) {
      ADrumkit* kit = AcquireKit();
      const float pitch = static_cast<float>(ShownValue(*item, kit, selectedNote_, selectedLayer_)) / 100.0f;
      ReleaseKit(kit);
      ScaleDataWheelDelta(info, flags, interval, relative, item->GetKind(), pitch, true);
    } else {
      ScaleDataWheelDelta(info, flags, interval, relative, item->GetKind(), 0.0f, false);
    }
  } else if (selectedIndex_ == kPadRow) {
    ScaleDataWheelDelta(info, flags, interval, relative, APropertyKind::kStepsOfTwelve, 0.0f, false);
  } else if (selectedIndex_ == kLayerRow) {
    ScaleDataWheelDelta(info, flags, interval, relative, APropertyKind::kStepsOfTen, 0.0f, false);
  }
}

void AKitModeController::SetEditScope(std::uint32_t flags) {
  if ((flags & kBankScopeFlag) != 0) {
    editScope_ = kScopeBank;
  } else if ((flags & kAllScopeFlag) != 0) {
    editScope_ = kScopeAll;
  } else {
    editScope_ = kScopePad;
  }
}

std::pair<int, int> AKitModeController::GetEditScopeRange() const {
  switch (editScope_) {
    case kScopeBank:
      return {GetBank() * kPadsPerBank, std::min(GetBank() * kPadsPerBank + kPadsPerBank, kNoteCount)};
    case kScopeAll:
      return {0, kNoteCount};
    default:
      return {selectedNote_, selectedNote_ + 1};
  }
}

void AKitModeController::ApplyToScope(AKitPropertyHandler* item, float delta, bool integral, bool& failed) {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr) return;
  const auto [first, end] = GetEditScopeRange();
  for (int note = first; note < end; ++note) {
    if (!kit->LayerHasSample(note, selectedLayer_)) continue;
    try {
      if (integral) {
        item->AdjustBy(kit, note, selectedLayer_, static_cast<int>(delta));
      } else {
        item->AdjustByFraction(kit, note, selectedLayer_, delta);
      }
      dirty_ = true;
    } catch (const std::exception&) {
      failed = true;
    }
  }
  ReleaseKit(kit);
}

bool AKitModeController::MoveSampleList(const DataInfo* info, bool byGroup) {
  if (sampleList_ == nullptr) return false;
  bool moved = false;
  if (sampleList_->GetCurrentFile().GetPath().empty() && !lastAssignedSample_.GetPath().empty()) {
    moved = sampleList_->SelectFile(lastAssignedSample_);
  } else {
    const int groups = std::max(1, sampleList_->GetGroupCount());
    const float steps = info->delta / static_cast<float>(groups);
    const int count = static_cast<int>(steps > 0.0f ? std::ceil(steps) : std::floor(steps));
    if (byGroup) {
      if (count < 0) moved = sampleList_->PreviousGroup(-count);
      if (count > 0) moved = sampleList_->NextGroup(count);
    } else {
      if (count < 0) moved = sampleList_->Previous(AFileListView::Range::Group, 1);
      if (count > 0) moved = sampleList_->Next(AFileListView::Range::Group, 1);
    }
  }
  if (moved) AssignSampleToPad(selectedPad_, sampleList_->GetCurrentFile());
  return true;
}

bool AKitModeController::ApplyDataWheel(DataInfo* info, bool relative, bool wrap) {
  if (info == nullptr) return false;
  if (selectedIndex_ == kNameRow && GetParent() == nullptr) {
    if (kitList_ != nullptr) {
      const int count = kitList_->GetCount(AFileListView::Range::WholeView);
      const int index = IndexFromDataWheel(kitList_->GetIndex(), count, info, relative, true);
      if (index >= 0 && index != kitList_->GetIndex()) {
        kitList_->SetIndex(index);
        LoadListKit(0);
      }
    }
    return true;
  }
  if (submode_ == kAuditionPage) return false;
  if (AKitPropertyHandler* item = SelectedItem()) {
    if (item == &KitProperties().trigger) PlayPadNote(selectedNote_, 0.0f);
    bool failed = false;
    ApplyToScope(item, info->delta, relative && std::trunc(info->delta) == info->delta, failed);
    if (AKitScreen* screen = GetCurrentScreen()) {
      ADrumkit* kit = AcquireKit();
      screen->SetSoftKeyValueText(ShownText(*item, kit, selectedNote_, selectedLayer_),
                                  static_cast<unsigned>(selectedIndex_));
      ReleaseKit(kit);
    }
    RefreshPropertyDisplay(item);
    RefreshPropertyDial(item, selectedIndex_);
    return !failed;
  }
  switch (selectedIndex_) {
    case kPadRow: {
      const int pad = IndexFromDataWheel(selectedPad_, kPadCount, info, relative, true);
      if (pad >= 0) SelectPad(pad);
      return true;
    }
    case kSampleRow:
      return MoveSampleList(info, false);
    case kGroupRow:
      return MoveSampleList(info, true);
    case kLayerRow: {
      const int layer = IndexFromDataWheel(selectedLayer_, kLayerCount, info, relative, true);
      if (layer >= 0 && layer != selectedLayer_) SelectLayer(layer);
      return true;
    }
    default:
      (void)wrap;
      return false;
  }
}

void AKitModeController::HandleScreenControl(float, float change, std::string name) {
  editScope_ = kScopePad;
  AKitProperties& p = KitProperties();
  AKitPropertyHandler* property = nullptr;
  if (name == "Start.WaveDisplay") {
    property = &p.startPoint;
  } else if (name == "End.WaveDisplay") {
    property = &p.endPoint;
  } else {
    property = FindKitProperty(name);
  }
  if (property == nullptr) throw AImplementationException(kUnknownControlText);
  const float delta = property == &p.pitch ? change * kPitchTouchSpan : change;
  bool failed = false;
  ApplyToScope(property, delta, false, failed);
  RefreshScreen();
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventRefresh});
}

// ---- kits -------------------------------------------------------------------------------------------

bool AKitModeController::SetKit(ADrumkit* kit) {
  ADrumkit* old = nullptr;
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    old = kit_;
    kit_ = Retain(kit);
  }
  if (kit != nullptr && GetCurrentScreen() != nullptr) {
    dirty_ = false;
    RefreshKitName();
  } else if (kit != nullptr) {
    dirty_ = false;
  }
  ReleaseKit(old);
  return kit != nullptr;
}

void AKitModeController::CurrentObjectChanged(ADrumkit* kit) {
  ADrumkit* playing = AcquireKit();
  const bool same = playing == kit;
  ReleaseKit(playing);
  // The same kit written again keeps its unsaved state; ObjectSaved clears it when it was written.
  if (same) {
    RefreshKitName();
  } else {
    SetKit(kit);
  }
}

void AKitModeController::CurrentObjectRemoved(ADrumkit*) {
  LoadListKit(0);
  RefreshKitName();
}

void AKitModeController::RefreshObjectPaths(ADrumkit* kit) {
  if (kitList_ != nullptr && kit != nullptr) kitList_->AddFile(kit->GetFile());
  RefreshKitName();
}

bool AKitModeController::LoadKitFileNow(const AHardwareFile& file) {
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    hold_.ClearHeldPads();
  }
  Core::StopAllNotes();
  ShowWaitScreen(kLoadingSamplesText, kEventCloseWaitScreen);
  bool loaded = false;
  try {
    loaded = LoadObjectFromFile(file);
  } catch (...) {
    AFirmware::Instance().PostEvent(AFirmwareEvent{kEventCloseWaitScreen});
    throw;
  }
  if (!loaded && GetCurrentObject() == nullptr) SetKit(nullptr);
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventCloseWaitScreen});
  // A file that could not be read is not the document shown: the kit that stayed is.
  const ADrumkit* shown = GetCurrentObject();
  ANotificationCenter::Broadcast(kMessageDocumentFileChanged,
                                 new AFileMessage(loaded || shown == nullptr ? file : shown->GetFile()));
  return loaded;
}

bool AKitModeController::LoadKitFile(const AHardwareFile& file) {
  // The question about the old kit's changes comes once the new one is read (LoadObjectFromFile): a
  // kit that cannot be read asks nothing and leaves the old one.
  // A plug-in asks nothing: its host keeps the session.
  if (Core::IsPlugIn()) dirty_ = false;
  return LoadKitFileNow(file);
}

bool AKitModeController::LoadListKit(int index) {
  if (kitList_ != nullptr && index >= 0 && index < kitList_->GetCount(AFileListView::Range::WholeView)) {
    if (index != 0) kitList_->SetIndex(index);
    if (LoadKitFile(kitList_->GetCurrentFile())) {
      listed_ = 0;
      return true;
    }
    // The file could not be read (the alert says why): the kit that was there stays. The list stays
    // on the file, so that the next step of the wheel goes past it.
    if (GetCurrentObject() != nullptr) return false;
  }
  LoadKitFile(BlankFile());
  listed_ = -1;
  return true;
}

bool AKitModeController::SelectAndLoad(const AHardwareFile& file) {
  if (kitList_ == nullptr || !kitList_->SelectFile(file)) return false;
  LoadListKit(0);
  return true;
}

void AKitModeController::DataFolderChanged() {
  if (kitList_ == nullptr) return;
  kitList_->Refresh();
  ADrumkit* kit = AcquireKit();
  if (kit != nullptr && Files() != nullptr && !(kit->GetFile() == Files()->GetNewKitFile())) {
    const AHardwareFile wanted = givenFile_.GetPath().empty() ? kit->GetFile() : givenFile_;
    if (kitList_->SelectFile(wanted)) {
      listed_ = kitList_->GetIndex();
    } else {
      SelectAndLoad(kitList_->GetCurrentFile());
    }
  }
  ReleaseKit(kit);
}

void AKitModeController::SetDrumkit(ADrumkit* kit) {
  if (kit == nullptr) return;
  givenFile_ = kit->GetFile();
  instrumentMode_ = InstrumentPath(givenFile_);
  // The flows hold one reference as the current document, the playing kit another.
  SetCurrentObject(Retain(kit));
  SetKit(kit);
}

void AKitModeController::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessageFilesystemChanged) return;
  // Packs come and go on the broadcasting thread; the lists and the kit belong to the firmware thread.
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventDataFolderChanged});
}

// ---- children -----------------------------------------------------------------------------------------

bool AKitModeController::CanHostChildMode(int modeId) {
  if (GetChild() != nullptr) return false;
  if (AModeController::CanHostChildMode(modeId)) return true;
  // Pattern (quick creation), Sample and Browse, only as the outermost mode.
  return (modeId == kModePattern || modeId == kModeSample || modeId == kModeBrowse) && GetParent() == nullptr;
}

bool AKitModeController::AttachBrowseChild(AModeController* child) {
  auto* browse = dynamic_cast<ABrowseModeController*>(child);
  ADrumkit* kit = AcquireKit();
  const bool hasKit = kit != nullptr;
  ReleaseKit(kit);
  if (browse == nullptr || !hasKit) return false;
  browse->Activate();
  if (submode_ == kEditPage && (selectedIndex_ == kSampleRow || selectedIndex_ == kGroupRow)) {
    browse->Configure("BROWSE SAMPLES", "SampleMode", false);
    if (sampleList_ != nullptr) browse->SetFolder(*sampleList_);
    if (selectedIndex_ == kGroupRow) browse->SelectCategoryRow();
    return true;
  }
  // A pattern track's kit is edited in place: no other kit may be loaded over it.
  if (!givenFile_.GetPath().empty()) return false;
  browse->Configure(instrumentMode_ ? "BROWSE INSTRUMENTS" : "BROWSE KITS",
                    instrumentMode_ ? "InstrumentMode" : "KitMode", true);
  if (kitList_ != nullptr) browse->SetFolder(*kitList_);
  return true;
}
bool AKitModeController::AttachPatternChild(AModeController* child) {
  auto* pattern = dynamic_cast<APatternModeController*>(child);
  ADrumkit* kit = AcquireKit();
  const bool hasKit = kit != nullptr;
  ReleaseKit(kit);
  if (pattern == nullptr || !hasKit) return false;
  if (!Core::IsPlugIn() && dirty_) {
    ShowConfirmation(kQuickCreateText, EditableObjectFlows::kNo, EditableObjectFlows::kYes,
                     &OnQuickCreateAnswer, this, pattern);
  } else {
    QuickCreatePattern(pattern);
  }
  return true;
}

void AKitModeController::OnQuickCreateAnswer(bool answer, void* target, void* argument) {
  if (!EditableObjectFlows::IsLiveController(target)) return;
  auto* self = static_cast<AKitModeController*>(target);
  if (argument == nullptr || self->GetChild() != argument) return;
  auto* child = static_cast<APatternModeController*>(argument);
  ADrumkit* current = self->GetCurrentObject();
  if (answer && current != nullptr) {
    if (current->IsWritable()) {
      self->SaveKit();
    } else {
      // The factory kit stays as it is: the pattern is made once the copy is named (or cancelled).
      self->quickPatternChild_ = child;
      self->PromptObjectName(self->CopyObject(current), &OnQuickCreateCopyName, self->GetNamePromptTitle());
      return;
    }
  }
  self->QuickCreatePattern(child);
}

void AKitModeController::OnQuickCreateCopyName(const std::string& name, const std::string& group,
                                               const AFilesystem& location, void* controller, void* object) {
  if (!EditableObjectFlows::IsLiveController(controller) || object == nullptr) return;
  auto* self = static_cast<AKitModeController*>(controller);
  auto* copy = static_cast<ADrumkit*>(object);
  if (!location.IsNull()) {
    // A bad or taken name asks again with this callback, so the waiting pattern is not made early.
    if (!EditableObjectFlows::IsAcceptableName(name) || !EditableObjectFlows::IsAcceptableGroup(group)) {
      self->PromptObjectName(copy, &OnQuickCreateCopyName, EditableObjectFlows::kChooseNewName);
      return;
    }
    if (EditableObjectFlows::FormTargetFile(self->GetObjectFile(copy), name, group, location).Exists()) {
      ShowConfirmation(EditableObjectFlows::kNameExists, "", EditableObjectFlows::kOk,
                       &OnQuickCreateNameExistsAnswer, self, copy);
      return;
    }
  }
  // Saves the copy and makes it the current kit, or drops it when the name was cancelled.
  OnSaveName(name, group, location, controller, object);
  APatternModeController* child = self->quickPatternChild_;
  self->quickPatternChild_ = nullptr;
  if (child != nullptr && self->GetChild() == child) self->QuickCreatePattern(child);
}

void AKitModeController::OnQuickCreateNameExistsAnswer(bool, void* target, void* argument) {
  if (!EditableObjectFlows::IsLiveController(target) || argument == nullptr) return;
  auto* self = static_cast<AKitModeController*>(target);
  self->PromptObjectName(static_cast<ADrumkit*>(argument), &OnQuickCreateCopyName,
                         EditableObjectFlows::kChooseNewName);
}

void AKitModeController::QuickCreatePattern(APatternModeController* child) {
  AHardwareFileManager* files = Files();
  auto* pattern =
      new (std::nothrow) APattern(files != nullptr ? files->GetNewPatternFile() : AHardwareFile());
  if (pattern == nullptr)
    throw AAllocationException("Could not create the quick pattern. Not enough resources");
  pattern->SetWritable(true);
  pattern->SetActive(true);
  if (ADrumkit* kit = AcquireKit()) {
    pattern->EnsureLoaded();
    pattern->SetTrackKit(0, kit);
    ReleaseKit(kit);
  }
  child->AdoptPattern(pattern);
  child->Activate();
}
bool AKitModeController::AttachSampleChild(AModeController* child) {
  auto* sample = dynamic_cast<ASampleModeController*>(child);
  ADrumkit* kit = AcquireKit();
  const bool hasKit = kit != nullptr;
  const bool occupied =
      hasKit && AKitPropertyHandler::SampleOf(kit, selectedNote_, selectedLayer_) != nullptr;
  ReleaseKit(kit);
  if (sample == nullptr || !hasKit) return false;
  if (occupied) {
    ShowConfirmation(kReplaceSampleText, EditableObjectFlows::kNo, EditableObjectFlows::kYes,
                     &OnReplaceSampleAnswer, this, sample);
  } else {
    OpenSampleChild(sample);
  }
  return true;
}

void AKitModeController::OnReplaceSampleAnswer(bool answer, void* target, void* argument) {
  if (!EditableObjectFlows::IsLiveController(target)) return;
  auto* self = static_cast<AKitModeController*>(target);
  // The child is still ours only while it is still attached.
  if (argument == nullptr || self->GetChild() != argument) return;
  if (answer) {
    self->OpenSampleChild(static_cast<ASampleModeController*>(argument));
    return;
  }
  SetModeLed(kModeSample, false);
  // Never activated: it leaves at once rather than staying attached without a page.
  self->CloseChild();
}

void AKitModeController::OpenSampleChild(ASampleModeController* child) {
  sampleChild_ = child;
  child->Activate();
  if (AHardwareFileManager* files = Files()) child->OpenSampleFile(files->GetNewSampleFile());
}

void AKitModeController::ClearChild() {
  if (sampleChild_ != nullptr) {
    AHardwareFile file = sampleChild_->GetObjectFile(sampleChild_->GetCurrentObject());
    // The blank sample the child opened with is no sample of the user's, but a take recorded into it
    // and saved on leaving is: a named copy, which never became the child's current sample.
    bool blank = Files() != nullptr && file == Files()->GetNewSampleFile();
    if ((blank || file.GetPath().empty()) && !sampleChild_->GetLastSavedFile().GetPath().empty()) {
      file = sampleChild_->GetLastSavedFile();
      blank = false;
    }
    sampleChild_ = nullptr;
    if (!file.GetPath().empty() && !blank) AssignSampleToPad(selectedPad_, file);
  }
  AEditableObjectController<ADrumkit>::ClearChild();
}

void AKitModeController::LoadBrowsedFile(const AHardwareFile& file) {
  if (submode_ == kEditPage && (selectedIndex_ == kGroupRow || selectedIndex_ == kSampleRow)) {
    AssignSampleToPad(selectedPad_, file);
  } else if (kitList_ != nullptr && kitList_->SelectFile(file)) {
    LoadListKit(0);
  }
}

void AKitModeController::EditBrowsedFile(const AHardwareFile& file) {
  if (kitList_ != nullptr && kitList_->SelectFile(file)) LoadListKit(0);
  EnterEdit();
}

void AKitModeController::OpenFileMenu(const AHardwareFile& file) {
  if (kitList_ != nullptr && kitList_->SelectFile(file)) LoadListKit(0);
  RenameKit();
}

// ---- state ----------------------------------------------------------------------------------------------

void AKitModeController::SaveState(TiXmlElement& element) {
  TiXmlElement mode("Mode");
  mode.SetAttribute("name", "Kit");
  mode.SetAttribute("submode", instrumentMode_ ? "Instrument" : "Kit");
  if (ADrumkit* kit = AcquireKit()) {
    TiXmlElement info(ADrumkit::RootElementName());
    XmlWriteHardwareFile(&info, kit->GetFile());
    kit->WriteXml(&info);
    mode.InsertEndChild(info);
    ReleaseKit(kit);
  }
  element.InsertEndChild(mode);
  AModeController::SaveState(element);
}

bool AKitModeController::RestoreState(TiXmlElement& element) {
  if (GetParent() != nullptr) return true;
  const TiXmlElement* info = element.FirstChildElement(ADrumkit::RootElementName());
  if (info == nullptr) return true;
  try {
    ShowProgressScreen(kLoadingSamplesText, kMessageKitLoadingProgress, nullptr, nullptr, nullptr, true,
                       false);
    ADrumkit* kit = ADrumkit::ReadXml(info, kMessageKitLoadingProgress, nullptr, nullptr, nullptr);
    AFirmware::Instance().PostEvent(AFirmwareEvent{kEventCloseWaitScreen});
    if (kit == nullptr) return true;
    const char* path = info->Attribute("path");
    const char* filesystem = info->Attribute("filesystem");
    kit->SetFile(AHardwareFile(path != nullptr ? path : "", filesystem != nullptr ? filesystem : ""));
    kit->SetWritable(false);
    if (kitList_ != nullptr) kitList_->AddFile(kit->GetFile());
    listed_ = 0;
    SetCurrentObject(kit);
    SetKit(kit);
  } catch (const AFileException&) {
    AFirmware::Instance().PostEvent(AFirmwareEvent{kEventCloseWaitScreen});
  }
  return true;
}

void AKitModeController::Paint(ALcdCanvas& canvas) {
  if (!IsActive()) return;
  if (AKitScreen* screen = GetCurrentScreen()) screen->Paint(canvas);
}

// ---- the flows' texts and hooks -------------------------------------------------------------------------

std::string AKitModeController::GetSavePromptText() const { return kSaveChangesText; }

std::string AKitModeController::GetLoadFailureText(const AHardwareFile& file,
                                                   const std::string& reason) const {
  return EditableObjectFlows::LoadFailureText(instrumentMode_ ? "instrument" : "kit", file, reason);
}

std::string AKitModeController::GetNamePromptTitle() const {
  return instrumentMode_ ? "Name your instrument" : "Name your drum kit";
}

std::string AKitModeController::GetCopyNamePrompt(bool leaving) const {
  if (leaving && !instrumentMode_) return "Name your drumkit";
  return GetNamePromptTitle();
}

const char* AKitModeController::GetSaveResultText(bool saved) const {
  if (instrumentMode_) return saved ? "Instrument saved successfully." : "Instrument could not be saved.";
  return saved ? "Kit saved successfully." : "Kit could not be saved.";
}

std::string AKitModeController::GetCannotDeleteText() const { return kCannotDeleteKitText; }

bool AKitModeController::ObjectIsDirty(const ADrumkit* kit) const {
  if (kit == nullptr) return false;
  ADrumkit* playing = AcquireKit();
  const bool current = playing == kit;
  ReleaseKit(playing);
  // A copy a flow holds is unsaved by nature.
  return current ? dirty_ : true;
}

void AKitModeController::ObjectSaved(ADrumkit* kit) {
  ADrumkit* playing = AcquireKit();
  if (playing == kit) dirty_ = false;
  ReleaseKit(playing);
}

void AKitModeController::DiscardChanges(ADrumkit* kit) {
  // A pattern track's kit: the track keeps playing the kit as its file has it.
  if (kit != nullptr && !givenFile_.GetPath().empty()) kit->Reload();
}

// ---- kit flows --------------------------------------------------------------------------------------------

bool AKitModeController::SaveKit() {
  if (GetCurrentObject() == nullptr) return false;
  bool askingName = false;
  SaveObject(nullptr, &OnSaveName, GetNamePromptTitle(), &askingName);
  return !askingName;
}

bool AKitModeController::CopyKitByName() {
  ADrumkit* current = GetCurrentObject();
  if (current == nullptr) return false;
  return PromptObjectName(CopyObject(current), &OnSaveName, GetNamePromptTitle());
}

bool AKitModeController::RenameKit() {
  ADrumkit* current = GetCurrentObject();
  if (current == nullptr) return false;
  if (!current->IsWritable()) return CopyKitByName();
  return PromptObjectName(current, &OnRenameName, GetNamePromptTitle());
}

void AKitModeController::DeleteOrClear() {
  ADrumkit* current = GetCurrentObject();
  if (current == nullptr) return;
  switch (selectedIndex_) {
    case kNameRow:
      if (!current->IsWritable()) {
        ShowConfirmation(kCannotDeleteKitText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
      } else {
        ShowConfirmation(kDeletingPrefix + current->GetFile().GetBaseName() + "?", EditableObjectFlows::kNo,
                         EditableObjectFlows::kYes, &DiscardObject, this, current);
      }
      break;
    case kPadRow:
      if (SelectedInstrument(false) != nullptr)
        ShowConfirmation(kClearPadPrefix + PadText() + "?", EditableObjectFlows::kNo,
                         EditableObjectFlows::kYes, &OnClearPadAnswer, this, this);
      break;
    case kLayerRow: {
      SoundCore::InstrumentPtr instrument = SelectedInstrument(false);
      if (instrument != nullptr && instrument->get_layer(selectedLayer_) != nullptr)
        ShowConfirmation(kClearLayerPrefix + std::to_string(selectedLayer_ + 1) + " of " + PadText() + "?",
                         EditableObjectFlows::kNo, EditableObjectFlows::kYes, &OnClearLayerAnswer, this,
                         this);
      break;
    }
    default:
      break;
  }
}

void AKitModeController::OnClearPadAnswer(bool answer, void* target, void*) {
  if (!answer || !EditableObjectFlows::IsLiveController(target)) return;
  auto* self = static_cast<AKitModeController*>(target);
  ADrumkit* kit = self->AcquireKit();
  if (kit != nullptr) {
    Core::RemoveInstrument(kit, self->selectedNote_);
    self->dirty_ = true;
  }
  ReleaseKit(kit);
  self->RefreshScreen();
}

void AKitModeController::OnClearLayerAnswer(bool answer, void* target, void*) {
  if (!answer || !EditableObjectFlows::IsLiveController(target)) return;
  auto* self = static_cast<AKitModeController*>(target);
  ADrumkit* kit = self->AcquireKit();
  if (kit != nullptr) {
    const SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(self->selectedNote_, false);
    const SoundCore::InstrumentLayerPtr layer =
        instrument != nullptr ? instrument->get_layer(self->selectedLayer_) : nullptr;
    if (layer != nullptr) {
      // Pads may be playing the instrument: a copy without the layer is exchanged for it.
      auto replacement = std::make_shared<SoundCore::Instrument>(*instrument);
      for (int slot = 0; slot < kLayerCount; ++slot) {
        if (instrument->get_layer(slot) == layer)
          replacement->set_layer(nullptr, static_cast<unsigned>(slot));
      }
      Core::SetKitInstrument(kit, self->selectedNote_, replacement);
      self->dirty_ = true;
    }
  }
  ReleaseKit(kit);
  if (self->sampleList_ != nullptr) self->sampleList_->MoveToFirst(AFileListView::Range::Group);
  self->RefreshScreen();
}

// ---- keyspan and autochop ---------------------------------------------------------------------------------

void AKitModeController::EnterSpanPage(int submode, AChopData* chopData) {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr) {
    delete chopData;
    return;
  }
  if (chopData != chopData_.get()) chopData_.reset(chopData);
  const bool hasSound = kit->HasInstrumentForNote(selectedNote_);
  ReleaseKit(kit);
  if (!hasSound) {
    ShowConfirmation(kNoSamplesOnPadText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
    return;
  }
  AKitProperties& p = KitProperties();
  const int lastNote = kNoteCount - 1;
  p.keyspanStart.SetRange(0, lastNote);
  p.keyspanStart.SetValue(selectedNote_);
  if (submode == kKeyspanPage) {
    p.keyspanEnd.SetRange(selectedNote_, lastNote);
    p.keyspanEnd.SetValue(selectedNote_);
  } else {
    const int points = chopData_ != nullptr ? static_cast<int>(chopData_->frames.size()) : 0;
    // Each bound is held on its side of the other: a start left high by an earlier chop would keep
    // the end out of its new range, so the end is set once more after the start.
    p.chopEnd.SetRange(0, points);
    p.chopStart.SetRange(0, points);
    p.chopEnd.SetValue(points);
    p.chopStart.SetValue(0);
    p.chopEnd.SetValue(points);
  }
  ShowSubmode(submode);
  SetEditing(false);
  page_ = 0;
  SelectPagePropertyAtIndex(0);
  ShowBankNumber();
  ShowSoftKeyPage(0);
  RefreshScreen();
  SetPadLedBlinking(selectedPad_, false);
}

void AKitModeController::StartAutochop() {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr) return;
  SoundCore::SamplePtr sample = AKitPropertyHandler::SampleOf(kit, selectedNote_, selectedLayer_);
  ReleaseKit(kit);
  if (sample == nullptr) {
    ShowConfirmation(kNoSampleOnLayerText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
    return;
  }
  auto* chops = new AChopData(*sample);
  chops->tag = selectedNote_;  // the source note
  if (!ShowAutochopDialog(&OnAutochopAnswer, this, chops)) delete chops;
}

void AKitModeController::OnAutochopAnswer(bool ok, void* argument, AChopData* chopData) {
  if (!ok || !EditableObjectFlows::IsLiveController(argument)) {
    delete chopData;
    return;
  }
  static_cast<AKitModeController*>(argument)->EnterSpanPage(kAutochopPage, chopData);
}

int AKitModeController::GetChopEndNote(int startNote) const {
  AKitProperties& p = KitProperties();
  const int end = startNote + p.chopEnd.GetValue(nullptr, 0, 0) - p.chopStart.GetValue(nullptr, 0, 0) - 1;
  // Past the kit's last note there is no pad to take a region.
  return std::min(end, kNoteCount - 1);
}

void AKitModeController::CompleteSpan(AConfirmationScreen::Callback callback) {
  AKitProperties& p = KitProperties();
  const int first = p.keyspanStart.GetValue(nullptr, 0, 0);
  const int last = submode_ == kAutochopPage ? GetChopEndNote(first) : p.keyspanEnd.GetValue(nullptr, 0, 0);
  bool occupied = false;
  if (ADrumkit* kit = AcquireKit()) {
    for (int note = std::max(first, 0); note <= last && note < kNoteCount; ++note)
      if (note != selectedNote_ && kit->HasInstrumentForNote(note)) occupied = true;
    ReleaseKit(kit);
  }
  if (occupied) {
    ShowConfirmation(kOverwritePadsText, "Cancel", EditableObjectFlows::kOk, callback, this, nullptr);
    return;
  }
  FinishSpan(true, submode_ == kAutochopPage);
}

void AKitModeController::OnKeyspanAnswer(bool answer, void* target, void*) {
  if (!EditableObjectFlows::IsLiveController(target)) return;
  static_cast<AKitModeController*>(target)->FinishSpan(answer, false);
}

void AKitModeController::OnAutochopCompleteAnswer(bool answer, void* target, void*) {
  if (!EditableObjectFlows::IsLiveController(target)) return;
  static_cast<AKitModeController*>(target)->FinishSpan(answer, true);
}

void AKitModeController::FinishSpan(bool overwrite, bool chop) {
  if (!overwrite) {
    CancelSpan();
  } else if (chop) {
    ChopToNotes();
  } else {
    SpreadKeyspan();
  }
}

void AKitModeController::SpreadKeyspan() {
  AKitProperties& p = KitProperties();
  if (ADrumkit* kit = AcquireKit()) {
    kit->SpreadNoteToRange(selectedNote_, p.keyspanStart.GetValue(nullptr, 0, 0),
                           p.keyspanEnd.GetValue(nullptr, 0, 0));
    dirty_ = true;
    ReleaseKit(kit);
  }
  CancelSpan();
}

void AKitModeController::ChopToNotes() {
  Core::StopAllNotes();
  AKitProperties& p = KitProperties();
  ADrumkit* kit = AcquireKit();
  if (kit != nullptr && chopData_ != nullptr) {
    const int first = p.keyspanStart.GetValue(nullptr, 0, 0);
    kit->ChopToLayers(chopData_->tag, selectedLayer_, *chopData_, p.chopStart.GetValue(nullptr, 0, 0), first,
                      GetChopEndNote(first));
  }
  if (kit != nullptr) dirty_ = true;
  ReleaseKit(kit);
  CancelSpan();
}

void AKitModeController::CancelSpan() {
  ShowSubmode(kEditPage);
  SetBank(selectedNote_ / kPadsPerBank);
  EnterEdit();
}

// ---- leaving ----------------------------------------------------------------------------------------------

bool AKitModeController::Exit(int force) {
  SetPadLedBlinking(selectedPad_, false);
  SetModeLed(kModeKit, false);
  SetModeLed(kModeInstrument, false);
  SaveLastKit();
  return AEditableObjectController<ADrumkit>::Exit(Core::IsPlugIn() ? 1 : force);
}

void AKitModeController::Leave() {
  RemoveScreens();
  AEditableObjectController<ADrumkit>::Leave();
}

// ---- registration -----------------------------------------------------------------------------------------

namespace Modes {

void RegisterKitModes() {
  AModeTable::RegisterFactory(kModeKit, [](const AModeRequest& request) -> AModeController* {
    return new AKitModeController(false, nullptr, request.parent);
  });
  AModeTable::RegisterFactory(kModeInstrument, [](const AModeRequest& request) -> AModeController* {
    return new AKitModeController(true, nullptr, request.parent);
  });
}

}  // namespace Modes
