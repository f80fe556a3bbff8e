/*
 * Keeps an effect bus's preset as an ordered list of effect names, a flat vector of owning
 * parameter handlers in which each effect's handlers stand together, and a multimap from effect
 * name to those handlers' raw pointers. Effects the engine cannot run are held as their read XML
 * elements instead of handlers. Captured parameter values are kept per effect, apart from the live
 * handlers. Adding, keeping and removing effects keep the vector and the multimap in step and mark
 * the preset changed; saving or loading through the own file clears that mark on success.
 */
#include "documents/AEffectPreset.h"

#include <tinyxml.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <iterator>
#include <utility>

#include "engine/audio/AEffectManager.h"
#include "engine/audio/AEffectProperty.h"
#include "engine/audio/CoreFacade.h"

AEffectPreset::AEffectPreset(const AHardwareFile& file) : file_(file) {}

// The preset has no file: it holds only what ReadFromElement puts into it.
AEffectPreset::AEffectPreset(const TiXmlElement& element) { ReadFromElement(this, &element); }

AEffectPreset::AEffectPreset(const AEffectPreset& other)
    : changed_(false),
      writable_(true),
      file_(other.file_),
      busName_(other.busName_),
      parameterValues_(other.parameterValues_),
      effectsAsRead_(other.effectsAsRead_) {
  // The loop walks the multimap, so the copy's handlers come grouped by effect in name order, each
  // effect's handlers in their original order, and each clone is indexed under its new pointer.
  for (const auto& [effectName, handler] : other.handlersByEffect_) {
    handlers_.push_back(handler->Clone());
    handlersByEffect_.emplace(effectName, handlers_.back().get());
  }
  // The effects in the other's order: those with handlers and those kept as read.
  for (const std::string& effectName : other.effectNames_) {
    // An effect that is listed but has no handlers and is not held as read is left out of the
    // copy's list.
    if (handlersByEffect_.count(effectName) != 0 || effectsAsRead_.count(effectName) != 0)
      effectNames_.push_back(effectName);
  }
}

// This is copy and swap, so a copy that throws leaves this preset as it was; the result is
// writable and clean, like every copy.
AEffectPreset& AEffectPreset::operator=(const AEffectPreset& other) {
  if (this != &other) {
    AEffectPreset copy(other);
    Swap(copy);
  }
  return *this;
}

AEffectPreset::~AEffectPreset() = default;

void AEffectPreset::Swap(AEffectPreset& other) noexcept {
  std::swap(changed_, other.changed_);
  std::swap(writable_, other.writable_);
  std::swap(file_, other.file_);
  busName_.swap(other.busName_);
  effectNames_.swap(other.effectNames_);
  handlers_.swap(other.handlers_);
  handlersByEffect_.swap(other.handlersByEffect_);
  parameterValues_.swap(other.parameterValues_);
  effectsAsRead_.swap(other.effectsAsRead_);
}

bool AEffectPreset::IsDirty() const { return !Core::IsPlugIn() && changed_; }

void AEffectPreset::SetFile(const AHardwareFile& file) {
  file_ = file;
  if (file_.GetExtension() != GetFileExtension()) file_.SetExtension(GetFileExtension());
  changed_ = true;
}

AEffectPreset::HandlerIterator AEffectPreset::ParametersBegin(const std::string& effectName) const {
  // The map only says which handler belongs to the effect; its position in handlers_ comes from a
  // linear search for that pointer. A name without handlers gives handlers_.end(), an empty range.
  const auto first = handlersByEffect_.find(effectName);
  if (first == handlersByEffect_.end()) return handlers_.end();
  return std::find_if(
      handlers_.begin(), handlers_.end(),
      [&](const std::unique_ptr<AEffectPresetPropertyHandler>& h) { return h.get() == first->second; });
}

AEffectPreset::HandlerIterator AEffectPreset::ParametersEnd(const std::string& effectName) const {
  const HandlerIterator begin = ParametersBegin(effectName);
  // This relies on the effect's handlers standing together from begin, and the count is clamped to
  // what remains. Example: A's three handlers at 0..2 give begin 0 and count 3, so the end is
  // index 3.
  const auto count = static_cast<std::ptrdiff_t>(handlersByEffect_.count(effectName));
  return begin + std::min(count, std::distance(begin, handlers_.end()));
}

std::size_t AEffectPreset::GetHandlerCount() {
  // Handlers are built only while there are none, and effects held as read are skipped.
  if (handlers_.empty()) {
    for (const std::string& effectName : effectNames_) {
      if (!HoldsEffectAsRead(effectName)) BuildEffectHandlers(effectName);
    }
  }
  return handlers_.size();
}

void AEffectPreset::BuildEffectHandlers(const std::string& effectName) { InsertEffectHandlers(effectName); }

