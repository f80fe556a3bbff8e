// The pattern file ("qdpt", root "Pattern"): reader, writer and the mode state's kit list.
//
// A file is outside input: every value is brought into the range the pattern's arithmetic needs
// before it is used, and a file that cannot be read, does not parse or is not a pattern leaves
// the pattern untouched. Writing goes through an atomic save, so a failed save leaves the
// previous file whole.
#include <tinyxml.h>
#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ATamboroException.h"
#include "core/AUtilities.h"
#include "documents/ADocumentServices.h"
#include "documents/ADocumentXml.h"
#include "documents/ADrumkit.h"
#include "documents/APattern.h"
#include "documents/APatternPropertyHandler.h"
#include "engine/sound/ARefCountedObject.h"
#include "engine/sound/LocalFileMng.h"
#include "storage/AXmlFileReader.h"
#include "storage/AtomicFile.h"
#include "storage/StorageXml.h"

namespace {

using SoundCore::LocalFileMng;

constexpr const char* kNotesElement = "Notes";
constexpr const char* kNotesText = "Created with the Tamboro";
constexpr const char* kWritableElement = "Writable";
constexpr const char* kPpqElement = "PPQ";
constexpr const char* kVersionElement = "Version";
constexpr const char* kTempoElement = "Tempo";
constexpr const char* kTrackListElement = "TrackList";
constexpr const char* kTrackElement = "Track";
constexpr const char* kKitReferenceElement = "KitReference";
constexpr const char* kBarLengthElement = "BarLength";
constexpr const char* kQuantizationElement = "Quantization";
constexpr const char* kExternalElement = "External";
constexpr const char* kEventListElement = "EventList";
constexpr const char* kNoteEventElement = "NoteEvent";
constexpr const char* kControlEventListElement = "ControlEventList";
constexpr const char* kControlEventElement = "ControlEvent";
constexpr const char* kKitListElement = "KitList";
constexpr const char* kKitElement = "drumkit_info";
constexpr const char* kTrackAttribute = "track";
constexpr const char* kNewPatternFileName = "NewPattern.qdpt";
constexpr int kVersion = 1;
constexpr int kMissing = -1;
// A file without "PPQ" was written at 48 ticks per quarter note.
constexpr int kMissingFilePpq = 48;
constexpr int kMinFilePpq = 24;
constexpr int kMaxFilePpq = 960;
constexpr int kMinBarLength = 1;
constexpr int kMaxBarLength = 200;
// A "Track" without "Quantization" plays in eighths.
constexpr int kMissingQuantization = 2;
constexpr int kMaxQuantization = 8;
constexpr int kMaxFilterMode = 7;
// Ticks far beyond any loop (200 bars of 8/4 at 960 ticks are 1.5 million) but far from the
// int limits, so start + duration cannot overflow.
constexpr int kTickLimit = 1 << 24;

void SetReason(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
}

// The element name of a pattern property: spaces and '-' become '_'.
std::string PropertyElementName(const std::string& propertyName) {
  std::string name = propertyName;
  std::replace_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
  return name;
}

template <typename Number>
void WriteNumber(TiXmlElement* element, const char* name, Number value) {
  LocalFileMng::writeXmlString(element, name, ToString(value));
}

// A new child element of the parent. Linked, not copied: a big pattern's elements are not
// cloned on their way into the document.
TiXmlElement* AppendElement(TiXmlNode* parent, const char* name) {
  auto* element = new TiXmlElement(name);
  parent->LinkEndChild(element);
  return element;
}

// Where the writer's elements go. Appended to a document's element (the mode state, the factory
// tool) or printed as soon as each is made (a file): a pattern of many thousand notes is then
// never held as a document of its own, which cost far more time and memory than the text.
class ElementSink {
 public:
  virtual ~ElementSink() = default;
  // An element that holds the elements written until Close.
  virtual void Open(const char* name) = 0;
  virtual void Close() = 0;
  // Where the next children of the open element are appended; Flush after appending them.
  virtual TiXmlElement* Children() = 0;
  virtual void Flush() = 0;
};

// Appends straight to the element.
class DocumentSink : public ElementSink {
 public:
  explicit DocumentSink(TiXmlElement* element) : open_{element} {}
  void Open(const char* name) override { open_.push_back(AppendElement(open_.back(), name)); }
  void Close() override { open_.pop_back(); }
  TiXmlElement* Children() override { return open_.back(); }
  void Flush() override {}

