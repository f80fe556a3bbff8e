// The kit document: reading and writing kit files, editing notes and layers.
#include "documents/ADrumkit.h"

#include <tinyxml.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <sstream>
#include <system_error>

#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "core/AUtilities.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/ADSR.h"
#include "engine/sound/LocalFileMng.h"
#include "engine/sound/Sample.h"
#include "storage/AXmlFileReader.h"
#include "storage/AtomicFile.h"
#include "storage/StorageXml.h"

namespace {

using SoundCore::LocalFileMng;

// The root element that Save and BlankKitText write; Load turns away a document whose root has any
// other name.
constexpr const char* kRootElement = "drumkit_info";

// Kit elements and their defaults when reading.
constexpr const char* kName = "name";
constexpr const char* kAuthor = "author";
constexpr const char* kInfo = "info";
constexpr const char* kWritable = "writable";
constexpr const char* kInstrumentList = "instrumentList";
constexpr const char* kInstrument = "instrument";
constexpr const char* kDefaultAuthor = "undefined author";
constexpr const char* kDefaultInfo = "defaultInfo";

// Instrument elements.
constexpr const char* kId = "id";
constexpr const char* kVolume = "volume";
constexpr const char* kIsMuted = "isMuted";
constexpr const char* kPanL = "pan_L";
constexpr const char* kPanR = "pan_R";
constexpr const char* kFilterCutoff = "filterCutoff";
constexpr const char* kFilterResonance = "filterResonance";
constexpr const char* kRandomPitchFactor = "randomPitchFactor";
constexpr const char* kGain = "gain";
// The element names of the sends, by send index; a kit file stores one level per send under these
// names, in this order.
constexpr const char* kSendNames[SoundCore::Instrument::kSendCount] = {"VerbSend", "EchoSend", "FreakSend",
                                                                       "EqSend", "CompressorSend"};
// The default level for each send index when its element is missing: the first two sends read as
// 0, the other three as 1.
constexpr float kSendDefaults[SoundCore::Instrument::kSendCount] = {0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
constexpr const char* kAttack = "Attack";
constexpr const char* kDecay = "Decay";
constexpr const char* kSustain = "Sustain";
constexpr const char* kRelease = "Release";
constexpr const char* kTriggerMode = "trigger_mode";
constexpr const char* kMuteGroup = "muteGroup";
constexpr const char* kFlatten = "flatten";
constexpr const char* kLayer = "layer";
// The default id when an instrument has no readable id; because it is negative, Read skips that
// instrument.
constexpr int kNoId = -1;

// Layer elements.
constexpr const char* kMin = "min";
constexpr const char* kMax = "max";
constexpr const char* kPitch = "pitch";
constexpr const char* kFilterActive = "filterActive";
constexpr const char* kSampleStartFrame = "sampleStartFrame";
constexpr const char* kSampleEndFrame = "sampleEndFrame";
constexpr const char* kSampleFile = "SampleFile";

// The blank kit template.
constexpr int kBlankInstruments = 32;

// --- the two element models behind one reader ---

const TiXmlElement* FirstChild(const TiXmlElement* element, const char* name) {
  return element->FirstChildElement(name);
}
const TiXmlElement* NextSibling(const TiXmlElement* element, const char* name) {
  return element->NextSiblingElement(name);
}
const TiXmlElement* FirstChild(const TiXmlElement* element) { return element->FirstChildElement(); }
const TiXmlElement* NextSibling(const TiXmlElement* element) { return element->NextSiblingElement(); }
const char* AttributeOf(const TiXmlElement* element, const char* name) { return element->Attribute(name); }
void ReadFileReference(const TiXmlElement* element, AHardwareFile& file) {
  AHardwareFile::ReadXml(element, file);
}

// These are the tinyxml2 twins of the TinyXML overloads above, with the same names and meaning.
// The reading templates below therefore compile for either element model, and the element's type
// picks the overload.
const tinyxml2::XMLElement* FirstChild(const tinyxml2::XMLElement* element, const char* name) {
  return element->FirstChildElement(name);
}
const tinyxml2::XMLElement* NextSibling(const tinyxml2::XMLElement* element, const char* name) {
  return element->NextSiblingElement(name);
}
const tinyxml2::XMLElement* FirstChild(const tinyxml2::XMLElement* element) {
  return element->FirstChildElement();
}
const tinyxml2::XMLElement* NextSibling(const tinyxml2::XMLElement* element) {
  return element->NextSiblingElement();
}
const char* AttributeOf(const tinyxml2::XMLElement* element, const char* name) {
  return element->Attribute(name);
}
void ReadFileReference(const tinyxml2::XMLElement* element, AHardwareFile& file) {
  AHardwareFile::ReadXml2(element, file);
}

// The layer low-pass rings for good at a resonance of 1 and blows up past it (and past a cutoff of
// 1); a file edited by hand is held to where the filter stays stable. The editor stores at most 0.94.
constexpr float kMostFilterResonance = 0.99f;

// A number that is not finite (NaN, an overflowing exponent) takes the default.
template <typename Element>
float ReadFloat(const Element* element, const char* name, float fallback) {
  const float value = LocalFileMng::readXmlFloat(element, name, fallback);
  return std::isfinite(value) ? value : fallback;
}

// A frame index as atoi would read it, kept within 0..2^32-1: negative texts give 0, text
// that is not a number gives 0, a missing or empty element the default.
template <typename Element>
std::uint32_t ReadFrame(const Element* element, const char* name, std::uint32_t fallback) {
  const std::string text = LocalFileMng::readXmlString(element, name, std::string());
  if (text.empty()) return fallback;
  // Trace: "  +42x" skips the blanks, takes the sign, reads 42 and stops at the x; "-7" gives 0;
  // "99999999999" saturates at 4294967295.
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // The clamp on every digit keeps value at most 2^32-1 before the next multiply, so value * 10
    // + 9 stays far inside the 64-bit accumulator.
    value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(text[i] - '0'), UINT32_MAX);
  }
  return negative ? 0 : static_cast<std::uint32_t>(value);
}

