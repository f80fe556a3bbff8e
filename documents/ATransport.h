// The transport: plays, stops, records, seeks and locates one medium in step with the engine.
//
// Design note
// - The song and pattern modes each own one transport and drive it from their event handlers
//   (firmware thread); the active one is registered with SetActiveTransport, and the engine's
//   tick loop calls it on the audio thread (OnEngineTick for every tick, OnEngineBeat for the
//   beats and reported subdivisions) through the calls EngineCalls gives, which the firmware
//   installs with SoundCore::SetTransportCalls. The transport turns those calls into ticks of
//   the medium, keeps the bar and beat clock in step, loops or stops at the end of the medium,
//   drives the transport lights and the engine's metronome, and posts firmware event 77 when a
//   medium that does not loop has ended.
// - Threads and locks. The audio thread never waits: OnEngineBeat and AdvanceMedia try the
//   transport lock and skip the call while SetMedia swaps the medium; the end-of-medium
//   handling on the timer thread (message 2300) skips a beat the same way, under a lock of its
//   own so that it never makes the audio thread skip one. SetMedia stops the engine and
//   waits for it before it takes the lock, and holds it only for the swap, so a replaced
//   medium is no longer used once SetMedia returns. Flags, positions and the medium pointer
//   are atomic words. Play, Stop, the seeks and the flag reads take no lock; Stop also runs on
//   the timer thread at the end of a medium.
// - A transport deleted while it is the active one is made inactive first, with the engine
//   lock held, so that no tick is still inside it when it goes.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

#include "core/ANotificationCenter.h"
#include "documents/AMetronome.h"
#include "documents/ATransportMedia.h"
#include "engine/audio/AEngineTransport.h"

class ABeatClock;

class ATransport : public AListener {
 public:
  // Lights flash this long on the transport keys.
  static constexpr int kKeyFlashMs = 250;

  // No medium, stopped, disarmed; the clock is ABeatClock::Instance (which must exist).
  // Listens to 2300, 2008 and 2303.
  ATransport();
  ~ATransport() override;
  ATransport(const ATransport&) = delete;
  ATransport& operator=(const ATransport&) = delete;

  // The tick and beat calls the engine makes into the active transport.
  static SoundCore::ATransportCalls EngineCalls();

  // The two system settings the transport follows ("Slave To MIDI Clock", "Beat Indicator").
  // The settings live above the documents, so the firmware installs readers for them; until
  // then the transport follows no MIDI clock and flashes no beat light. Read on the audio and
  // timer threads: the readers must not block.
  using FollowsMidiClockReader = bool (*)();
  using BeatIndicatorReader = int (*)();
  static void SetSettingsReaders(FollowsMidiClockReader followsMidiClock, BeatIndicatorReader beatIndicator);
  // The "Slave To MIDI Clock" setting as the installed reader gives it (off without one).
  static bool FollowsMidiClockSetting();

  // Replaces the medium (null for none); a playing transport stops and plays the new one from
  // its start. True.
  bool SetMedia(ATransportMedia* media);
  ATransportMedia* GetMedia() const { return media_.load(); }
  // Holds the medium still while its owner changes it (firmware thread): the engine's and the
  // timer's calls into the medium skip while the hold lasts, as they do while SetMedia swaps (which
  // may be called inside the hold). Never taken on the audio thread.
  using MediaHold = std::pair<std::unique_lock<std::recursive_mutex>, std::unique_lock<std::recursive_mutex>>;
  MediaHold HoldMedia() {
    std::unique_lock<std::recursive_mutex> media(lock_);
    return MediaHold(std::move(media), std::unique_lock<std::recursive_mutex>(endCheckLock_));
  }

  void Play(bool allowSignatureChange);
  void Stop(bool waitForEngine);
  void SeekToBeginning();
  void ResetToStart();
  void Locate(int tick);
  void SeekBack();
  // The tick located to.
  int SeekForward();
  void SetRecordArmed(bool armed);
  void ToggleRecordArmed();
  bool IsRecordArmed() const { return recordArmed_.load(); }
  bool IsPlaying() const { return playing_.load(); }
  void SetHold(bool hold) { hold_ = hold; }
  bool IsHolding() const { return hold_.load(); }
  // 0 is ignored; else passed to the medium (the transport's own factor stays 1.0).
  void SetTempoFactor(float factor);
  // The clock's tick position when stopped; while playing, after the count-in, the medium's tick
  // of the next frame the engine plays (the one a note played now sounds on).
  int GetTickPosition() const;
  // Where a recorded note falls: the engine's tick plus the count-in offset while it is
  // negative.
  int GetRecordTick() const;
  int GetScheduleTick() const { return scheduleTick_.load(); }
  int GetCountInOffset() const { return countInOffset_.load(); }
  void UpdateLights();
  void ApplyClickMode(int mode);
  void RefreshMetronome();
  AMetronome& GetMetronome() { return metronome_; }

  // Engine callbacks (audio thread).
  void OnEngineTick(int engineTick);
  void AdvanceMedia(int tickInBeat);
  void OnEngineBeat(int beatCode);

  // 2303 click mode, 2008 click volume 0..127, 2300 beat (lights and the end of the medium).
  // AImplementationException when the envelope holds no AIntMessage.
  void HandleMessage(const ANotification& notification) override;

 private:
  void HandleBeat();
  void StartCountIn(ATransportMedia& media);

  std::atomic<ATransportMedia*> media_{nullptr};
  std::recursive_mutex lock_;
  // The timer thread's guard of the medium at a beat. Not lock_: the audio thread skips its tick
  // while lock_ is held elsewhere, and a skipped tick is a note lost (an offline export renders
  // so fast that the beat notices met its ticks often).
  // Recursive: a medium's owner holding the medium (HoldMedia) may swap it.
  std::recursive_mutex endCheckLock_;
  ABeatClock* clock_;
  AMetronome metronome_;
  std::atomic<bool> playing_{false};
  std::atomic<bool> recordArmed_{false};
  std::atomic<float> tempoFactor_{1.0f};
  std::atomic<bool> hold_{false};
  std::atomic<int> scheduleTick_{0};
  std::atomic<int> countInOffset_{0};
};

// The engine clock's position and count-in, through the facade.
void LocateEngineClock(int tick);
void SetEngineClockCountIn(int bars);