 private:
  std::vector<TiXmlElement*> open_;
};

// Prints into the printer's buffer: children are made in a scratch element, printed at Flush
// and then dropped.
class PrinterSink : public ElementSink {
 public:
  explicit PrinterSink(tinyxml2::XMLPrinter& printer) : printer_(printer) {}
  void Open(const char* name) override { printer_.OpenElement(name, true); }
  void Close() override { printer_.CloseElement(true); }
  TiXmlElement* Children() override { return &scratch_; }
  void Flush() override {
    for (const TiXmlElement* child = scratch_.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
      PrintXmlElementCompact(printer_, *child);
    scratch_.Clear();
  }

 private:
  tinyxml2::XMLPrinter& printer_;
  TiXmlElement scratch_{"scratch"};
};

float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

void ClampMixer(AJamm& mixer) {
  mixer.SetLevel(std::clamp(mixer.GetLevel(), 0, AJamm::kMaxValue));
  mixer.SetPan(std::clamp(mixer.GetPan(), -AJamm::kPanRange, AJamm::kPanRange));
  mixer.SetFreakSend(std::clamp(mixer.GetFreakSend(), 0, AJamm::kMaxValue));
  mixer.SetDelaySend(std::clamp(mixer.GetDelaySend(), 0, AJamm::kMaxValue));
  mixer.SetVerbSend(std::clamp(mixer.GetVerbSend(), 0, AJamm::kMaxValue));
  if (mixer.GetFilterMode() < 0 || mixer.GetFilterMode() > kMaxFilterMode) mixer.SetFilterMode(0);
  for (int i = 0; i < 2; ++i)
    mixer.SetFilterParamValue(i, std::clamp(mixer.FilterParam(i).value, 0, AJamm::kMaxValue));
}

// A "NoteEvent" element as the track may take it: values a file can carry that the tick
// arithmetic cannot are brought into range (numbers outside 0..127 stay, the track drops them).
void ReadNoteEvent(const TiXmlElement* element, ANoteEvent& event) {
  ANoteEvent::ReadXml(element, event);
  event.volume = std::clamp(FiniteOr(event.volume, 0.0f), 0.0f, 1.0f);
  event.when = std::clamp(event.when, ANoteEvent::kNoTick, kTickLimit);
  event.position = event.when;
  event.offset = std::clamp(event.offset, -kTickLimit, kTickLimit);
  event.duration = std::clamp(event.duration, ANoteEvent::kUnknownDuration, kTickLimit);
}

void ReadControlEvent(const TiXmlElement* element, APatternControlEvent& event) {
  event = APatternControlEvent();
  APatternControlEvent::ReadXml(element, event);
  event.value = std::clamp(FiniteOr(event.value, 0.0f), 0.0f, 1.0f);
  event.when = std::clamp(event.when, ANoteEvent::kNoTick, kTickLimit);
}

void WritePatternProperty(TiXmlElement* element, const APattern& pattern, const APatternPropertyHandler& property,
                          int track) {
  try {
    WriteNumber(element, PropertyElementName(property.GetName()).c_str(), property.GetValue(&pattern, track));
  } catch (const AImplementationException&) {
    // A track-bound property travels in its "Track" element.
  }
}

void ReadPatternProperty(const TiXmlElement* element, APattern& pattern, APatternPropertyHandler& property,
                         int track) {
  try {
    int value = LocalFileMng::readXmlInt(element, PropertyElementName(property.GetName()),
                                         property.GetValue(&pattern, track));
    // Clamped to the property's range, whatever the file holds (a step from the current value
    // could overflow); the setter runs (and broadcasts) even for an unchanged value.
    property.Clamp(value);
    property.SetValue(&pattern, track, value, true);
  } catch (const AImplementationException&) {
  }
}

// The Factory pack's new-pattern template. A user's pattern may have the same name on any
// other pack: it keeps its own resolution.
bool IsNewPatternTemplate(const AHardwareFile& file) {
  return file.GetFilesystem().GetFilesystemId() == AFilesystem::kFactoryId &&
         file.GetFileName() == kNewPatternFileName;
}

// The file's resolution: the system's for the new-pattern template, else the element's within
// the range a pattern plays at.
int ReadFilePpq(const TiXmlElement* element, const AHardwareFile& file) {
  if (IsNewPatternTemplate(file)) return DocumentServices::GetSystemPpq();
  const int ppq = LocalFileMng::readXmlInt(element, kPpqElement, kMissing);
  if (ppq == kMissing && element->FirstChildElement(kPpqElement) == nullptr) return kMissingFilePpq;
  return std::clamp(ppq, kMinFilePpq, kMaxFilePpq);
}

// Reads the file with tinyxml2, which holds a parsed file in far less memory than TinyXML; the
// white space of texts is collapsed as TinyXML does.
bool ParsePatternFile(tinyxml2::XMLDocument& document, const AHardwareFile& file, std::string* reason) {
  const std::string name = file.GetFileName();
  tinyxml2::XMLError result = tinyxml2::XML_SUCCESS;
  try {
    file.RequireExists();
    result = LoadXmlFile(document, file.GetReadablePath());
  } catch (const std::exception& e) {
    SetReason(reason, "Cannot read " + name + ": " + e.what());
    return false;
  }
  if (result != tinyxml2::XML_SUCCESS) {
    SetReason(reason, name + " is damaged and cannot be read.");
    return false;
  }
  if (document.FirstChildElement(APattern::RootElementName()) == nullptr) {
    SetReason(reason, name + " is not a pattern.");
    return false;
  }
  return true;
}

// The parsed file as the element its readers take, without the tracks' events: those are read
// one at a time (ReadFileEvents), so the file is never held twice.
bool IsEventList(const char* name) {
  return std::strcmp(name, kEventListElement) == 0 || std::strcmp(name, kControlEventListElement) == 0;
}

const tinyxml2::XMLElement* CopyPatternHead(const tinyxml2::XMLDocument& document, TiXmlElement& head) {
  const tinyxml2::XMLElement* root = document.FirstChildElement(APattern::RootElementName());
  CopyXmlElement(*root, head, &IsEventList);
  return root;
}

// Every sibling after the first expected one is read as one of its kind (TiXmlElement or
// tinyxml2::XMLElement).
template <typename Element, typename Read>
void ForEachItem(const Element* parent, const char* listName, const char* itemName, Read read) {
  const Element* list = parent->FirstChildElement(listName);
  if (list == nullptr) return;
  for (const Element* item = list->FirstChildElement(itemName); item != nullptr; item = item->NextSiblingElement())
    read(item);
}

// A track's "NoteEvent" elements, in order. The writer follows every note with its note-off at
// the note's stored end, and the pair is stored as the note it was: with that end (rebuilt from
// its recorded tick and length, a known length's end would move on every save) and after the
// notes of the same start that came before it in the file. Other sequences (hand-made files)
// go through the track's note-ons and note-offs: a note of known length without its note-off
// ends its length after its recorded tick, a note-on of unknown length waits for its note-off.
class NoteElementReader {
 public:
  explicit NoteElementReader(APatternTrack& track) : track_(track) {}