std::string AddressText(const void* address) {
  std::ostringstream out;
  // Formats the pointer as 0x followed by hex digits, which tells kits apart in Read's log lines.
  out << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(address);
  return out.str();
}

void BroadcastProgress(int messageId, float progress) {
  // An id of 0 turns progress reporting off; Reload loads with 0, so a reload broadcasts nothing.
  if (messageId != 0) ANotificationCenter::Broadcast(messageId, new AFloatMessage(progress));
}

// The sample of a layer's file, or none: what went wrong goes to the error stream.
SoundCore::SamplePtr LoadLayerSample(const ASampleFile& file) {
  // Every exception is caught and logged, so one unreadable sample leaves only its own layer
  // without a sample and the rest of the kit still loads.
  try {
    return SoundCore::Sample::load(file);
  } catch (const std::exception& e) {
    ALog::Err(e.what());
  } catch (...) {
    ALog::Err("Failed to load sample. Unknown reason.");
  }
  return nullptr;
}

// A layer names a sample file: it is kept in the file even while its sample is not decoded.
bool HasSampleFile(const SoundCore::InstrumentLayer& layer) {
  return !layer.get_sample_file().GetPath().empty();
}

bool IsWritten(const SoundCore::InstrumentLayerPtr& layer) {
  // A layer is written when it has a decoded sample or names a file, so a layer of a masked note,
  // read without decoding, survives a save.
  return layer != nullptr && (layer->get_sample() != nullptr || HasSampleFile(*layer));
}

bool HasWrittenLayer(const SoundCore::Instrument& instrument) {
  // An instrument with no written layer is left out of the saved file entirely, so an empty pad
  // does not come back on reading.
  for (int i = 0; i < SoundCore::Instrument::kMaxLayers; ++i) {
    if (IsWritten(instrument.get_layer(i))) return true;
  }
  return false;
}

void WriteNumber(TiXmlElement* parent, const char* name, float value) {
  // Numbers go into the file as text through ToString; Read parses them back with readXmlFloat or,
  // for frames, ReadFrame.
  LocalFileMng::writeXmlString(parent, name, ToString(value));
}

void WriteInteger(TiXmlElement* parent, const char* name, long long value) {
  LocalFileMng::writeXmlString(parent, name, ToString(value));
}

void WriteLayer(TiXmlElement* parent, const SoundCore::InstrumentLayer& layer) {
  // The child names match the ones Read looks up for a layer; the sample file goes under
  // SampleFile in its full form.
  TiXmlElement element(kLayer);
  WriteNumber(&element, kMin, layer.get_min());
  WriteNumber(&element, kMax, layer.get_max());
  WriteNumber(&element, kGain, layer.get_gain());
  WriteNumber(&element, kPitch, layer.get_pitch());
  WriteNumber(&element, kPanL, layer.get_pan_l());
  WriteNumber(&element, kPanR, layer.get_pan_r());
  LocalFileMng::writeXmlBool(&element, kFilterActive, layer.is_filter_active());
  WriteNumber(&element, kFilterCutoff, layer.get_filter_cutoff());
  WriteNumber(&element, kFilterResonance, layer.get_filter_resonance());
  // A decoded layer plays its sample's range; one whose sample was not decoded keeps what it
  // was read with.
  const SoundCore::SamplePtr& sample = layer.get_sample();
  WriteInteger(&element, kSampleStartFrame,
               sample ? sample->get_start_frame() : layer.get_sample_start_frame());
  WriteInteger(&element, kSampleEndFrame, sample ? sample->get_end_frame() : layer.get_sample_end_frame());
  TiXmlElement file(kSampleFile);
  // The decoded sample's file takes precedence over the layer's stored file, matching the choice
  // made for the frames.
  AHardwareFile::WriteXml(&file, sample ? sample->get_file() : layer.get_sample_file());
  element.InsertEndChild(file);
  parent->InsertEndChild(element);
}

