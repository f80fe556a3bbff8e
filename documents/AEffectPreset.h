// An effect preset: the effects one effect bus runs and the value of each of their parameters,
// and its file (extension qdep, root "EffectPreset").
//
// Design note
// - The four buses are "delay", "reverb", "freak" and "compEq". The preset holds one handler per
//   parameter of each of its effects (AEffectPresetPropertyHandler.h), views on the engine's live
//   parameters: changing a handler changes the sound at once. The preset records values only
//   when asked (CaptureParameterValues); the writer stores those, each effect's own (two effects
//   with a parameter of one name, every "Sync", keep a value each).
// - Reading a preset sets the live parameters from the file (a parameter the file does not name
//   keeps its value); for the "freak" bus each effect read becomes slot 2's effect first. An
//   effect listed again takes the values of its later listing on the same handlers, and is
//   written once. The effects keep the order in which they were read (an effect listed again, the
//   place of its last listing) or added, and are written in it: the freak bus plays the last one
//   listed that it can run, so another order would make another effect play once the preset is
//   read again.
// - A preset keeps what it holds, also effects that the engine does not run here (a plug-in this
//   machine lacks, a name it does not know, or a freak effect that a later one of the preset
//   replaced in slot 2): such an effect gets no handlers, touches no parameter, and its "Effect"
//   elements are written back as they were read.
// - Saves are atomic: a failed save reports false and the previous file stays as it was. A
//   read-only preset is never written. A file that cannot be read, does not parse or whose root is
//   not "EffectPreset" is refused and the preset keeps its content and file.
// - Blank presets (WriteBlankPresetFile) are the read-only "--New-Effect-Preset--" files each bus
//   starts a new preset from.
// - A preset has no lock: one thread at a time (the firmware thread). Copies are writable and
//   clean, with handlers of their own on the same engine parameters.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "documents/AEffectPresetPropertyHandler.h"
#include "storage/AHardwareFile.h"

class TiXmlElement;

class AEffectPreset {
 public:
  using HandlerList = std::vector<std::unique_ptr<AEffectPresetPropertyHandler>>;
  using HandlerIterator = HandlerList::const_iterator;
  using EffectIterator = std::vector<std::string>::const_iterator;

  static constexpr int kVersion = 1;
  static constexpr const char* kNotes = "Created with the Tamboro";
  static constexpr const char* kUnknownBus = "unknown";
  static constexpr const char* kUnnamedEffect = "err";
  static constexpr float kNoStoredValue = -1.0f;

  // The element names of the file, in this order: root, "writable", "Version", "Name",
  // "EffectBus", "EffectList", "Effect", "PropertyList" (used by neither reader nor writer), the
  // characters that parameter names cannot keep, and what replaces each.
  struct ElementNames {
    const char* root;
    const char* writable;
    const char* version;
    const char* name;
    const char* effectBus;
    const char* effectList;
    const char* effect;
    const char* propertyList;
    const char* replacedCharacters;
    const char* replacement;
  };
  static const ElementNames& GetElementNames();
  // The parameter's element name: each of "[]/-%() " becomes "_" ("Delay [ms]" → "Delay__ms_").
  static std::string ElementNameForParameter(const std::string& parameterName);

  // An empty preset on the file (not yet read).
  explicit AEffectPreset(const AHardwareFile& file = AHardwareFile());
  // An empty preset without a file that reads the element (a saved mode state).
  explicit AEffectPreset(const TiXmlElement& element);
  // Writable and clean; the effects that have handlers, each with handlers of its own.
  AEffectPreset(const AEffectPreset& other);
  AEffectPreset& operator=(const AEffectPreset& other);
  ~AEffectPreset();

  static const char* GetFileExtension() { return "qdep"; }
  static const char* RootElementName() { return "EffectPreset"; }

  // Never dirty while the program runs as a plug-in.
  bool IsDirty() const;
  void MarkDirty() { changed_ = true; }
  const std::string& GetBusName() const { return busName_; }
  void SetBusName(const std::string& busName) { busName_ = busName; }
  // The file's base name.
  std::string GetName() const { return file_.GetBaseName(); }
  const AHardwareFile& GetFile() const { return file_; }
  // Takes the file with the extension qdep; marks the preset changed.
  void SetFile(const AHardwareFile& file);
  void SetWritable(bool writable) { writable_ = writable; }
  bool IsWritable() const { return writable_; }