std::pair<std::size_t, std::size_t> AEffectPreset::InsertEffectHandlers(const std::string& effectName) {
  // A second set of an effect's handlers goes right after its first, so that the handlers of one
  // effect still stand together.
  const auto first = static_cast<std::size_t>(ParametersEnd(effectName) - handlers_.begin());
  std::size_t next = first;
  const auto insert = [&](std::unique_ptr<AEffectPresetPropertyHandler> handler) {
    // The multimap puts each handler after earlier ones of the same name, and next advances, so
    // map order and vector order agree in the slot's parameter order.
    handlersByEffect_.emplace(effectName, handler.get());
    handlers_.insert(handlers_.begin() + static_cast<std::ptrdiff_t>(next++), std::move(handler));
  };
  EffectsApi::AEffectManager& manager = EffectsApi::AEffectManager::Instance();
  const int slot = manager.SlotForEffectName(effectName);
  for (const std::shared_ptr<EffectsApi::AEffectProperty>& parameter : manager.CreateSlotProperties(slot)) {
    insert(AEffectPresetPropertyHandler::MakeParameterHandler(parameter, effectName));
    // A tempo-syncable parameter gets a second handler over a sync property built on it, placed
    // right after its own handler.
    if (parameter->IsTempoSyncable()) {
      insert(std::make_unique<AEffectPresetTempoSyncPropertyHandler>(
          std::make_shared<EffectsApi::ATempoSyncProperty>(parameter), effectName));
    }
  }
  return {first, next - first};
}

void AEffectPreset::ListEffect(const std::string& effectName) {
  if (std::find(effectNames_.begin(), effectNames_.end(), effectName) == effectNames_.end())
    effectNames_.push_back(effectName);
}

void AEffectPreset::ListEffectLast(const std::string& effectName) {
  // Every occurrence is removed before the append, so the name ends up once, at the end.
  effectNames_.erase(std::remove(effectNames_.begin(), effectNames_.end(), effectName), effectNames_.end());
  effectNames_.push_back(effectName);
}

void AEffectPreset::AddEffect(const std::string& effectName) {
  ListEffect(effectName);
  // Dropping the stored elements ends the as-read state, so the effect is handled through live
  // handlers.
  effectsAsRead_.erase(effectName);
  InsertEffectHandlers(effectName);
  changed_ = true;
}

void AEffectPreset::DeleteEffectHandlers(const std::string& effectName) {
  const auto [first, last] = handlersByEffect_.equal_range(effectName);
  // Each pointer erases its owning entry from the vector, which destroys the handler; afterwards
  // the pointers are only compared. The map entries are erased only after the loop, because the
  // loop walks their range.
  for (auto entry = first; entry != last; ++entry) {
    const AEffectPresetPropertyHandler* handler = entry->second;
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                   [handler](const std::unique_ptr<AEffectPresetPropertyHandler>& h) {
                                     return h.get() == handler;
                                   }),
                    handlers_.end());
  }
  handlersByEffect_.erase(effectName);
}

void AEffectPreset::KeepEffectAsRead(const std::string& effectName,
                                     std::vector<std::shared_ptr<const TiXmlElement>> elements) {
  DeleteEffectHandlers(effectName);
  // The effect's stored values go; the elements as read stand for it from now on, and a name
  // already listed keeps its place.
  parameterValues_.erase(effectName);
  ListEffect(effectName);
  effectsAsRead_[effectName] = std::move(elements);
  changed_ = true;
}

void AEffectPreset::RemoveEffect(const std::string& effectName) {
  DeleteEffectHandlers(effectName);
  effectsAsRead_.erase(effectName);
  const auto listed = std::find(effectNames_.begin(), effectNames_.end(), effectName);
  // A name that was not listed is reported, but the preset is still marked changed.
  if (listed != effectNames_.end()) {
    effectNames_.erase(listed);
  } else {
    std::cout << "Effect Preset: " << file_ << ".\nTrying to remove effect " << effectName
              << " which wasn't in this effect preset.\n";
  }
  changed_ = true;
}

void AEffectPreset::CaptureParameterValues() {
  for (const std::string& effectName : effectNames_) {
    // ParametersEnd is recomputed on each step. Values are stored per effect, so equal parameter
    // names in two effects keep a value each; within one effect, a later handler with the same
    // name overwrites. Effects held as read have no handlers and store nothing.
    for (auto handler = ParametersBegin(effectName); handler != ParametersEnd(effectName); ++handler)
      parameterValues_[effectName][(*handler)->GetName()] = (*handler)->GetValue();
  }
}

void AEffectPreset::SetParameterValue(const std::string& effectName, const std::string& parameterName,
                                      float value) {
  // This changes neither a handler nor the changed mark.
  parameterValues_[effectName][parameterName] = value;
}

float AEffectPreset::GetParameterValue(const std::string& effectName,
                                       const std::string& parameterName) const {
  const auto effect = parameterValues_.find(effectName);
  if (effect == parameterValues_.end()) return kNoStoredValue;
  const auto found = effect->second.find(parameterName);
  return found != effect->second.end() ? found->second : kNoStoredValue;
}

float AEffectPreset::GetParameterValue(const std::string& parameterName) const {
  // parameterValues_ is a std::map, so effects are searched in name order and the first that
  // stores the parameter wins.
  for (const auto& [effectName, values] : parameterValues_) {
    if (values.count(parameterName) != 0) return values.at(parameterName);
  }
  return kNoStoredValue;
}

bool AEffectPreset::LoadFromOwnFile() {
  // A copy of the file is passed because Load assigns the preset's file from its argument. A
  // failed load leaves the changed mark as it was.
  const AHardwareFile file = file_;
  if (!Load(this, file)) return false;
  changed_ = false;
  return true;
}

bool AEffectPreset::SaveToOwnFile(std::string* reason) {
  if (!writable_) {
    if (reason != nullptr) *reason = file_.GetFileName() + " is write-protected.";
    return false;
  }
  try {
    if (!Save(this, reason)) return false;
  } catch (const std::exception& e) {
    if (reason != nullptr) *reason = e.what();
    return false;
  }
  changed_ = false;
  return true;
}