void WriteInstrument(TiXmlElement* parent, const SoundCore::Instrument& instrument) {
  TiXmlElement element(kInstrument);
  // The id is written as its text, which Read parses as an integer for the note and also keeps as
  // the instrument's id string.
  LocalFileMng::writeXmlString(&element, kId, instrument.get_id());
  LocalFileMng::writeXmlString(&element, kName, instrument.get_name());
  WriteNumber(&element, kVolume, instrument.get_volume());
  LocalFileMng::writeXmlBool(&element, kIsMuted, instrument.is_muted());
  WriteNumber(&element, kRandomPitchFactor, instrument.get_random_pitch_factor());
  WriteNumber(&element, kGain, instrument.get_gain());
  for (int send = 0; send < SoundCore::Instrument::kSendCount; ++send)
    WriteNumber(&element, kSendNames[send], instrument.get_send_level(send));
  const SoundCore::ADSR& envelope = *instrument.get_adsr();
  // The four envelope stages are written under the names Read passes to the ADSR constructor, in
  // the same order.
  WriteNumber(&element, kAttack, envelope.get_attack());
  WriteNumber(&element, kDecay, envelope.get_decay());
  WriteNumber(&element, kSustain, envelope.get_sustain());
  WriteNumber(&element, kRelease, envelope.get_release());
  WriteInteger(&element, kTriggerMode, instrument.get_trigger_mode());
  WriteInteger(&element, kMuteGroup, instrument.get_mute_group());
  for (int i = 0; i < SoundCore::Instrument::kMaxLayers; ++i) {
    const SoundCore::InstrumentLayerPtr& layer = instrument.get_layer(i);
    // Only written layers reach the file, and Read fills slots from 0 in file order, so layers
    // held in slots 0 and 2 come back in slots 0 and 1.
    if (IsWritten(layer)) WriteLayer(&element, *layer);
  }
  parent->InsertEndChild(element);
}

// Reads the kit file with tinyxml2; false with a reason when it cannot be parsed.
bool LoadKitDocument(tinyxml2::XMLDocument& document, const AHardwareFile& file, std::string& reason) {
  std::string path;
  try {
    // GetReadablePath can throw; its message becomes the reason, so Load reports it instead of the
    // exception leaving.
    path = file.GetReadablePath();
  } catch (const std::exception& e) {
    reason = "Cannot open " + file.GetFileName() + ": " + e.what();
    return false;
  }
  // Any result other than XML_SUCCESS gives the same reason, without tinyxml2's own error detail.
  if (LoadXmlFile(document, path) != tinyxml2::XML_SUCCESS) {
    reason = "Cannot read the kit file " + file.GetFileName() + ".";
    return false;
  }
  return true;
}

void SetReason(std::string* reason, const std::string& text) {
  // A null reason means the caller wants no text.
  if (reason != nullptr) *reason = text;
}

SoundCore::InstrumentPtr MakeInstrument(const std::string& id) {
  try {
    // The new instrument carries the caller's id text, an empty name and a default envelope.
    return std::make_shared<SoundCore::Instrument>(id, std::string(), std::make_unique<SoundCore::ADSR>());
  } catch (const std::bad_alloc&) {
    // An allocation failure is rethrown as AAllocationException with a message naming
    // KitInstrumentForNote.
    throw AAllocationException("KitInstrumentForNote - Failed to create new instrument");
  }
}

}  // namespace

// --- construction -------------------------------------------------------------------------------

ADrumkit::ADrumkit() { SetRefCount(1); }

// The copy gets its own instrument list copied from the other's (a null list stays null) and a
// reference count of 1 rather than the other's; the base classes are built fresh.
ADrumkit::ADrumkit(const ADrumkit& other)
    : ARefCountedObject(),
      Core::AEngineKit(),
      instruments_(other.instruments_ ? std::make_unique<SoundCore::InstrumentList>(*other.instruments_)
                                      : nullptr),
      author_(other.author_),
      info_(other.info_),
      writable_(other.writable_),
      file_(other.file_) {
  SetRefCount(1);
}

ADrumkit::~ADrumkit() = default;

const char* ADrumkit::RootElementName() { return kRootElement; }

const std::string& ADrumkit::FileExtension() {
  // A function-local static, so the returned reference stays valid for the whole run.
  static const std::string extension = "qddk";
  return extension;
}

