// The song document: entries, playing through them once, and the song file.
#include "documents/ASong.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "core/AFirmwareEventSink.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/AUtilities.h"
#include "documents/ABeatClock.h"
#include "documents/ADocumentXml.h"
#include "documents/ATransport.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/sound/LocalFileMng.h"
#include "storage/StorageXml.h"

namespace {

using SoundCore::LocalFileMng;

// The element names of the song file, used by both ReadXml and WriteXml, so a file this code
// writes reads back with the same names.
constexpr const char* kWritableElement = "writable";
constexpr const char* kVersionElement = "version";
constexpr const char* kPatternArrayElement = "PatternArray";
constexpr const char* kPresetMapElement = "PresetMap";
constexpr const char* kRepeatCountElement = "RepeatCount";
constexpr const char* kPatternFileElement = "PatternFile";
// A repeat count a file can carry that still plays in a lifetime.
constexpr int kMaxRepeatCount = 999;

// Callers may pass a null reason when they do not want the text.
void SetReason(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
}

// Core calls below are made only when an engine instance exists, so a song can be edited and
// played through without an engine.
bool EngineRuns() { return SoundCore::Engine::InstanceIfAny() != nullptr; }

}  // namespace

// --- entries ------------------------------------------------------------------------------------

ASong::APatternEntry::APatternEntry(const APatternEntry& other)
    : pattern(other.pattern),
      RepeatCount(other.RepeatCount),
      loaded(other.loaded),
      patternFile(other.patternFile),
      passCounter(other.passCounter) {}

// The pattern is taken with CopyFrom rather than assignment; the self-assignment check skips
// copying an entry onto itself.
ASong::APatternEntry& ASong::APatternEntry::operator=(const APatternEntry& other) {
  if (this == &other) return *this;
  pattern.CopyFrom(other.pattern);
  RepeatCount = other.RepeatCount;
  loaded = other.loaded;
  patternFile = other.patternFile;
  passCounter = other.passCounter;
  return *this;
}

// A new file makes the entry unloaded, so the next LoadPatterns reads it.
void ASong::APatternEntry::SetPatternFile(const AHardwareFile& file) {
  patternFile = file;
  loaded = false;
}

// The entry counts as loaded at once and keeps the source pattern's file, so LoadPatterns skips
// it.
void ASong::APatternEntry::SetPattern(const APattern& source) {
  pattern.CopyFrom(source);
  patternFile = source.GetFile();
  loaded = true;
}

// The pattern is made inactive before the read, and kits are preloaded only after a successful
// read. A failed read leaves loaded false, and LoadPatterns later drops such an entry.
bool ASong::APatternEntry::LoadPattern(std::string* reason) {
  if (loaded) return true;
  pattern.SetActive(false);
  loaded = pattern.LoadFromFile(patternFile, reason);
  if (loaded) pattern.PreloadKits();
  return loaded;
}

// --- construction -------------------------------------------------------------------------------

ASong::ASong(const AHardwareFile& file) : file_(file), current_(entries_.end()) {}

// When the element is null or incomplete, ReadXml changes nothing, and the song stays empty with
// no current entry.
ASong::ASong(const TiXmlElement* element) : current_(entries_.end()) { ReadXml(element); }

ASong::ASong(const ASong& other)
    : ATransportMedia(other),
      entries_(other.entries_),
      file_(other.file_),
      dirty_(other.dirty_),
      writable_(other.writable_),
      presetMap_(other.presetMap_),
      loadedPresets_(other.loadedPresets_),
      current_(entries_.end()),
      stopAtEnd_(other.stopAtEnd_.load()),
      entriesDropped_(other.entriesDropped_) {
  // current_ cannot be copied, because it points into the other song's list. The position is
  // therefore carried over by index, and MakeCurrent restarts that entry's passes.
  SetCurrentEntryIndex(other.GetCurrentEntryIndex());
}

// --- playing ------------------------------------------------------------------------------------

