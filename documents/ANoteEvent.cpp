// Note and controller events of a pattern track, and their elements in the pattern file.
#include "documents/ANoteEvent.h"

#include <tinyxml.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "core/AUtilities.h"
#include "engine/audio/Engine.h"
#include "engine/sound/LocalFileMng.h"

namespace {

using SoundCore::LocalFileMng;

constexpr const char* kNote = "Note";
constexpr const char* kVolume = "Volume";
constexpr const char* kWhen = "When";
constexpr const char* kOffset = "Offset";
constexpr const char* kDuration = "Duration";
constexpr const char* kController = "Controller";
constexpr const char* kValue = "Value";

void WriteNumber(TiXmlElement* element, const char* name, std::int32_t value) {
  LocalFileMng::writeXmlString(element, name, std::to_string(value));
}

// "Note" and "Controller" are printed as unsigned numbers.
void WriteNumber(TiXmlElement* element, const char* name, std::uint32_t value) {
  LocalFileMng::writeXmlString(element, name, std::to_string(value));
}

// Six significant digits, as the format has them, unless those read back as another value (a
// velocity of 80 / 127): then as many as give the value back.
void WriteNumber(TiXmlElement* element, const char* name, float value) {
  // ToString's text is kept when parsing it back gives exactly the same float; non-finite values
  // always keep it.
  std::string text = ToString(value);
  if (std::isfinite(value) && LocalFileMng::TextToFloat(text.c_str()) != value) {
    std::array<char, 32> exact{};
    // std::to_chars with no precision writes the shortest text that reads back as the same float;
    // 32 chars hold any float in that form.
    const auto result = std::to_chars(exact.data(), exact.data() + exact.size(), value);
    text.assign(exact.data(), result.ptr);
  }
  LocalFileMng::writeXmlString(element, name, text);
}

}  // namespace

ANoteEvent::ANoteEvent(std::int32_t noteNumber, float noteVolume, std::int32_t tick, std::int32_t recordedAt,
                       std::int32_t tag, std::int32_t length)
    : number(noteNumber),
      volume(noteVolume),
      duration(length),
      when(tick),
      position(tick),
      noteTag(tag),
      recordTick(recordedAt) {}

void ANoteEvent::WriteXml(TiXmlElement* element, const ANoteEvent& event) {
  // The note number is cast so that it prints unsigned. Muted, position, noteTag and recordTick
  // are not written.
  WriteNumber(element, kNote, static_cast<std::uint32_t>(event.number));
  WriteNumber(element, kVolume, event.volume);
  WriteNumber(element, kWhen, event.when);
  WriteNumber(element, kOffset, event.offset);
  WriteNumber(element, kDuration, event.duration);
}

void ANoteEvent::ReadXml(const TiXmlElement* element, ANoteEvent& event) {
  // Resetting first gives the unwritten fields (muted, noteTag, recordTick) their defaults instead
  // of the event's old values.
  event = ANoteEvent();
  event.number = LocalFileMng::readXmlInt(element, kNote, 0);
  event.volume = LocalFileMng::readXmlFloat(element, kVolume, 0.0f);
  event.when = LocalFileMng::readXmlInt(element, kWhen, kNoTick);
  // Position starts equal to the raw tick, so GetStart returns when plus the offset that was read.
  event.position = event.when;
  event.offset = LocalFileMng::readXmlInt(element, kOffset, 0);
  // A missing Duration means unknown (-1), not zero.
  event.duration = LocalFileMng::readXmlInt(element, kDuration, kUnknownDuration);
}

// The note-off has no record tick and a tag of 0, and it sits at end, so its GetStart is end.
ANoteEvent AStoredNote::BuildNoteOff() const { return ANoteEvent(number, 0.0f, end, kNoTick, 0, kUnknownDuration); }

SoundCore::AControlEvent* APatternControlEvent::CreateEngineEvent(int track) const {
  SoundCore::AControlEvent* event = SoundCore::Engine::Instance()->AllocControlEvent();
  // The tick is handed on as an unsigned value.
  event->Set(track, controller, value, static_cast<std::uint32_t>(when));
  return event;
}

void APatternControlEvent::WriteXml(TiXmlElement* element, const APatternControlEvent& event) {
  WriteNumber(element, kController, static_cast<std::uint32_t>(event.controller));
  WriteNumber(element, kValue, event.value);
  WriteNumber(element, kWhen, event.when);
}

void APatternControlEvent::ReadXml(const TiXmlElement* element, APatternControlEvent& event) {
  // Unlike ANoteEvent::ReadXml this does not reset the event first, but each of its three fields
  // is read with a default, so none keeps an old value.
  event.controller = LocalFileMng::readXmlInt(element, kController, 0);
  event.value = LocalFileMng::readXmlFloat(element, kValue, 0.0f);
  event.when = LocalFileMng::readXmlInt(element, kWhen, ANoteEvent::kNoTick);
}