void ADrumkit::SetFile(const AHardwareFile& file) {
  file_ = file;
  // Any other extension is replaced, so a file given here is saved under the qddk extension
  // whatever name the caller passed.
  if (file_.GetExtension() != FileExtension()) file_.SetExtension(FileExtension());
}

void ADrumkit::DeleteFile(const AHardwareFile& file) {
  const std::string path = file.GetFullPath();
  std::error_code ignored;
  // The error_code overload is used, so a missing file or a failed removal throws nothing and
  // reports nothing.
  std::filesystem::remove(path, ignored);
}

// --- notes and layers ---------------------------------------------------------------------------

SoundCore::InstrumentPtr ADrumkit::KitInstrumentForNote(int note, bool create) {
  // Without an instrument list there is nothing to look up or create into, even when create is
  // set.
  if (!instruments_) return nullptr;
  SoundCore::InstrumentPtr instrument = instruments_->get(note);
  if (instrument || !create) return instrument;
  // A missing instrument is made with the note's number as its id text and installed through
  // Core::SetKitInstrument. The new instrument is returned whatever that call reports.
  instrument = MakeInstrument(std::to_string(note));
  Core::SetKitInstrument(this, note, instrument);
  return instrument;
}

bool ADrumkit::HasInstrumentForNote(int note) const {
  const SoundCore::InstrumentPtr instrument = instruments_ ? instruments_->get(note) : nullptr;
  // An instrument without any layer counts as absent.
  return instrument != nullptr && instrument->has_any_layer();
}

bool ADrumkit::LayerHasSample(int note, int layer) const {
  const SoundCore::InstrumentPtr instrument = instruments_ ? instruments_->get(note) : nullptr;
  if (instrument == nullptr) return false;
  const SoundCore::InstrumentLayerPtr& slot = instrument->get_layer(layer);
  // Only a decoded sample counts; a layer that merely names a file gives false.
  return slot != nullptr && slot->get_sample() != nullptr;
}

bool ADrumkit::NoteHasLoadedSample(int note) const {
  const SoundCore::InstrumentPtr instrument = instruments_ ? instruments_->get(note) : nullptr;
  // A note without an instrument has nothing to load and answers true; otherwise the answer is
  // true as soon as one layer holds a decoded sample.
  if (instrument == nullptr) return true;
  for (int i = 0; i < kMaxLayers; ++i) {
    const SoundCore::InstrumentLayerPtr& layer = instrument->get_layer(i);
    if (layer != nullptr && layer->get_sample() != nullptr) return true;
  }
  return false;
}

bool ADrumkit::SetInstrumentForNote(const SoundCore::InstrumentPtr& instrument, int note) {
  if (!instruments_) return false;
  // The change goes through Core::SetKitInstrument rather than straight into the list, and that
  // call's result is returned.
  return Core::SetKitInstrument(this, note, instrument);
}

bool ADrumkit::LoadNoteSamples(int note) {
  const SoundCore::InstrumentPtr source = instruments_ ? instruments_->get(note) : nullptr;
  if (source == nullptr) return true;
  // The playing instrument is never changed: the samples go into a copy that takes its place.
  SoundCore::InstrumentPtr loaded;
  for (int i = 0; i < kMaxLayers; ++i) {
    const SoundCore::InstrumentLayerPtr& layer = source->get_layer(i);
    // Skips empty slots, layers that are already decoded and layers whose file is not a sample
    // file.
    if (layer == nullptr || layer->get_sample() != nullptr || !IsSampleFile(layer->get_sample_file()))
      continue;
    SoundCore::SamplePtr sample = LoadLayerSample(ASampleFile(layer->get_sample_file()));
    // A failed decode is already logged; that layer stays as it was and the loop moves on.
    if (sample == nullptr) continue;
    // The copy is made only on the first successful decode. A note whose layers all fail therefore
    // keeps its instrument untouched and the result is false.
    if (!loaded) loaded = std::make_shared<SoundCore::Instrument>(*source);
    const SoundCore::InstrumentLayerPtr& target = loaded->get_layer(i);
    // A nonzero stored end frame is a range read from the file and is applied to the sample. An
    // end frame of 0 means no range is stored, so the layer takes the sample's own range.
    if (layer->get_sample_end_frame() != 0) {
      sample->set_start_frame(layer->get_sample_start_frame());
      sample->set_end_frame(layer->get_sample_end_frame());
    } else {
      target->set_sample_start_frame(sample->get_start_frame());
      target->set_sample_end_frame(sample->get_end_frame());
    }
    target->set_sample_file(sample->get_file());
    target->set_sample(std::move(sample));
  }
  // The result is false also when every layer was already decoded, since nothing new was loaded.
  if (!loaded) return false;
  SetInstrumentForNote(loaded, note);
  return true;
}