void ASong::Tick(int position, int& range, int scheduleTick, bool noQuantize) {
  // A range of 0 tells the transport there is nothing to play.
  if (entries_.empty()) {
    range = 0;
    return;
  }
  // A current entry at the end or not loaded falls back to the first entry.
  if (current_ == entries_.end() || !current_->loaded) current_ = entries_.begin();
  // Each finished pass raises passCounter. With RepeatCount 2, the count goes 1→2 after the first
  // pass, so the entry replays. It goes 2→3 after the second pass, which is greater than 2, so the
  // song moves to the next entry.
  if (current_->pattern.IsAtEnd()) {
    current_->pattern.SetEndReached(false);
    ++current_->passCounter;
    if (EngineRuns()) Core::ResetControlValues();
    if (current_->passCounter > current_->RepeatCount) {
      current_->passCounter = 1;
      ++current_;
      // The next entry starts from its own beginning, not from where the previous one stopped.
      position = 0;
      // The trailing empty entry has no pattern file and is never loaded, so reaching it is how
      // the end of the song shows.
      if (current_ == entries_.end() || !current_->loaded) {
        // The trailing entry: the song has ended.
        current_ = entries_.begin();
        endReached_ = true;
        if (EngineRuns()) Core::Stop();
        // endReached_ has just been set, so this tests stopAtEnd_ alone. Outside export, the
        // firmware is told to stop the transport.
        if (!ShouldStopAtEnd()) {
          AFirmwareEvent stop;
          stop.type = kEventStop;
          PostFirmwareEvent(stop);
        }
        // The song goes back to its first entry and activates it, so the next play starts there
        // with that entry's timing.
        current_->passCounter = 1;
        ActivateCurrentEntry(true);
        range = current_->pattern.GetTicksPerBeat(true);
        return;
      }
      current_->passCounter = 1;
      ActivateCurrentEntry(true);
      range = current_->pattern.GetTicksPerBeat(true);
    }
  }
  // The entry made current above may itself be unloaded, for example in a song holding only the
  // trailing entry.
  if (!current_->loaded) {
    range = 0;
    return;
  }
  current_->pattern.Tick(position, range, scheduleTick, noQuantize);
}

void ASong::AllNotesOff() {
  if (EngineRuns()) Core::StopAllNotes();
}

// Unloaded entries, including the trailing one, add nothing. For example, a 4-bar pattern ×3 plus
// a 2-bar pattern ×1 gives 14.
int ASong::GetLengthBars(bool useCache) {
  int bars = 0;
  for (APatternEntry& entry : entries_) {
    if (entry.loaded) bars += entry.pattern.GetLengthBars(useCache) * entry.RepeatCount;
  }
  return bars;
}

// The sum is taken in 64 bits and capped at INT32_MAX, so long songs do not wrap around to
// negative.
int ASong::GetLengthTicks(bool useCache) {
  long long ticks = 0;
  for (APatternEntry& entry : entries_) {
    if (entry.loaded) ticks += static_cast<long long>(entry.pattern.GetLengthTicks(useCache)) * entry.RepeatCount;
  }
  return static_cast<int>(std::min<long long>(ticks, INT32_MAX));
}

float ASong::GetLengthFrames(bool useCache) {
  float frames = 0.0f;
  for (APatternEntry& entry : entries_) {
    if (entry.loaded) frames += entry.pattern.GetLengthFrames(useCache) * static_cast<float>(entry.RepeatCount);
  }
  return frames;
}

// Only the current entry's own pattern is counted, once, without its repeats.
int ASong::GetSegmentLengthTicks(bool useCache) {
  if (current_ == entries_.end() || !current_->loaded) return 0;
  return current_->pattern.GetLengthTicks(useCache);
}

// With no current entry, the first entry's value is used, or 1 for an empty song.
int ASong::GetTicksPerBeat(bool useCache) {
  if (current_ == entries_.end()) return entries_.empty() ? 1 : entries_.front().pattern.GetTicksPerBeat(useCache);
  return current_->pattern.GetTicksPerBeat(useCache);
}

// For example, take an entry A of 96 ticks ×2, then a current entry B of 192 ticks in pass 2. That
// gives 192 + 192×1 = 384, plus the clock's tick position inside the current pass.
int ASong::GetPositionTicks() {
  long long ticks = 0;
  for (auto entry = entries_.begin(); entry != current_ && entry != entries_.end(); ++entry) {
    if (entry->loaded) ticks += static_cast<long long>(entry->pattern.GetLengthTicks(true)) * entry->RepeatCount;
  }
  if (current_ != entries_.end() && current_->loaded)
    ticks += static_cast<long long>(current_->pattern.GetLengthTicks(true)) * (current_->passCounter - 1);
  const ABeatClock* clock = ABeatClock::Instance();
  if (clock != nullptr) ticks += clock->GetTickPosition();
  return static_cast<int>(std::min<long long>(ticks, INT32_MAX));
}

