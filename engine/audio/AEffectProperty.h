// One effect parameter as the firmware sees it: a shown control port of a slot's effect, with its
// range and, for ports that can follow the tempo, the note length that sets its value.
//
// Design note. The effects mode and the effect presets never touch plug-ins or ports; they hold
// properties, handed out by the effect manager (AEffectManager.h) through shared pointers. The
// value the firmware sees is the port value itself: SetValue clamps to the port's range and
// stores into the port, which the plug-in reads on the audio thread (one 32-bit store). A port
// lives as long as its plug-in instance; when the instance leaves its slot (a new effect chosen
// for slot 2, the effects torn down), the property is detached first, or notices the slot's
// serial has changed, and from then on behaves as a property without a port, so a holder that
// kept it reaches no freed port.
//
// Tempo sync: a property whose port is tempo-syncable registers for the tempo message (2007)
// and, while a note length is chosen (sync index 1..8), sets its value from each tempo: a period
// in milliseconds, or a rate in Hz for a port that takes one. ATempoSyncProperty is the
// companion "Sync" parameter that chooses the note length.
//
// Threads: the firmware thread edits, the tempo message arrives on the thread that broadcasts it;
// each property guards its own fields with a mutex.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/ANotificationCenter.h"
#include "engine/audio/LadspaFX.h"

namespace EffectsApi {

class AEffectProperty : public AListener {
 public:
  static constexpr int kSyncIndexCount = 9;
  // Fractions of one beat by sync index; index 0 means no sync.
  static constexpr std::array<float, kSyncIndexCount> kTempoSyncFactors = {
      0.0f, 1.0f, 0.5f, 0.3333f, 0.25f, 0.1666f, 0.125f, 0.0833f, 0.0625f};
  static constexpr float kDefaultBpm = 120.0f;
  static constexpr int kNoSlot = -1;

  // A property for a port (null: a property without port). With a slot, the property stops
  // reaching the port once the slot's left instance changes (SoundCore::Effects::SlotSerial).
  explicit AEffectProperty(SoundCore::LadspaControlPort* port, int slot = kNoSlot);
  ~AEffectProperty() override;
  AEffectProperty(const AEffectProperty&) = delete;
  AEffectProperty& operator=(const AEffectProperty&) = delete;

  // Message 2007 (tempo, an AFloatMessage): OnTempoChanged with its tempo.
  void HandleMessage(const ANotification& notification) override;
  virtual std::string GetName() const;
  virtual float GetValue() const;
  // Clamps to the port's range and stores into the port; a value that is not a finite number
  // is ignored (the value stays). Nothing without a port.
  virtual void SetValue(float value);
  virtual float GetMinimum() const;
  virtual float GetMaximum() const;
  virtual bool IsInteger() const;
  virtual bool IsToggle() const;
  virtual bool IsTempoSyncable() const;
  // While sync is on: the value follows the tempo (see the design note).
  virtual void OnTempoChanged(float bpm);

  // 0 turns sync off (the value stays where it is); 1..8 turns it on and retunes at once with
  // the tempo of the last retuning (120 when there was none).
  void SetSyncIndex(int index);
  int GetSyncIndex() const;
  bool IsSyncEnabled() const;
  float GetLastBpm() const;

  // The period in milliseconds of the note length `index` at `bpm`.
  static float TempoSyncPeriod(float bpm, int index);

  // The port's instance goes: the property stops listening and keeps no port.
  void Detach();

 private:
  // The port while it is still there (null without one, or once detached or replaced).
  SoundCore::LadspaControlPort* PortLocked() const;
  void SetValueLocked(float value);

  mutable std::recursive_mutex fMutex;
  mutable SoundCore::LadspaControlPort* fPort;
  const int fSlot;
  const std::uint64_t fSlotSerial;
  bool fSyncEnabled = false;
  int fSyncIndex = 0;
  float fLastBpm = kDefaultBpm;
  float fDisplayValue = 0.0f;
};

// The "Sync" parameter that chooses the note length of a tempo-syncable property.
class ATempoSyncProperty : public AEffectProperty {
 public:
  static constexpr float kMaximumIndex = 8.0f;

  explicit ATempoSyncProperty(std::shared_ptr<AEffectProperty> wrapped);

  std::string GetName() const override;
  // The wrapped property's sync index.
  float GetValue() const override;
  // Below 0 gives 0, 9 or more gives 8, otherwise truncated; a non-number is ignored.
  void SetValue(float value) override;
  float GetMinimum() const override { return 0.0f; }
  float GetMaximum() const override { return kMaximumIndex; }
  bool IsInteger() const override { return true; }
  bool IsToggle() const override { return false; }
  bool IsTempoSyncable() const override { return false; }
  void OnTempoChanged(float bpm) override;

  const std::shared_ptr<AEffectProperty>& GetWrapped() const { return fWrapped; }

 private:
  const std::shared_ptr<AEffectProperty> fWrapped;
};

}  // namespace EffectsApi
