// Effect parameters: port values within their ranges, and values that follow the tempo.
#include "engine/audio/AEffectProperty.h"

#include <algorithm>
#include <cmath>

#include "core/AEnvelope.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "engine/audio/Effects.h"

namespace EffectsApi {
namespace {

// For example, at 120 bpm with index 2 (factor 0.5), TempoSyncPeriod gives 60000 / 120 * 0.5 = 250
// ms.
constexpr float kMillisecondsPerMinute = 60000.0f;
// Turns a period in ms into a rate: 1000 / 250 ms = 4 Hz.
constexpr float kMillisecondsPerSecond = 1000.0f;
// Without a port the property reports the range 0 to 1.
constexpr float kNoPortMinimum = 0.0f;
constexpr float kNoPortMaximum = 1.0f;
const char* const kSyncName = "Sync";

}  // namespace

// The slot's serial is captured here, so PortLocked can later tell whether the slot's left
// instance was replaced. Only tempo-syncable ports register for the tempo message.
AEffectProperty::AEffectProperty(SoundCore::LadspaControlPort* port, int slot)
    : fPort(port), fSlot(slot), fSlotSerial(SoundCore::Effects::SlotSerial(slot)) {
  if (fPort) fDisplayValue = fPort->value;
  if (fPort && fPort->tempoSyncable) ANotificationCenter::AddListener(kMessageTempo, this);
}

AEffectProperty::~AEffectProperty() { ANotificationCenter::RemoveListenerEverywhere(this); }

// The caller holds fMutex. Once the serial differs, fPort is cleared for good. A property built
// with kNoSlot never checks the serial.
SoundCore::LadspaControlPort* AEffectProperty::PortLocked() const {
  if (fPort && fSlot != kNoSlot && SoundCore::Effects::SlotSerial(fSlot) != fSlotSerial) fPort = nullptr;
  return fPort;
}

void AEffectProperty::Detach() {
  // Waits for a tempo change under way on another thread, which may be writing the port.
  ANotificationCenter::RemoveListenerEverywhere(this);
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  fPort = nullptr;
}

void AEffectProperty::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessageTempo) return;
  OnTempoChanged(notification.envelope.GetMessageAs<AFloatMessage>().GetValue());
}

std::string AEffectProperty::GetName() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  const SoundCore::LadspaControlPort* port = PortLocked();
  return port ? port->name : std::string();
}

float AEffectProperty::GetValue() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  // Returns the last value stored, which stays readable after the port is gone.
  return fDisplayValue;
}

void AEffectProperty::SetValue(float value) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  SetValueLocked(value);
}

void AEffectProperty::SetValueLocked(float value) {
  SoundCore::LadspaControlPort* port = PortLocked();
  // A preset or a tempo of 0 must not hand the plug-in a non-number.
  if (!port || !std::isfinite(value)) return;
  // For example, with a range of 0 to 10, a value of 12 stores 10, and fDisplayValue follows the
  // clamped value.
  port->value = std::clamp(value, port->lower, port->upper);
  fDisplayValue = port->value;
}

float AEffectProperty::GetMinimum() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  const SoundCore::LadspaControlPort* port = PortLocked();
  return port ? port->lower : kNoPortMinimum;
}

float AEffectProperty::GetMaximum() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  const SoundCore::LadspaControlPort* port = PortLocked();
  return port ? port->upper : kNoPortMaximum;
}

bool AEffectProperty::IsInteger() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  const SoundCore::LadspaControlPort* port = PortLocked();
  return port && port->isInteger;
}

bool AEffectProperty::IsToggle() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  const SoundCore::LadspaControlPort* port = PortLocked();
  return port && port->isToggle;
}

bool AEffectProperty::IsTempoSyncable() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  const SoundCore::LadspaControlPort* port = PortLocked();
  return port && port->tempoSyncable;
}

float AEffectProperty::TempoSyncPeriod(float bpm, int index) {
  // An index outside 0..8 gives a period of 0.
  if (index < 0 || index >= kSyncIndexCount) return 0.0f;
  return kMillisecondsPerMinute / bpm * kTempoSyncFactors[static_cast<std::size_t>(index)];
}

void AEffectProperty::OnTempoChanged(float bpm) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  const SoundCore::LadspaControlPort* port = PortLocked();
  if (!port || !port->tempoSyncable || !fSyncEnabled) return;
  // The tempo is kept even if the value below is rejected, so a later SetSyncIndex retunes with
  // it.
  fLastBpm = bpm;
  const float period = TempoSyncPeriod(bpm, fSyncIndex);
  // A rate port takes one cycle per note length.
  if (port->syncMode == SoundCore::LadspaControlPort::SyncMode::Hertz)
    SetValueLocked(kMillisecondsPerSecond / period);
  else
    SetValueLocked(period);
}

void AEffectProperty::SetSyncIndex(int index) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  // For example, 12 becomes 8 and -3 becomes 0. Index 0 turns sync off.
  fSyncIndex = std::clamp(index, 0, kSyncIndexCount - 1);
  fSyncEnabled = fSyncIndex != 0;
  // OnTempoChanged takes fMutex again, which the recursive mutex allows. Turning sync off writes
  // the last stored value back into the port.
  if (fSyncEnabled)
    OnTempoChanged(fLastBpm);
  else
    SetValueLocked(fDisplayValue);
}

int AEffectProperty::GetSyncIndex() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fSyncIndex;
}

bool AEffectProperty::IsSyncEnabled() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fSyncEnabled;
}

float AEffectProperty::GetLastBpm() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fLastBpm;
}

// ---- Sync ------------------------------------------------------------------------------------

ATempoSyncProperty::ATempoSyncProperty(std::shared_ptr<AEffectProperty> wrapped)
    : AEffectProperty(nullptr), fWrapped(std::move(wrapped)) {}

// The name is fixed; there is no port to take one from.
std::string ATempoSyncProperty::GetName() const { return kSyncName; }

float ATempoSyncProperty::GetValue() const {
  // Without a wrapped property the value reads as index 0.
  return fWrapped ? static_cast<float>(fWrapped->GetSyncIndex()) : 0.0f;
}

void ATempoSyncProperty::SetValue(float value) {
  if (!fWrapped || std::isnan(value)) return;
  int index = 0;
  // For example, 3.7 gives 3, 9.5 or +infinity gives 8, and -1 or -infinity gives 0.
  if (value >= static_cast<float>(kSyncIndexCount))
    index = kSyncIndexCount - 1;
  else if (value >= 0.0f)
    index = static_cast<int>(value);
  fWrapped->SetSyncIndex(index);
}

void ATempoSyncProperty::OnTempoChanged(float bpm) {
  // This property has no port of its own, so the tempo goes to the wrapped property.
  if (fWrapped) fWrapped->OnTempoChanged(bpm);
}

}  // namespace EffectsApi