// The pass count restarts at 1, and the entry is re-published from the firmware thread, which also
// resets the clock.
void ASong::RestartCurrentEntry() {
  if (current_ != entries_.end()) current_->passCounter = 1;
  ActivateCurrentEntry(false);
}

// Both flags must hold: the song is exporting and it has played through once.
bool ASong::ShouldStopAtEnd() { return stopAtEnd_.load() && endReached_.load(); }

void ASong::SetSegmentEndReached(bool reached) {
  if (current_ != entries_.end() && current_->loaded) current_->pattern.SetEndReached(reached);
}

int ASong::GetStepTicks() {
  if (current_ == entries_.end()) return entries_.empty() ? 1 : entries_.front().pattern.GetStepTicks();
  return current_->pattern.GetStepTicks();
}

// --- entries ------------------------------------------------------------------------------------

void ASong::LoadPatterns(std::vector<AHardwareFile>* unreadable) {
  // This is taken before any erasing, because erasing changes which entry is last. A song whose
  // current entry was the trailing one keeps the trailing entry current.
  const bool currentWasLast = current_ != entries_.end() && std::next(current_) == entries_.end();
  bool neededLoading = false;
  // A song plays few patterns many times: each file is read once, its other entries copy it.
  std::map<std::string, const APatternEntry*> readFrom;
  for (APatternEntry& entry : entries_) {
    if (entry.loaded || !entry.HasPatternFile()) continue;
    neededLoading = true;
    const std::string path = entry.patternFile.GetFilesystem().GetFilesystemName() + '\n' + entry.patternFile.GetPath();
    const auto first = readFrom.find(path);
    if (first == readFrom.end()) {
      // A failed read is not recorded, so a later entry with the same path tries to read it again.
      if (entry.LoadPattern()) readFrom.emplace(path, &entry);
      continue;
    }
    // A copy takes the source's writable flag, starts clean and preloads its kits, as LoadPattern
    // would do for it.
    const APattern& source = first->second->pattern;
    entry.pattern.CopyFrom(source);
    entry.pattern.SetWritable(source.IsWritable());
    entry.pattern.SetDirty(false);
    entry.pattern.PreloadKits();
    entry.loaded = true;
  }
  // Every entry still unloaded is erased, including the old trailing empty one. Only entries that
  // name a file are reported and mark the song as having dropped entries.
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (entry->loaded) {
      ++entry;
      continue;
    }
    if (entry->HasPatternFile()) {
      if (unreadable != nullptr) unreadable->push_back(entry->patternFile);
      entriesDropped_ = true;
    }
    const bool wasCurrent = entry == current_;
    entry = entries_.erase(entry);
    // When the current entry is erased, the entry after it becomes current.
    if (wasCurrent) current_ = entry;
  }
  // The trailing empty entry removed above is put back.
  EnsureTrailingEmptyEntry();
  // If the current entry was last, was erased at the end, or only the trailing entry remains, the
  // current entry becomes the trailing one.
  if (currentWasLast || entries_.size() == 1 || current_ == entries_.end()) current_ = std::prev(entries_.end());
  endReached_ = false;
  // The current entry is activated only when something was read, so a call with nothing to load
  // does not reset the clock.
  if (neededLoading) ActivateCurrentEntry(false);
}

// An entry with an empty base name counts as the trailing one. One is appended when the list is
// empty or its last entry names a file.
void ASong::EnsureTrailingEmptyEntry() {
  if (entries_.empty() || !entries_.back().patternFile.GetBaseName().empty()) {
    const bool currentAtEnd = current_ == entries_.end();
    entries_.emplace_back();
    // An iterator at the end stays at the end of the longer list.
    if (currentAtEnd) current_ = entries_.end();
  }
}

ASong::APatternEntry* ASong::GetCurrentEntry() { return current_ != entries_.end() ? &*current_ : nullptr; }

bool ASong::CurrentEntryHasPatternFile() { return current_ != entries_.end() && current_->HasPatternFile(); }