void ADrumkit::ChopToLayers(int sourceNote, int sourceLayer, const AChopData& chops, int firstChop,
                            int firstNote, int lastNote) {
  const std::vector<std::uint32_t>& frames = chops.frames;
  // No chops or a negative first chop does nothing; a first chop past the last frame makes the
  // loop below run zero times.
  if (frames.empty() || firstChop < 0) return;
  const SoundCore::InstrumentPtr source = instruments_ ? instruments_->get(sourceNote) : nullptr;
  // The source note needs an instrument with a layer in sourceLayer, and the chop data needs a
  // sample.
  if (source == nullptr || source->get_layer(sourceLayer) == nullptr || chops.GetSample() == nullptr) return;
  const SoundCore::InstrumentLayer& sourceSlot = *source->get_layer(sourceLayer);
  const SoundCore::Sample& chopped = *chops.GetSample();
  // Chop frames count from the chopped sample's start frame, so each one is shifted by it to give
  // a frame of the whole file.
  const std::uint64_t start = chopped.get_start_frame();
  std::size_t cursor = static_cast<std::size_t>(firstChop);
  // Gives one chop per note from firstNote up to lastNote inclusive, stopping at whichever runs
  // out first.
  for (int note = firstNote; note <= lastNote && cursor < frames.size(); ++note) {
    // Every note, the source included, gets a new instrument: the playing one stays as it is.
    auto instrument = std::make_shared<SoundCore::Instrument>(*source);
    auto layer = std::make_shared<SoundCore::InstrumentLayer>(sourceSlot);
    auto sample = std::make_shared<SoundCore::Sample>(chopped);
    // Trace: start 1000, frames {0, 4410, 9000}, firstChop 1: the first note plays 5410..10000,
    // the second plays 10000 to the chopped sample's end frame, and then the frames are used up.
    const std::uint64_t from = start + frames[cursor++];
    const std::uint64_t to = cursor < frames.size() ? start + frames[cursor] : chopped.get_end_frame();
    // A range ending past 2^32-1 is not applied, and the sample keeps the range it copied from the
    // chopped sample.
    if (to <= UINT32_MAX) sample->set_range(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
    // The layer records the sample's resulting range and file, so WriteLayer and LoadNoteSamples
    // see the same range the sample plays.
    layer->set_sample_start_frame(sample->get_start_frame());
    layer->set_sample_end_frame(sample->get_end_frame());
    layer->set_sample_file(sample->get_file());
    layer->set_sample(std::move(sample));
    // Only slot sourceLayer is replaced in each copy; the other slots are those the copied
    // instrument came with.
    instrument->set_layer(std::move(layer), static_cast<unsigned>(sourceLayer));
    SetInstrumentForNote(instrument, note);
  }
}

void ADrumkit::SpreadNoteToRange(int sourceNote, int firstNote, int lastNote) {
  const SoundCore::InstrumentPtr source = instruments_ ? instruments_->get(sourceNote) : nullptr;
  if (source == nullptr) return;
  for (int note = firstNote; note <= lastNote; ++note) {
    // The source note is skipped and keeps its instrument unchanged.
    if (note == sourceNote) continue;
    auto instrument = std::make_shared<SoundCore::Instrument>(*source);
    // The pitch shift is one unit per note of distance: spreading note 36 to note 40 adds 4 and to
    // note 33 adds -3, before the clamp to kMinPitch..kMaxPitch.
    const float shift = static_cast<float>(static_cast<std::int64_t>(note) - sourceNote);
    for (int i = 0; i < kMaxLayers; ++i) {
      const SoundCore::InstrumentLayerPtr& layer = instrument->get_layer(i);
      if (layer != nullptr) layer->set_pitch(std::clamp(layer->get_pitch() + shift, kMinPitch, kMaxPitch));
    }
    SetInstrumentForNote(instrument, note);
  }
}

// --- writing ------------------------------------------------------------------------------------

void ADrumkit::WriteXml(TiXmlElement* element) const {
  // The name element holds the file's name rather than name_, so Read sets name_ from the file
  // name that was saved.
  LocalFileMng::writeXmlString(element, kName, file_.GetFileName());
  LocalFileMng::writeXmlString(element, kAuthor, author_);
  LocalFileMng::writeXmlString(element, kInfo, info_);
  LocalFileMng::writeXmlBool(element, kWritable, writable_);
  TiXmlElement list(kInstrumentList);
  // At most kMaxInstruments instruments are examined, the same limit Read applies to instrument
  // elements.
  const int count = instruments_ ? std::min(instruments_->get_size(), kMaxInstruments) : 0;
  for (int n = 0; n < count; ++n) {
    const SoundCore::InstrumentPtr instrument = instruments_->get_nth(n);
    if (instrument != nullptr && HasWrittenLayer(*instrument)) WriteInstrument(&list, *instrument);
  }
  element->InsertEndChild(list);
}

bool ADrumkit::Save(std::string* reason) const {
  // An unmounted storage fails at once with a reason, before any XML is built.
  if (!file_.IsMounted()) {
    SetReason(reason, "The storage of " + file_.GetFileName() + " is not available.");
    return false;
  }
  TiXmlDocument document;
  TiXmlElement root(kRootElement);
  WriteXml(&root);
  document.InsertEndChild(root);
  std::string error;
  try {
    // SaveXmlDocumentAtomically reports failure through the error text; a thrown exception's
    // message is caught into the same text, so both paths end in one reason.
    if (SaveXmlDocumentAtomically(document, file_.GetFullPath(), &error)) return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  SetReason(reason, "Cannot save " + file_.GetFileName() + ": " + error);
  return false;
}

std::string ADrumkit::BlankKitText() {
  // A fixed template: the root holds the name, author and info texts, writable false and an
  // instrument list. The spaces inside the strings are part of the bytes written.
  std::string text =
      "   <name>--New-Kit--</name>    <author>Morvane</author>    <info>Blank drumkit template</info>"
      "    <writable>false</writable>    <instrumentList>";
  // Adds kBlankInstruments instruments with ids 0 to 31 and names 1 to 32, each with volume 0.8,
  // both pans at 0.5 and no layer.
  for (int id = 0; id < kBlankInstruments; ++id) {
    text += "        <instrument>";
    text += "            <id>" + std::to_string(id) + "</id>";
    text += "            <name>" + std::to_string(id + 1) + "</name>";
    text += "            <volume>0.800000</volume>";
    text += "            <isMuted>false</isMuted>";
    text += "            <pan_L>0.500000</pan_L>";
    text += "            <pan_R>0.500000</pan_R>";
    text += "            <exclude />";
    text += "        </instrument>";
  }
  text += "    </instrumentList>";
  // The root element is wrapped around the text here, so its name comes from kRootElement, with a
  // newline before the closing tag.
  return "<" + std::string(kRootElement) + ">" + text + "\n</" + kRootElement + ">";
}

bool ADrumkit::WriteBlankKitFile(const AHardwareFile& file) {
  std::string error;
  try {
    // Unlike Save, a failure is logged rather than handed back, and only the bool reaches the
    // caller.
    if (SaveFileAtomically(file.GetFullPath(), BlankKitText(), &error)) return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  ALog::Err("Cannot write the blank kit " + file.GetFileName() + ": " + error);
  return false;
}

// --- reading ------------------------------------------------------------------------------------

namespace {

// The text of the kit's element; the fallback only when there is no such element. An empty author
// or info is written as an empty element: read as the fallback, it would come back as a text the
// kit never had.
template <typename Element>
std::string ReadKitText(const Element* element, const char* name, const char* fallback) {
  if (FirstChild(element, name) == nullptr) return fallback;
  return LocalFileMng::readXmlString(element, name, std::string());
}

}  // namespace

// Read is one template for both element models, and the two ReadXml overloads instantiate it. The
// kit comes back with a reference count of 1; null means a null element or a cancelled load.
template <typename Element>
ADrumkit* ADrumkit::Read(const Element* element, int progressMessageId, void* cancelContext,
                         CancelTest cancelTest, const bool* noteMask) {
  if (element == nullptr) return nullptr;
  auto* kit = new ADrumkit();
  kit->name_ = LocalFileMng::readXmlString(element, kName, std::string());
  kit->author_ = ReadKitText(element, kAuthor, kDefaultAuthor);
  kit->info_ = ReadKitText(element, kInfo, kDefaultInfo);
  kit->writable_ = LocalFileMng::readXmlBool(element, kWritable, true);
  // The list is made even when the file has no instrument list, so a kit returned by Read has one.
  kit->instruments_ = std::make_unique<SoundCore::InstrumentList>();

  const Element* list = FirstChild(element, kInstrumentList);
  if (list == nullptr) return kit;

  int layerCount = 0;
  // First pass: counts the layer elements under every child of the list, whatever the child's
  // name, to size the progress steps; 4 layers give a step of 0.25.
  for (const Element* child = FirstChild(list); child != nullptr; child = NextSibling(child)) {
    for (const Element* layer = FirstChild(child, kLayer); layer != nullptr;
         layer = NextSibling(layer, kLayer))
      ++layerCount;
  }
  // With no layers the step is 0, and only the broadcast of 1 after each instrument reports
  // progress.
  const float step = layerCount > 0 ? 1.0f / static_cast<float>(layerCount) : 0.0f;
  float progress = 0.0f;

  bool cancelled = false;
  int instrumentCount = 0;
  for (const Element* node = FirstChild(list, kInstrument); node != nullptr;
       node = NextSibling(node, kInstrument)) {
    // Cancellation is checked before each instrument, and only when both the test and its context
    // are given.
    if (cancelTest != nullptr && cancelContext != nullptr && cancelTest(cancelContext)) {
      ALog::Out(AddressText(kit) + " ***drumkit load canceled.");
      cancelled = true;
      break;
    }
    // The count includes instruments later skipped for a negative id, so the limit applies to
    // instrument elements read, not to instruments kept.
    if (++instrumentCount > kMaxInstruments) break;

    const int id = LocalFileMng::readXmlInt(node, kId, kNoId);
    // A negative note would index the note mask; such an instrument belongs to no pad.
    if (id < 0) continue;
    // The id is read twice: as an integer for the note slot and the mask, and as text kept as the
    // instrument's id.
    const std::string idText = LocalFileMng::readXmlString(node, kId, std::string());
    // Instrument-level pan, cutoff and resonance serve only as defaults for each layer's own
    // values below.
    const float panL = ReadFloat(node, kPanL, 0.5f);
    const float panR = ReadFloat(node, kPanR, 0.5f);
    const float cutoff = ReadFloat(node, kFilterCutoff, 1.0f);
    const float resonance = ReadFloat(node, kFilterResonance, 0.0f);

    auto instrument = std::make_shared<SoundCore::Instrument>(
        idText, LocalFileMng::readXmlString(node, kName, std::string()), std::make_unique<SoundCore::ADSR>());
    instrument->set_volume(ReadFloat(node, kVolume, 1.0f));

    // With a mask, samples are decoded only for ids below kMaskedNotes whose flag is set. Other
    // layers keep their file and stored range without decoding, ready for LoadNoteSamples.
    const bool loadSamples = noteMask == nullptr || (id < kMaskedNotes && noteMask[id]);
    int slot = 0;
    // Layer elements beyond kMaxLayers are dropped.
    for (const Element* layerNode = FirstChild(node, kLayer); layerNode != nullptr && slot < kMaxLayers;
         layerNode = NextSibling(layerNode, kLayer)) {
      ASampleFile file;
      if (const Element* fileNode = FirstChild(layerNode, kSampleFile)) {
        ReadFileReference(fileNode, file);
      } else {
        ALog::Out("Drumkit layer is missing the sample node: instrument id = " + idText + ".");
      }
      SoundCore::SamplePtr sample;
      if (loadSamples && file.IsSampleFile()) sample = LoadLayerSample(file);
      // Progress advances for every layer element, whether or not a sample was decoded.
      progress += step;
      BroadcastProgress(progressMessageId, progress);

      std::uint32_t startFrame;
      std::uint32_t endFrame;
      // With a decoded sample, the stored range defaults to the sample's own and is applied to it.
      // Without one, both frames default to 0, which LoadNoteSamples reads as no stored range.
      if (sample != nullptr) {
        startFrame = ReadFrame(layerNode, kSampleStartFrame, sample->get_start_frame());
        endFrame = ReadFrame(layerNode, kSampleEndFrame, sample->get_end_frame());
        sample->set_start_frame(startFrame);
        sample->set_end_frame(endFrame);
      } else {
        startFrame = ReadFrame(layerNode, kSampleStartFrame, 0);
        endFrame = ReadFrame(layerNode, kSampleEndFrame, 0);
      }
      auto layer = std::make_shared<SoundCore::InstrumentLayer>(std::move(sample));
      layer->set_sample_file(file);
      layer->set_min(ReadFloat(layerNode, kMin, 0.0f));
      layer->set_max(ReadFloat(layerNode, kMax, 1.0f));
      layer->set_gain(ReadFloat(layerNode, kGain, 1.0f));
      layer->set_pitch(ReadFloat(layerNode, kPitch, 0.0f));
      layer->set_pan_l(ReadFloat(layerNode, kPanL, panL));
      layer->set_pan_r(ReadFloat(layerNode, kPanR, panR));
      layer->set_filter_active(LocalFileMng::readXmlBool(layerNode, kFilterActive, false));
      // Cutoff is held to 0..1 and resonance to 0..kMostFilterResonance; a cutoff read as 1.5
      // becomes 1.
      layer->set_filter_cutoff(std::clamp(ReadFloat(layerNode, kFilterCutoff, cutoff), 0.0f, 1.0f));
      layer->set_filter_resonance(
          std::clamp(ReadFloat(layerNode, kFilterResonance, resonance), 0.0f, kMostFilterResonance));
      layer->set_sample_start_frame(startFrame);
      layer->set_sample_end_frame(endFrame);
      instrument->set_layer(std::move(layer), static_cast<unsigned>(slot++));
    }

    instrument->set_muted(LocalFileMng::readXmlBool(node, kIsMuted, false));
    instrument->set_random_pitch_factor(ReadFloat(node, kRandomPitchFactor, 0.0f));
    instrument->set_gain(ReadFloat(node, kGain, 1.0f));
    instrument->set_mute_group(
        LocalFileMng::readXmlInt(node, kMuteGroup, SoundCore::Instrument::kNoMuteGroup));
    // flatten is an attribute, not a child element, and only the exact text true sets it.
    const char* flatten = AttributeOf(node, kFlatten);
    instrument->set_flatten(flatten != nullptr && std::string(flatten) == "true");
    for (int send = 0; send < SoundCore::Instrument::kSendCount; ++send)
      instrument->set_send_level(send, ReadFloat(node, kSendNames[send], kSendDefaults[send]));
    instrument->set_trigger_mode(LocalFileMng::readXmlInt(node, kTriggerMode, SoundCore::kTriggerRetrigger));
    instrument->set_adsr(
        std::make_unique<SoundCore::ADSR>(ReadFloat(node, kAttack, SoundCore::ADSR::kDefaultAttack),
                                          ReadFloat(node, kDecay, SoundCore::ADSR::kDefaultDecay),
                                          ReadFloat(node, kSustain, SoundCore::ADSR::kDefaultSustain),
                                          ReadFloat(node, kRelease, SoundCore::ADSR::kDefaultRelease)));
    kit->instruments_->insert(instrument, id);
    // Each instrument ends with a broadcast of 1.0; the next layer's broadcast then drops back to
    // the running total.
    BroadcastProgress(progressMessageId, 1.0f);
  }

  if (cancelled) {
    // Release drops the reference Read started with, so the caller gets null and never sees the
    // partial kit.
    ALog::Out(AddressText(kit) + " ***Because load was canceled, releasing " + kit->file_.GetBaseName());
    Release(kit);
    return nullptr;
  }
  return kit;
}

ADrumkit* ADrumkit::ReadXml(const tinyxml2::XMLElement* element, int progressMessageId, void* cancelContext,
                            CancelTest cancelTest, const bool* noteMask) {
  return Read(element, progressMessageId, cancelContext, cancelTest, noteMask);
}

ADrumkit* ADrumkit::ReadXml(const TiXmlElement* element, int progressMessageId, void* cancelContext,
                            CancelTest cancelTest, const bool* noteMask) {
  return Read(element, progressMessageId, cancelContext, cancelTest, noteMask);
}

ADrumkit* ADrumkit::Load(const AHardwareFile& file, int progressMessageId, void* cancelContext,
                         CancelTest cancelTest, const bool* noteMask, std::string* reason) {
  tinyxml2::XMLDocument document;
  std::string failure;
  // Every failure returns null with a reason: an unreadable file, a wrong root element or a
  // cancelled read.
  if (!LoadKitDocument(document, file, failure)) {
    SetReason(reason, failure);
    return nullptr;
  }
  const tinyxml2::XMLElement* root = document.RootElement();
  // A parsed document whose root is missing or is not drumkit_info is rejected before any
  // instrument is read.
  if (root == nullptr || std::string(root->Name()) != kRootElement) {
    SetReason(reason, file.GetFileName() + " is not a kit file.");
    return nullptr;
  }
  ADrumkit* kit = ReadXml(root, progressMessageId, cancelContext, cancelTest, noteMask);
  // With a non-null root, Read returns null only when the load was cancelled, which is why this is
  // the reason given.
  if (kit == nullptr) {
    SetReason(reason, "Loading " + file.GetFileName() + " was cancelled.");
    return nullptr;
  }
  // Read sets no file; the kit learns it here, with the extension forced as SetFile does.
  kit->SetFile(file);
  return kit;
}

bool ADrumkit::Reload(std::string* reason) {
  ADrumkit* loaded = nullptr;
  try {
    // Reload reads with no progress, no cancel test and no mask, so the sample of every layer that
    // names a sample file is decoded.
    loaded = Load(file_, 0, nullptr, nullptr, nullptr, reason);
  } catch (const AFileException& e) {
    // An AFileException becomes the reason; any other exception passes on to the caller.
    if (reason != nullptr) *reason = e.what();
  }
  if (loaded == nullptr) return false;
  name_ = loaded->name_;
  // A kit that already has a list takes the new instruments through Core::SwapKitInstruments; a
  // kit without a list simply takes the loaded one.
  if (instruments_) {
    Core::SwapKitInstruments(this, *loaded->instruments_);
  } else {
    instruments_ = std::move(loaded->instruments_);
  }
  author_ = loaded->author_;
  info_ = loaded->info_;
  writable_ = loaded->writable_;
  file_ = loaded->file_;
  // The loaded kit now holds the instruments that were replaced; they go with it.
  Release(loaded);
  return true;
}