  void Read(const TiXmlElement* element) {
    ANoteEvent event;
    ReadNoteEvent(element, event);
    if (held_) {
      ANoteEvent on = *held_;
      held_.reset();
      if (event.IsNoteOff() && event.number == on.number && event.when != ANoteEvent::kNoTick) {
        track_.AddStoredNote(on, event.GetStart());
        return;
      }
      track_.AddNote(on, false);
    }
    if (!event.IsNoteOff()) {
      held_ = event;
      return;
    }
    track_.AddNote(event, false);
  }

  // The last note-on, when no note-off followed it.
  void Finish() {
    if (held_) track_.AddNote(*held_, false);
    held_.reset();
  }

 private:
  APatternTrack& track_;
  std::optional<ANoteEvent> held_;
};

void AddControlEventElement(const TiXmlElement* element, APatternTrack& track) {
  APatternControlEvent event;
  ReadControlEvent(element, event);
  track.AddControlEvent(event, false);
}

// One element of the parsed file as the TinyXML element its reader takes.
template <typename Read>
void ReadAsTinyXml(const tinyxml2::XMLElement* item, Read read) {
  TiXmlElement element(item->Name());
  CopyXmlElement(*item, element);
  read(&element);
}

// The events of the parsed file's tracks, as APatternTrack::ReadXml reads them.
void ReadFileEvents(const tinyxml2::XMLElement* root, APattern::TrackArray& tracks) {
  const tinyxml2::XMLElement* trackList = root->FirstChildElement(kTrackListElement);
  if (trackList == nullptr) return;
  std::size_t i = 0;
  for (const tinyxml2::XMLElement* item = trackList->FirstChildElement(kTrackElement);
       item != nullptr && i < tracks.size(); item = item->NextSiblingElement(), ++i) {
    APatternTrack& track = tracks[i];
    NoteElementReader notes(track);
    ForEachItem(item, kEventListElement, kNoteEventElement, [&notes](const tinyxml2::XMLElement* note) {
      ReadAsTinyXml(note, [&notes](const TiXmlElement* element) { notes.Read(element); });
    });
    notes.Finish();
    ForEachItem(item, kControlEventListElement, kControlEventElement, [&track](const tinyxml2::XMLElement* event) {
      ReadAsTinyXml(event, [&track](const TiXmlElement* element) { AddControlEventElement(element, track); });
    });
  }
}

// The elements of a "Track", after its opening.
void WriteTrack(ElementSink& sink, const APatternTrack& track) {
  TiXmlElement* head = sink.Children();
  AHardwareFile::WriteXml(AppendElement(head, kKitReferenceElement), track.GetKitFile());
  WriteNumber(head, kBarLengthElement, track.GetBarLength());
  WriteNumber(head, kQuantizationElement, track.GetQuantization());
  LocalFileMng::writeXmlBool(head, kExternalElement, track.IsExternal());
  AJamm::WriteXml(AppendElement(head, AJamm::kElementName), track.GetMixer());
  sink.Flush();
  sink.Open(kEventListElement);
  for (auto note = track.NotesBegin(); note != track.NotesEnd(); ++note) {
    TiXmlElement* events = sink.Children();
    ANoteEvent::WriteXml(AppendElement(events, kNoteEventElement), *note);
    ANoteEvent off = note->BuildNoteOff();
    off.when = off.position = note->rawEnd;
    ANoteEvent::WriteXml(AppendElement(events, kNoteEventElement), off);
    sink.Flush();
  }
  sink.Close();
  sink.Open(kControlEventListElement);
  for (auto event = track.ControlEventsBegin(); event != track.ControlEventsEnd(); ++event) {
    APatternControlEvent::WriteXml(AppendElement(sink.Children(), kControlEventElement), *event);
    sink.Flush();
  }
  sink.Close();
}

// The elements of a "Pattern", after its opening.
void WritePattern(ElementSink& sink, const APattern& pattern) {
  TiXmlElement* head = sink.Children();
  LocalFileMng::writeXmlString(head, kNotesElement, kNotesText);
  LocalFileMng::writeXmlBool(head, kWritableElement, pattern.IsWritable());
  WriteNumber(head, kPpqElement, pattern.GetTicksPerQuarter());
  WriteNumber(head, kVersionElement, kVersion);
  WriteNumber(head, kTempoElement, pattern.GetTempo());
  APattern::WritePatternProperties(head, pattern);
  sink.Flush();
  sink.Open(kTrackListElement);
  for (int i = 0; i < APattern::kTrackCount; ++i) {
    sink.Open(kTrackElement);
    WriteTrack(sink, pattern.GetTrack(i));
    sink.Close();
  }
  sink.Close();
}

}  // namespace

// --- tracks -------------------------------------------------------------------------------------

void APatternTrack::WriteXml(TiXmlElement* element, const APatternTrack& track) {
  DocumentSink sink(element);
  WriteTrack(sink, track);
}

void APatternTrack::ReadXml(const TiXmlElement* element, APatternTrack& track) {
  if (const TiXmlElement* reference = element->FirstChildElement(kKitReferenceElement)) {
    AHardwareFile kitFile;
    AHardwareFile::ReadXml(reference, kitFile);
    // A reference that would leave its pack names no kit, as does one without a path: a track
    // without a kit is written with the null pack, which the reader would turn into the Factory
    // pack, and the next save would write another file.
    if (kitFile.GetPath().empty() || !kitFile.IsPathValid()) kitFile = AHardwareFile();
    track.SetKitFile(kitFile);
  }
  track.SetBarLength(
      std::clamp(LocalFileMng::readXmlInt(element, kBarLengthElement, kDefaultBarLength), kMinBarLength, kMaxBarLength));
  track.SetQuantization(std::clamp(LocalFileMng::readXmlInt(element, kQuantizationElement, kMissingQuantization), 0,
                                   kMaxQuantization));
  track.SetExternal(LocalFileMng::readXmlBool(element, kExternalElement, false));
  AJamm mixer;
  AJamm::ReadXml(element->FirstChildElement(AJamm::kElementName), mixer);
  ClampMixer(mixer);
  track.SetMixer(mixer);

  NoteElementReader notes(track);
  ForEachItem(element, kEventListElement, kNoteEventElement,
              [&notes](const TiXmlElement* item) { notes.Read(item); });
  notes.Finish();
  ForEachItem(element, kControlEventListElement, kControlEventElement,
              [&track](const TiXmlElement* item) { AddControlEventElement(item, track); });
}

// --- the pattern --------------------------------------------------------------------------------

APattern::APattern(const TiXmlElement* element, bool active) : APattern() {
  active_ = active;
  if (element != nullptr) ReadXmlNoThrow(*this, element);
  dirty_ = false;
  loaded_ = true;
}

void APattern::WritePatternProperties(TiXmlElement* element, const APattern& pattern) {
  for (auto p = PatternPropertiesBegin(); p != PatternPropertiesEnd(); ++p)
    WritePatternProperty(element, pattern, **p, -1);
}

void APattern::ReadPatternProperties(const TiXmlElement* element, APattern& pattern) {
  for (auto p = PatternPropertiesBegin(); p != PatternPropertiesEnd(); ++p)
    ReadPatternProperty(element, pattern, **p, -1);
}

void APattern::WriteXml(TiXmlElement* element, const APattern& pattern) {
  DocumentSink sink(element);
  WritePattern(sink, pattern);
}

void APattern::ReadXml(const TiXmlElement* element, APattern& pattern) {
  // The caller gives the file the element came from through ReadFile; an element of a mode
  // state has none.
  pattern.ApplyReadSettings(element, pattern.file_);
}

void APattern::ApplyReadSettings(const TiXmlElement* element, const AHardwareFile& file) {
  SetWritable(LocalFileMng::readXmlBool(element, kWritableElement, true));
  const float tempo = LocalFileMng::readXmlFloat(element, kTempoElement, kDefaultTempo);
  SetTempo(std::isfinite(tempo) && tempo > 0.0f ? tempo : kDefaultTempo, true);
  const int ppq = ReadFilePpq(element, file);
  SetTicksPerQuarter(ppq);
  ReadPatternProperties(element, *this);
  if (const TiXmlElement* trackList = element->FirstChildElement(kTrackListElement)) {
    std::size_t i = 0;
    for (const TiXmlElement* item = trackList->FirstChildElement(kTrackElement);
         item != nullptr && i < tracks_.size(); item = item->NextSiblingElement(), ++i)
      APatternTrack::ReadXml(item, tracks_[i]);
  }
  for (int i = 0; i < kTrackCount; ++i) SetTrackFilterMode(i, GetTrackFilterMode(i), true);
  SetTicksPerQuarter(ppq);
  // The notes were read at their recorded ticks: each track places them on its grid now, on
  // this thread, so that playing never has to.
  RequantizeTracks();
  UpdateStepTicks();
  InvalidateLengths(true, true, true);
}

bool APattern::ReadXmlNoThrow(APattern& pattern, const TiXmlElement* element) {
  try {
    ReadXml(element, pattern);
  } catch (const std::exception&) {
    // What was read stays.
  }
  return true;
}

bool APattern::WriteFile(const APattern* pattern, const AHardwareFile& file, std::string* reason) {
  if (pattern == nullptr) return false;
  std::string error;
  try {
    // Compact: a pattern of 16 x 16,000 notes printed with indentation was larger than the
    // reader takes.
    tinyxml2::XMLPrinter printer(nullptr, true);
    PrinterSink sink(printer);
    sink.Open(RootElementName());
    WritePattern(sink, *pattern);
    sink.Close();
    const std::string_view text(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
    if (SaveFileAtomically(file.GetFullPath(), text, &error)) return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  SetReason(reason, "Cannot save " + file.GetFileName() + ": " + error);
  return false;
}

bool APattern::ReadFile(APattern* pattern, const AHardwareFile& file, std::string* reason) {
  if (pattern == nullptr) return false;
  tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
  if (!ParsePatternFile(document, file, reason)) return false;
  TiXmlElement head(RootElementName());
  const tinyxml2::XMLElement* root = CopyPatternHead(document, head);
  pattern->ApplyReadSettings(&head, file);
  ReadFileEvents(root, pattern->tracks_);
  pattern->RequantizeTracks();
  pattern->InvalidateLengths(true, true, true);
  pattern->SetFile(file, true);
  pattern->unread_ = false;
  return true;
}

bool APattern::LoadFromFile(const AHardwareFile& file, std::string* reason) {
  tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
  // Everything that can fail is known before the pattern changes.
  if (!ParsePatternFile(document, file, reason)) return false;
  TiXmlElement head(RootElementName());
  const tinyxml2::XMLElement* root = CopyPatternHead(document, head);
  for (APatternTrack& track : tracks_) track.Clear();
  ApplyReadSettings(&head, file);
  // The events come after the settings they are placed with: each track places them on its
  // grid again.
  ReadFileEvents(root, tracks_);
  RequantizeTracks();
  InvalidateLengths(true, true, true);
  SetFile(file, false);
  dirty_ = false;
  loaded_ = true;
  unread_ = false;
  return true;
}

bool APattern::EnsureLoaded() { return loaded_ || LoadFromFile(file_); }

bool APattern::Save(bool writableAfter, std::string* reason) {
  if (!writable_) {
    SetReason(reason, file_.GetFileName() + " is write-protected.");
    return false;
  }
  if (unread_) {
    // Its file could not be read: writing would replace what is there with an empty pattern.
    SetReason(reason, file_.GetFileName() + " could not be read and is not written over.");
    return false;
  }
  writable_ = writableAfter;
  dirty_ = true;
  if (WriteFile(this, file_, reason)) {
    dirty_ = false;
    return true;
  }
  // Not saved: it can still be saved, and still needs to be.
  writable_ = true;
  return false;
}

void APattern::WriteXmlAndKits(APattern* pattern, TiXmlElement* element) {
  if (pattern == nullptr) return;
  // A pattern whose file cannot be read gives nothing: no empty pattern stands in for that file.
  if (!pattern->EnsureLoaded() && pattern->unread_) return;
  WriteXml(element, *pattern);
  TiXmlElement kitList(kKitListElement);
  for (int i = 0; i < kTrackCount; ++i) {
    ADrumkit* kit = pattern->GetTrackKit(i);
    if (kit == nullptr) continue;
    TiXmlElement item(kKitElement);
    kit->WriteXml(&item);
    item.SetAttribute(kTrackAttribute, i);
    XmlWriteHardwareFile(&item, kit->GetFile());
    kitList.InsertEndChild(item);
    SoundCore::ARefCountedObject::Release(kit);
  }
  element->InsertEndChild(kitList);
}

void APattern::WriteXmlWithKits(TiXmlElement* element) { WriteXmlAndKits(this, element); }

bool APattern::ReadKitList(APattern* pattern, const TiXmlElement* element) {
  if (pattern == nullptr || element == nullptr) return false;
  const TiXmlElement* kitList = element->FirstChildElement(kKitListElement);
  if (kitList == nullptr) return false;
  std::array<bool, kTrackCount> given{};
  for (const TiXmlElement* item = kitList->FirstChildElement(kKitElement); item != nullptr;
       item = item->NextSiblingElement(kKitElement)) {
    int track = 0;
    if (item->QueryIntAttribute(kTrackAttribute, &track) != TIXML_SUCCESS) continue;
    CheckTrackIndex(track);
    ADrumkit* kit = nullptr;
    try {
      kit = ADrumkit::ReadXml(item, 0, nullptr, nullptr, nullptr);
    } catch (const AFileException&) {
      kit = nullptr;
    }
    if (kit != nullptr) {
      const char* path = item->Attribute(kXmlPathAttribute);
      const char* filesystem = item->Attribute(kXmlFilesystemAttribute);
      // A kit listed without its file is kept without one.
      if (path != nullptr && filesystem != nullptr && *path != '\0') {
        AHardwareFile file(path, std::string(filesystem));
        if (file.IsPathValid()) kit->SetFile(file);
      }
      kit->SetWritable(false);
    }
    pattern->SetTrackKit(track, kit);
    // SetTrackKit took a reference of its own.
    if (kit != nullptr) SoundCore::ARefCountedObject::Release(kit);
    given[static_cast<std::size_t>(track)] = true;
  }
  for (int i = 0; i < kTrackCount; ++i) {
    if (!given[static_cast<std::size_t>(i)]) pattern->SetTrackKit(i, nullptr);
  }
  return true;
}

void APattern::DeleteFile(const APattern& pattern) {
  try {
    pattern.GetFile().Delete();
  } catch (const std::exception&) {
    // Nothing is deleted outside a mounted pack.
  }
}