// This is a linear walk. When current_ is at the end, the result is 0, the same as for the first
// entry.
int ASong::GetCurrentEntryIndex() const {
  int index = 0;
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry, ++index) {
    if (entry == EntryList::const_iterator(current_)) return index;
  }
  return 0;
}

// A negative index gives null here; an index past the end gives null from GetEntryAtIndex.
ASong::APatternEntry* ASong::GetEntryAtOffset(int n) {
  const int index = GetCurrentEntryIndex() + n;
  if (index < 0) return nullptr;
  return GetEntryAtIndex(index);
}

ASong::APatternEntry* ASong::GetEntryAtIndex(int i) {
  if (i < 0 || i >= static_cast<int>(entries_.size())) return nullptr;
  return &*std::next(entries_.begin(), i);
}

// Every jump restarts the entry's passes and publishes its timing from the firmware thread, which
// resets the clock.
void ASong::MakeCurrent(EntryList::iterator entry) {
  current_ = entry;
  if (current_ != entries_.end()) current_->passCounter = 1;
  ActivateCurrentEntry(false);
}

// The target is clamped to the list. For example, with 5 entries, current index 3 and n = +4, the
// target 7 becomes 4, the trailing entry.
void ASong::StepCurrentEntry(int n) {
  if (entries_.empty()) return;
  const int last = static_cast<int>(entries_.size()) - 1;
  const int index = std::clamp(GetCurrentEntryIndex() + n, 0, last);
  // Notes are stopped before switching, so notes of the old entry do not hang.
  if (EngineRuns()) Core::StopAllNotes();
  MakeCurrent(std::next(entries_.begin(), index));
}

void ASong::GoToFirstEntry() {
  if (EngineRuns()) Core::StopAllNotes();
  MakeCurrent(entries_.begin());
}

void ASong::GoToLastEntry() { MakeCurrent(entries_.empty() ? entries_.end() : std::prev(entries_.end())); }

// n counts only entries that name a pattern file. For entries [A, B, empty], n = 1 passes A and
// stops on B. An n of size or more, or one running off the end, gives the first entry.
void ASong::SetCurrentEntryIndex(int n) {
  if (n >= static_cast<int>(entries_.size())) n = 0;
  auto entry = entries_.begin();
  if (n >= 1) {
    int passed = 0;
    while (entry != entries_.end() && passed < n) {
      if (entry->HasPatternFile()) ++passed;
      ++entry;
    }
    if (entry == entries_.end()) entry = entries_.begin();
  }
  MakeCurrent(entry);
}

// The index is clamped to 0…size. An insertion at or before the current entry (offset < 1) makes
// the new entry current. Otherwise current_ stays on its entry, since list insertion keeps
// iterators valid.
void ASong::InsertEntry(int offset, const APatternEntry& entry) {
  const int index = std::clamp(GetCurrentEntryIndex() + offset, 0, static_cast<int>(entries_.size()));
  const auto inserted = entries_.insert(std::next(entries_.begin(), index), entry);
  if (offset < 1) current_ = inserted;
  dirty_ = true;
}

// The upper bound excludes the last index, size−1, which is the trailing entry. With 3 entries,
// only indices 0 and 1 can be removed.
bool ASong::RemoveEntry(int offset) {
  const int index = GetCurrentEntryIndex() + offset;
  if (index < 0 || index > static_cast<int>(entries_.size()) - 2) return false;
  const auto removed = std::next(entries_.begin(), index);
  const auto after = entries_.erase(removed);
  // Removing the current entry makes the following one current. Erasing another entry leaves
  // current_ valid, because std::list invalidates only the erased element.
  if (offset == 0) current_ = after;
  dirty_ = true;
  ActivateCurrentEntry(false);
  return true;
}