  std::size_t GetEffectCount() const { return effectNames_.size(); }
  EffectIterator EffectsBegin() const { return effectNames_.begin(); }
  EffectIterator EffectsEnd() const { return effectNames_.end(); }
  HandlerIterator HandlersBegin() const { return handlers_.begin(); }
  HandlerIterator HandlersEnd() const { return handlers_.end(); }
  // The handlers of one effect (empty for a name without handlers).
  HandlerIterator ParametersBegin(const std::string& effectName) const;
  HandlerIterator ParametersEnd(const std::string& effectName) const;
  // Builds the handlers of every effect first when there are none.
  std::size_t GetHandlerCount();

  // Adds the effect's name (after the others; one that is there already keeps its place) and a
  // fresh set of its handlers (again when it is there already).
  void AddEffect(const std::string& effectName);
  // Deletes the effect's handlers and name; says so on standard output when it was not there.
  void RemoveEffect(const std::string& effectName);
  // Stores every handler's value under its effect and its name.
  void CaptureParameterValues();
  void SetParameterValue(const std::string& effectName, const std::string& parameterName, float value);
  // The value stored for the effect's parameter, or -1 when there is none.
  float GetParameterValue(const std::string& effectName, const std::string& parameterName) const;
  // The value stored for the parameter of the first effect (in name order) that has one, or -1.
  float GetParameterValue(const std::string& parameterName) const;
  // True for an effect kept as it was read, without handlers (see the design note).
  bool HoldsEffectAsRead(const std::string& effectName) const {
    return effectsAsRead_.count(effectName) != 0;
  }

  // Reads the own file into the preset (and the engine); clean on success.
  bool LoadFromOwnFile();
  // Writes the own file; false for a read-only preset or a failed save; clean on success.
  bool SaveToOwnFile(std::string* reason = nullptr);

  // --- the preset file ---
  // Reads an "EffectPreset" element into the preset and the engine's parameters.
  static void ReadXml(const TiXmlElement* element, AEffectPreset* preset);
  static bool ReadFromElement(AEffectPreset* preset, const TiXmlElement* element);
  // Writes the preset's children (its stored values) into the element.
  static void WriteXml(TiXmlElement* element, const AEffectPreset* preset);
  static void WriteToElement(const AEffectPreset* preset, TiXmlElement* element);
  // Reads the file into the preset and gives it the file. False, the preset unchanged, when there
  // is no preset, or the file cannot be read, does not parse or is not an effect preset.
  static bool Load(AEffectPreset* preset, const AHardwareFile& file);
  // Writes the preset to its file atomically; false (the file as it was) for a read-only preset
  // or a failed write. Throws AFileException when the preset's pack is not mounted.
  static bool Save(const AEffectPreset* preset, std::string* reason = nullptr);
  // Writes the blank preset of the bus over the file (atomically); an empty file for another bus
  // name. False when the file cannot be written (the previous file stays whole).
  static bool WriteBlankPresetFile(const AHardwareFile& file, const std::string& busName);
  // The text WriteBlankPresetFile writes for the bus ("" for a name that is not a bus).
  static std::string BlankPresetText(const std::string& busName);
  static void DeleteFile(const AEffectPreset* preset);

  // The firmware's restore of a bus: reads the bus's preset file into the effects; the preset
  // itself is not kept. False when the file could not be read.
  static bool ApplyPresetFile(const std::string& busName, const AHardwareFile& file);

  // Builds the handlers of one effect from its slot's parameters, in port order, each
  // tempo-syncable one followed by its "Sync" handler.
  void BuildEffectHandlers(const std::string& effectName);

 private:
  // BuildEffectHandlers: the new handlers follow the effect's earlier ones; their first index
  // and count.
  std::pair<std::size_t, std::size_t> InsertEffectHandlers(const std::string& effectName);
  // Deletes the effect's handlers (its name stays).
  void DeleteEffectHandlers(const std::string& effectName);
  // The name after the others, unless it is there already.
  void ListEffect(const std::string& effectName);
  // The name after the others, also when it was there already (an effect listed again).
  void ListEffectLast(const std::string& effectName);
  // Holds the effect as these elements, without handlers.
  void KeepEffectAsRead(const std::string& effectName,
                        std::vector<std::shared_ptr<const TiXmlElement>> elements);
  void Swap(AEffectPreset& other) noexcept;

  bool changed_ = false;
  bool writable_ = true;
  AHardwareFile file_;
  std::string busName_;
  // In the order read or added, each name once.
  std::vector<std::string> effectNames_;
  HandlerList handlers_;
  std::multimap<std::string, AEffectPresetPropertyHandler*> handlersByEffect_;
  // Effect name -> parameter name -> the value captured last.
  std::map<std::string, std::map<std::string, float>> parameterValues_;
  // The effects the engine does not run here: their "Effect" elements as read, in file order.
  std::map<std::string, std::vector<std::shared_ptr<const TiXmlElement>>> effectsAsRead_;
};
