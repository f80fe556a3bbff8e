// The effect preset file (qdep): reading it into a preset and the engine's parameters, writing a
// preset's stored values, and the blank presets of the four buses.
#include <tinyxml.h>

#include <exception>
#include <iostream>
#include <locale>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ALog.h"
#include "documents/AEffectPreset.h"
#include "engine/audio/AEffectManager.h"
#include "engine/sound/LocalFileMng.h"
#include "storage/AtomicFile.h"
#include "storage/StorageXml.h"

using SoundCore::LocalFileMng;

namespace {

// The element that holds kNotes; blank presets and every save write it, but ReadXml never reads it
// back.
constexpr const char* kNotesElement = "Notes";
// On this bus ReadXml makes each listed effect select itself into slot 2 in turn, so effects
// listed earlier can stop running while the list is still being read.
constexpr const char* kFreakBus = "freak";
// Every blank preset gets this name, whatever its bus.
constexpr const char* kBlankPresetName = "--New-Effect-Preset--";

// The last two strings are the characters that ElementNameForParameter replaces and their
// replacement, of which only the first character is used.
const AEffectPreset::ElementNames kElementNames = {"EffectPreset", "writable",   "Version", "Name",
                                                   "EffectBus",    "EffectList", "Effect",  "PropertyList",
                                                   "[]/-%() ",     "_"};

// A float as the C library prints it by default (six significant digits: 500, 0.5, 0.654171).
std::string FormatStoredValue(float value) {
  std::ostringstream text;
  // The classic locale keeps "." as the decimal point and adds no digit grouping, whatever the
  // global locale is.
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

// --- blank presets ------------------------------------------------------------------------------

struct BlankParameter {
  // Element name and text of one parameter, written exactly as given, so these element names are
  // already in the form ElementNameForParameter produces.
  const char* element;
  const char* text;
};

struct BlankEffect {
  const char* name;
  std::vector<BlankParameter> parameters;
};

// namesItsBus decides whether an EffectBus element is written; effectIndent is the number of
// spaces before each opening Effect tag, while the closing tag always gets eight.
struct BlankPreset {
  const char* bus;
  bool namesItsBus;
  int effectIndent;
  std::vector<BlankEffect> effects;
};

// Built once, on the first call, as a function-local static; BlankPresetText looks entries up by
// bus name. The reverb entry writes no EffectBus element, so reading it back gives the bus
// kUnknownBus.
const std::vector<BlankPreset>& BlankPresets() {
  static const std::vector<BlankPreset> presets = {
      {"reverb",
       false,
       8,
       {{"Freeverb (Version 3)", {{"Size", "0.654171"}, {"Damping", "0.5"}, {"Width", "0.5"}}}}},
      {"freak", true, 8, {{"TAP Vibrato", {{"Freq", "10"}, {"Depth", "10"}}}}},
      {"delay", true, 9, {{"TAP Stereo Echo", {{"Delay__ms_", "500"}, {"Feedback____", "50"}}}}},
      {"compEq",
       true,
       8,
       {{"Foo Lookahead Limiter", {{"Input_Gain", "8"}}},
        {"4-band parametric filter",
         {{"Freq_1", "100"},
          {"Bandw_1", "0.5"},
          {"Gain_1", "0"},
          {"Freq_2", "500"},
          {"Bandw_2", "1"},
          {"Gain_2", "-15"},
          {"Freq_3", "4000"},
          {"Bandw_3", "1"},
          {"Gain_3", "15"},
          {"Freq_4", "2000"},
          {"Bandw_4", "1"},
          {"Gain_4", "0"}}}}},
  };
  return presets;
}

// Whether the engine runs the effect here: the effect of a fixed slot, or the one slot 2 holds.
// Any other name would get the parameters of slot 2's effect.
bool EngineRunsEffect(const std::string& effectName) {
  const EffectsApi::AEffectManager& manager = EffectsApi::AEffectManager::Instance();
  // A fixed slot's effect runs as long as its name is not empty; only a name of the selectable
  // slot depends on what slot 2 holds now, so the answer for the same name can change after
  // SelectFreakEffect.
  if (manager.SlotForEffectName(effectName) != EffectsApi::AEffectManager::kSelectableSlot)
    return !effectName.empty();  // the empty name of a fixed slot whose plug-in is missing
  return effectName == manager.GetSlot2EffectName();
}

// One element on one line, with no newline and no escaping, e.g. Child(4, "Name", "x") gives four
// spaces followed by <Name>x</Name>.
std::string Child(int indent, const std::string& name, const std::string& text) {
  return std::string(static_cast<std::size_t>(indent), ' ') + "<" + name + ">" + text + "</" + name + ">";
}

// One line from ">" to "</" that makes the root element whole.
std::string BlankTemplate(const BlankPreset& preset) {
  // BlankPresetText writes "<EffectPreset" before this text and "EffectPreset>" after it, so the
  // leading ">" closes the opening tag and the trailing "</" begins the closing one.
  std::string line = ">";
  line += Child(4, kNotesElement, AEffectPreset::kNotes);
  // Blank presets are written read-only: ReadXml then sets writable_ to false and Save refuses
  // them with "is write-protected".
  line += Child(4, kElementNames.writable, "false");
  line += Child(4, kElementNames.version, std::to_string(AEffectPreset::kVersion));
  line += Child(4, kElementNames.name, kBlankPresetName);
  if (preset.namesItsBus) line += Child(4, kElementNames.effectBus, preset.bus);
  line += std::string(4, ' ') + "<" + kElementNames.effectList + ">";
  for (const BlankEffect& effect : preset.effects) {
    line +=
        std::string(static_cast<std::size_t>(preset.effectIndent), ' ') + "<" + kElementNames.effect + ">";
    // Each effect's name and parameters are indented by twelve spaces on every bus.
    line += Child(12, kElementNames.name, effect.name);
    for (const BlankParameter& parameter : effect.parameters)
      line += Child(12, parameter.element, parameter.text);
    line += std::string(8, ' ') + "</" + kElementNames.effect + ">";
  }
  line += std::string(4, ' ') + "</" + kElementNames.effectList + "></";
  return line;
}

}  // namespace

const AEffectPreset::ElementNames& AEffectPreset::GetElementNames() { return kElementNames; }

// Each character found in the replaced set becomes the replacement, so the length stays the same;
// e.g. "Delay (ms)" becomes "Delay__ms_" because the space and both brackets are in the set.
std::string AEffectPreset::ElementNameForParameter(const std::string& parameterName) {
  std::string name = parameterName;
  const std::string replaced = kElementNames.replacedCharacters;
  for (char& c : name) {
    if (replaced.find(c) != std::string::npos) c = kElementNames.replacement[0];
  }
  return name;
}

std::string AEffectPreset::BlankPresetText(const std::string& busName) {
  // A linear search by exact bus name; the text starts and ends with a newline around the
  // single-line root element.
  for (const BlankPreset& preset : BlankPresets()) {
    if (busName == preset.bus)
      return "\n<" + std::string(kElementNames.root) + BlankTemplate(preset) + kElementNames.root + ">\n";
  }
  // A bus without a blank preset gives an empty string.
  return std::string();
}

bool AEffectPreset::WriteBlankPresetFile(const AHardwareFile& file, const std::string& busName) {
  std::string error;
  try {
    // Both a false result with its reported error and a thrown std::exception end in the same log
    // line and a false return.
    if (SaveFileAtomically(file.GetFullPath(), BlankPresetText(busName), &error)) return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  ALog::Err("Cannot write the blank effect preset " + file.GetFileName() + ": " + error);
  return false;
}

// --- reading and writing ------------------------------------------------------------------------

void AEffectPreset::ReadXml(const TiXmlElement* element, AEffectPreset* preset) {
  // Null input leaves the preset unchanged.
  if (element == nullptr || preset == nullptr) return;
  // -1 marks a missing Version element; a version above kVersion is only reported on standard
  // output, and the file is still read.
  const int version = LocalFileMng::readXmlInt(element, kElementNames.version, -1);
  if (version == -1) {
    std::cout << "no effectPreset version specified" << std::endl;
  } else if (version > kVersion) {
    std::cout << "The current version for preset files is " << kVersion
              << ", but the loaded preset file has version number " << version << std::endl;
  }
  // A missing writable element leaves the preset writable. A missing EffectBus gives kUnknownBus,
  // and that bus name also decides below whether the freak-bus rules apply.
  preset->writable_ = LocalFileMng::readXmlBool(element, kElementNames.writable, true);
  preset->busName_ = LocalFileMng::readXmlString(element, kElementNames.effectBus, kUnknownBus);

  const TiXmlElement* list = element->FirstChildElement(kElementNames.effectList);
  // Without an EffectList, only the three fields above change.
  if (list == nullptr) return;
  // The listings of this element: the one read last of each effect that runs, and every one of
  // each effect kept as read.
  std::map<std::string, const TiXmlElement*> runningListings;
  // The stored listings are copies of the elements, so they outlive the parsed document and
  // WriteXml can put them back unchanged.
  std::map<std::string, std::vector<std::shared_ptr<const TiXmlElement>>> listingsAsRead;
  // Moves an effect from running to kept: it drops any running listing, appends a copy of this
  // listing and hands the whole list so far to KeepEffectAsRead. An effect listed three times
  // without running therefore keeps all three listings.
  const auto keepAsRead = [&](const std::string& effectName, const TiXmlElement& listing) {
    runningListings.erase(effectName);
    listingsAsRead[effectName].push_back(std::make_shared<const TiXmlElement>(listing));
    preset->KeepEffectAsRead(effectName, listingsAsRead[effectName]);
  };
  for (const TiXmlElement* effect = list->FirstChildElement(kElementNames.effect); effect != nullptr;
       effect = effect->NextSiblingElement()) {
    // The stored name passes through EffectNameForStoredName; an Effect without a Name element is
    // read as kUnnamedEffect.
    const std::string effectName = EffectsApi::AEffectManager::Instance().EffectNameForStoredName(
        LocalFileMng::readXmlString(effect, kElementNames.name, kUnnamedEffect));
    if (preset->busName_ == kFreakBus) {
      EffectsApi::AEffectManager::Instance().SelectFreakEffect(effectName);
      // An earlier effect of this preset that slot 2 no longer runs is kept as it was read.
      for (const auto& [earlier, listing] : std::map(runningListings)) {
        if (!EngineRunsEffect(earlier)) keepAsRead(earlier, *listing);
      }
    }
    // An effect the engine does not run here keeps its listing verbatim, and none of its values
    // reach handlers.
    if (!EngineRunsEffect(effectName)) {
      keepAsRead(effectName, *effect);
      continue;
    }
    // At the place of its last listing: on the freak bus the last effect read is the one that plays.
    preset->ListEffectLast(effectName);
    // Once an effect runs, earlier kept copies of it are dropped, so WriteXml writes it from its
    // handlers instead.
    preset->effectsAsRead_.erase(effectName);
    listingsAsRead.erase(effectName);
    // An effect listed again takes the later listing's values on the handlers it has.
    if (preset->handlersByEffect_.count(effectName) == 0) preset->InsertEffectHandlers(effectName);
    // The pointer refers into the parsed document and is used only while this call runs.
    runningListings[effectName] = effect;
    preset->changed_ = true;
    for (auto handler = preset->ParametersBegin(effectName); handler != preset->ParametersEnd(effectName);
         ++handler) {
      // Each handler reads the element named after its parameter through ElementNameForParameter
      // and keeps its current value when that element is missing; e.g. a handler "Delay (ms)"
      // reads Delay__ms_.
      const float value = LocalFileMng::readXmlFloat(effect, ElementNameForParameter((*handler)->GetName()),
                                                     (*handler)->GetValue());
      (*handler)->SetValue(value);
    }
  }
}

bool AEffectPreset::ReadFromElement(AEffectPreset* preset, const TiXmlElement* element) {
  // Returns true in every case, including null input and a missing EffectList.
  ReadXml(element, preset);
  return true;
}

void AEffectPreset::WriteXml(TiXmlElement* element, const AEffectPreset* preset) {
  if (element == nullptr || preset == nullptr) return;
  LocalFileMng::writeXmlString(element, kElementNames.name, preset->GetName());
  LocalFileMng::writeXmlString(element, kElementNames.version, std::to_string(kVersion));
  LocalFileMng::writeXmlString(element, kNotesElement, kNotes);
  LocalFileMng::writeXmlBool(element, kElementNames.writable, preset->writable_);
  LocalFileMng::writeXmlString(element, kElementNames.effectBus, preset->busName_);
  TiXmlElement list(kElementNames.effectList);
  // Effects are written in effectNames_ order. An effect kept as read is written as all of its
  // stored listings, in their original form, instead of from its handlers.
  for (const std::string& effectName : preset->effectNames_) {
    if (const auto kept = preset->effectsAsRead_.find(effectName); kept != preset->effectsAsRead_.end()) {
      for (const auto& listing : kept->second) list.InsertEndChild(*listing);
      continue;
    }
    TiXmlElement effect(kElementNames.effect);
    LocalFileMng::writeXmlString(&effect, kElementNames.name, effectName);
    // One element per parameter, also for an effect added twice.
    std::set<std::string> written;
    for (auto handler = preset->ParametersBegin(effectName); handler != preset->ParametersEnd(effectName);
         ++handler) {
      const std::string& parameter = (*handler)->GetName();
      if (!written.insert(parameter).second) continue;
      LocalFileMng::writeXmlString(&effect, ElementNameForParameter(parameter),
                                   FormatStoredValue(preset->GetParameterValue(effectName, parameter)));
    }
    list.InsertEndChild(effect);
  }
  element->InsertEndChild(list);
}

void AEffectPreset::WriteToElement(const AEffectPreset* preset, TiXmlElement* element) {
  // A null preset writes nothing; WriteXml ignores a null element.
  if (preset != nullptr) WriteXml(element, preset);
}

bool AEffectPreset::Load(AEffectPreset* preset, const AHardwareFile& file) {
  if (preset == nullptr) return false;
  TiXmlDocument document;
  try {
    // A failed or throwing load returns false before the preset is touched.
    if (!file.LoadXmlDocument(document)) return false;
  } catch (const std::exception& e) {
    ALog::Err("Cannot read the effect preset " + file.GetFileName() + ": " + e.what());
    return false;
  }
  // Another document's file is never taken: a later save would overwrite it.
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr || root->ValueStr() != kElementNames.root) return false;
  ReadXml(root, preset);
  // The file is attached only after a successful read, so Save later writes back to this path.
  preset->SetFile(file);
  return true;
}

bool AEffectPreset::Save(const AEffectPreset* preset, std::string* reason) {
  if (preset == nullptr) return false;
  // writable_ comes from the file's writable element and defaults to true.
  if (!preset->writable_) {
    if (reason != nullptr) *reason = preset->file_.GetFileName() + " is write-protected.";
    return false;
  }
  const std::string path = preset->file_.GetFullPath();
  // The document is rebuilt from the preset alone, as a fresh root element filled by WriteXml.
  TiXmlDocument document;
  TiXmlElement root(kElementNames.root);
  WriteXml(&root, preset);
  document.InsertEndChild(root);
  std::string error;
  // On failure, reason receives the file name and the error that SaveXmlDocumentAtomically
  // reported; reason may be null.
  if (SaveXmlDocumentAtomically(document, path, &error)) return true;
  if (reason != nullptr) *reason = "Cannot save " + preset->file_.GetFileName() + ": " + error;
  return false;
}

void AEffectPreset::DeleteFile(const AEffectPreset* preset) {
  // Does nothing for a null preset or a file that does not exist.
  if (preset != nullptr && preset->file_.Exists()) preset->file_.Delete();
}

bool AEffectPreset::ApplyPresetFile(const std::string& busName, const AHardwareFile& file) {
  // A temporary preset on the file, given the bus before LoadFromOwnFile reads it; a failed read
  // is logged with the file and bus names.
  AEffectPreset preset(file);
  preset.SetBusName(busName);
  if (preset.LoadFromOwnFile()) return true;
  ALog::Err("The effect preset " + file.GetFileName() + " of the bus \"" + busName + "\" could not be read.");
  return false;
}