void ASong::ActivateCurrentEntry(bool fromPlayback) {
  ABeatClock* clock = ABeatClock::Instance();
  if (current_ != entries_.end()) {
    APattern& pattern = current_->pattern;
    if (!fromPlayback) {
      // Publishing directly here clears any pending audio-thread publication, so it is not sent
      // twice.
      publishPending_ = false;
      pattern.PublishTempo();
      pattern.PublishTimeSignature();
    } else {
      // The audio thread: the entry's timing reaches the engine and the clock before its first
      // tick; the listeners hear of it on the firmware thread.
      if (!ATransport::FollowsMidiClockSetting()) {
        // The tempo reaches the engine only when the transport does not follow MIDI clock.
        if (SoundCore::Engine* engine = SoundCore::Engine::InstanceIfAny()) engine->setBPM(pattern.GetTempo());
      }
      pattern.UpdateStepTicks();
      ABeatClock::SetTicksPerQuarter(pattern.GetTicksPerQuarter());
      const ATimeSignature signature = pattern.GetTimeSignature();
      ABeatClock::SetBeatsPerBar(signature.GetBeatsPerBar());
      ABeatClock::SetBeatUnitExponent(signature.GetBeatUnitPower());
      // The flag is raised after the engine and clock have their values; PublishPendingEntry picks
      // it up on the firmware thread.
      publishPending_ = true;
    }
  }
  // The clock is reset on both paths, and also when there is no current entry.
  if (clock != nullptr) clock->Reset();
}

void ASong::PublishPendingEntry() {
  // The exchange clears the flag as it reads it, so each pending change is published once.
  if (!publishPending_.exchange(false)) return;
  if (current_ == entries_.end()) return;
  APattern& pattern = current_->pattern;
  if (!ATransport::FollowsMidiClockSetting())
    ANotificationCenter::Broadcast(kMessageTempo, new AFloatMessage(pattern.GetTempo()));
  pattern.PublishTimeSignature();
}

// --- presets, flags and file --------------------------------------------------------------------

AHardwareFile ASong::GetPresetFileForBus(const std::string& bus) const {
  // A bus without an entry gives a default-constructed file.
  const auto found = presetMap_.find(bus);
  return found != presetMap_.end() ? found->second : AHardwareFile();
}

void ASong::SetLoadedPreset(const std::string& bus, const AEffectPreset& preset) {
  // A bus's existing preset is replaced in place, so pointers from GetLoadedPreset stay valid
  // until the bus is removed.
  loadedPresets_.insert_or_assign(bus, preset);
}

AEffectPreset* ASong::GetLoadedPreset(const std::string& bus) {
  const auto found = loadedPresets_.find(bus);
  return found != loadedPresets_.end() ? &found->second : nullptr;
}

void ASong::SetPresetFileForBus(const std::string& bus, const AHardwareFile& file) {
  // Only the file map marks the song dirty; loaded presets are not saved.
  presetMap_[bus] = file;
  dirty_ = true;
}

// In the plug-in, the song never asks to be saved.
bool ASong::NeedsSave() const { return !Core::IsPlugIn() && dirty_; }

void ASong::SetWritable(bool writable) {
  // The song becomes dirty only when the flag really changes.
  if (writable != writable_) dirty_ = true;
  writable_ = writable;
}

void ASong::SetFile(const AHardwareFile& file) {
  AHardwareFile named = file;
  if (named.GetExtension() != kFileExtension) named.SetExtension(kFileExtension);
  // The dropped entries' file stays protected; any other may be written.
  if (!(named == file_)) entriesDropped_ = false;
  file_ = named;
}

bool ASong::Load(std::string* reason) {
  // Failures from the read are returned through reason; exceptions are caught and reported the
  // same way.
  const std::string name = file_.GetFileName();
  TiXmlDocument document;
  try {
    if (!file_.LoadXmlDocument(document)) {
      SetReason(reason, name + " is damaged and cannot be read.");
      return false;
    }
  } catch (const std::exception& e) {
    SetReason(reason, "Cannot read " + name + ": " + e.what());
    return false;
  }
  if (!ReadXml(document.FirstChildElement(RootElementName()))) {
    SetReason(reason, name + " is not a song.");
    return false;
  }
  // A fresh read clears the dropped state; LoadPatterns may set it again.
  entriesDropped_ = false;
  return true;
}

bool ASong::ReadXml(const TiXmlElement* element) {
  if (element == nullptr) return false;
  // Read aside first: a song that fails to read stays as it was.
  const TiXmlElement* patternArray = element->FirstChildElement(kPatternArrayElement);
  const TiXmlElement* presetElement = element->FirstChildElement(kPresetMapElement);
  if (patternArray == nullptr || presetElement == nullptr) return false;
  EntryList entries;
  try {
    for (const TiXmlElement* item = patternArray->FirstChildElement(kXmlArrayItem); item != nullptr;
         item = item->NextSiblingElement(kXmlArrayItem)) {
      APatternEntry& entry = entries.emplace_back();
      // A missing count reads as 1. Out-of-range values are clamped, so 0 becomes 1 and 5000
      // becomes 999.
      entry.RepeatCount = std::clamp(LocalFileMng::readXmlInt(item, kRepeatCountElement, 1), 1, kMaxRepeatCount);
      // An item without a PatternFile leaves an empty reference, which EnsureTrailingEmptyEntry
      // treats as a trailing entry.
      if (const TiXmlElement* file = item->FirstChildElement(kPatternFileElement)) {
        AHardwareFile::ReadXml(file, entry.patternFile);
        // A reference that would leave its pack names no pattern, as does one without a path: the
        // trailing empty entry is written with the null pack, which the reader would turn into the
        // Factory pack, and the next save would write another file.
        if (entry.patternFile.GetPath().empty() || !entry.patternFile.IsPathValid())
          entry.patternFile = AHardwareFile();
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  std::map<std::string, AHardwareFile> presets;
  for (const TiXmlElement* item = presetElement->FirstChildElement(kXmlMapItem); item != nullptr;
       item = item->NextSiblingElement(kXmlMapItem)) {
    StringFilePair pair;
    try {
      XmlReadStringFilePair(item, pair);
    } catch (const std::exception&) {
      // One unreadable preset pair rejects the whole song.
      return false;
    }
    // When a bus appears twice, emplace keeps the first file.
    presets.emplace(pair.first, pair.second);
  }
  // The new data replaces the old only after everything has parsed.
  entries_.swap(entries);
  presetMap_.swap(presets);
  // A file without the element reads as writable.
  writable_ = LocalFileMng::readXmlBool(element, kWritableElement, true);
  // After the swap, current_ points into the local list that is about to go away. It is moved to
  // the end first, so EnsureTrailingEmptyEntry compares it against entries_.
  current_ = entries_.end();
  EnsureTrailingEmptyEntry();
  // EnsureTrailingEmptyEntry leaves at least one entry, so begin is a valid entry.
  current_ = entries_.begin();
  current_->passCounter = 1;
  return true;
}

// Every entry is written, the trailing empty one included, so the file keeps the list as it is in
// memory.
bool ASong::WriteXml(TiXmlElement* element) const {
  if (element == nullptr) return false;
  LocalFileMng::writeXmlBool(element, kWritableElement, writable_);
  LocalFileMng::writeXmlString(element, kVersionElement, ToString(kVersion));
  TiXmlElement patternArray(kPatternArrayElement);
  for (const APatternEntry& entry : entries_) {
    TiXmlElement item(kXmlArrayItem);
    LocalFileMng::writeXmlString(&item, kRepeatCountElement, ToString(entry.RepeatCount));
    TiXmlElement file(kPatternFileElement);
    AHardwareFile::WriteXml(&file, entry.patternFile);
    item.InsertEndChild(file);
    patternArray.InsertEndChild(item);
  }
  element->InsertEndChild(patternArray);
  TiXmlElement presets(kPresetMapElement);
  for (const auto& [bus, file] : presetMap_) {
    TiXmlElement item(kXmlMapItem);
    XmlWriteStringFilePair(&item, StringFilePair{bus, file});
    presets.InsertEndChild(item);
  }
  element->InsertEndChild(presets);
  return true;
}

bool ASong::Save(bool force, std::string* reason) {
  // This check comes before force, so forcing cannot overwrite the file whose entries were
  // dropped.
  if (entriesDropped_) {
    SetReason(reason, "Some patterns of " + file_.GetFileName() + " could not be read: save the song under a new name.");
    return false;
  }
  if (!writable_ && !force) {
    SetReason(reason, file_.GetFileName() + " is write-protected.");
    return false;
  }
  TiXmlDocument document;
  TiXmlElement root(RootElementName());
  if (!WriteXml(&root)) return false;
  document.InsertEndChild(root);
  std::string error;
  try {
    // The song is written atomically, so a failure leaves the previous file in place.
    if (SaveXmlDocumentAtomically(document, file_.GetFullPath(), &error)) {
      // Dirty is cleared only after a successful write.
      dirty_ = false;
      return true;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  SetReason(reason, "Cannot save " + file_.GetFileName() + ": " + error);
  return false;
}
