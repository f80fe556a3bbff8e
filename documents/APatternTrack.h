// One of a pattern's sixteen tracks: a loop of notes and controller moves with its own length,
// quantization, drum kit (or MIDI channel), mixer channel and pad mute and solo marks.
//
// Design note
// - Recording gives ANoteEvents; the track pairs each note-on with its note-off into one
//   AStoredNote (start and end), keeps the stored notes ordered by start and quantized, and
//   plays them step by step for the pattern: a kit track queues engine notes and control
//   events, an external track schedules MIDI on the channel of its index.
// - Threads. One thread edits (the firmware thread; tests act as it): every change of notes,
//   controller moves, the kit, the mixer and the mute marks. The audio thread only reads them,
//   in PlayNotes and PlayControlEvents, under the track lock. An edit prepares its change
//   outside the lock and holds the lock only for the container change or the pointer swap, so
//   a block never waits long. Flags and numbers that other threads read without the lock
//   (length, external, silenced, note count) are atomic. The editing thread may read its own
//   data without the lock, since nobody else writes it.
// - The audio thread never loads, shows, prints, allocates or takes or releases a kit
//   reference here: it plays the kit the track has loaded (a kit track without one is silent).
//   Kits load on the editing thread (GetKit), with a wait screen.
// - Quantizing: new notes are placed as they are added; a change of quantization or swing, and
//   a file read, re-place every note from its recorded times (Requantize) on the editing thread,
//   at the resolution of the track's own pattern.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "documents/AJamm.h"
#include "documents/ANoteEvent.h"
#include "documents/AQuantizeSetting.h"
#include "storage/AHardwareFile.h"

class ADrumkit;
class APattern;
class TiXmlElement;

class APatternTrack {
 public:
  static constexpr int kDefaultBarLength = 4;
  static constexpr int kDefaultQuantization = 4;  // 1/16
  static constexpr float kQuantizeStrength = 1.0f;
  // The notes a kit's note mask covers: the pads.
  static constexpr int kMaskedNotes = 96;
  static constexpr const char* kExternalKitName = "External";
  static constexpr const char* kLoadingSamplesText = "Loading samples...";
  // Message 2506 parameter ids.
  static constexpr int kLevelParameter = 1;
  static constexpr int kPanParameter = 9;
  static constexpr int kFilterFreqParameter = 17;
  static constexpr int kFilterParam2Parameter = 25;

  using NoteList = std::vector<AStoredNote>;
  using NoteIterator = NoteList::const_iterator;
  using ControlEventList = std::vector<APatternControlEvent>;
  using ControlEventIterator = ControlEventList::const_iterator;
  using PadSet = std::set<int>;

  // Index 0, no owner, no kit, 4 bars, 1/16, AJamm defaults.
  APatternTrack();
  // Releases the kit.
  ~APatternTrack();
  APatternTrack(const APatternTrack&) = delete;
  // Takes the other's kit (a reference of its own) and kit file, bar length, external and
  // silenced flags, quantization and swing (with the grid they make), mixer, notes, controller
  // moves and pad marks; keeps its own index, owner, waiting note-ons and lock.
  APatternTrack& operator=(const APatternTrack& other);

  // --- settings ---
  void SetIndex(int index) { index_ = index; }
  int GetIndex() const { return index_; }
  void SetOwner(APattern* owner) { owner_ = owner; }
  APattern* GetOwner() const { return owner_; }
  int GetBarLength() const { return barLength_.load(); }
  void SetBarLength(int bars) { barLength_ = bars; }
  int GetQuantization() const { return quantization_; }
  // Re-places every note for the new grid.
  void SetQuantization(int code);
  float GetSwing() const { return swing_; }
  // Re-places every note for the new swing.
  void SetSwing(float fraction);
  const AQuantizeSetting& GetQuantizeSetting() const { return quantizeSetting_; }
  bool IsQuantizeChanged() const { return quantizeChanged_; }
  bool IsExternal() const { return external_.load(); }
  void SetExternal(bool external) { external_ = external; }
  bool IsSilenced() const { return silenced_.load(); }
  void SetSilenced(bool silenced) { silenced_ = silenced; }
  // Bar length x beats per bar x ticks per beat of the owner's signature and resolution (4/4
  // at the clock's resolution without an owner); at least 1.
  int GetLoopTicks() const;
  // The owner's ticks per beat; 0 without an owner.
  int GetTicksPerBeat() const;
  // The owner's resolution, the clock's without an owner.
  int GetTicksPerQuarter() const;

  // --- mixer (notify broadcasts message 2506) ---
  void SetLevel(int level, bool notify);
  void SetPan(int pan, bool notify);
  void SetFilterFreq(int value, bool notify);
  void SetFilterParam2(int value, bool notify);
  void SetFreakSend(int send);
  void SetDelaySend(int send);
  void SetVerbSend(int send);
  void SetFilterMode(int mode);
  void SetMixer(const AJamm& mixer);
  int GetLevel() const { return mixer_.GetLevel(); }
  int GetPan() const { return mixer_.GetPan(); }
  int GetFreakSend() const { return mixer_.GetFreakSend(); }
  int GetDelaySend() const { return mixer_.GetDelaySend(); }
  int GetVerbSend() const { return mixer_.GetVerbSend(); }
  int GetFilterMode() const { return mixer_.GetFilterMode(); }
  int GetFilterFreq() const { return mixer_.FilterParam(0).value; }
  int GetFilterParam2() const { return mixer_.FilterParam(1).value; }
  const AJamm& GetMixer() const { return mixer_; }

  // --- kit ---
  // Drops the loaded kit and stores the file.
  void SetKitFile(const AHardwareFile& file);
  // Holds the kit (a reference of its own) and takes its file; null drops the kit and empties
  // the file's path.
  void SetKit(ADrumkit* kit);
  // The kit with a new reference for the caller (null when there is none): a kit that is not
  // loaded yet is loaded from the kit file under the "Loading samples..." wait screen, with only
  // the samples of the notes the track holds. Editing thread only.
  ADrumkit* GetKit();
  bool HasLoadedKit() const { return kit_ != nullptr; }
  AHardwareFile GetKitFile() const { return kitFile_; }
  // "External" for an external track, else the kit file's base name.
  std::string GetKitName() const;
  // The kit file from the loaded kit (the empty file when none is loaded).
  void RefreshKitFile();
  // A loaded kit, or a kit file that exists (asked of the disk).
  bool HasKit();
  // The same from what was last learnt of the disk; never asks it (any thread).
  bool HasKitCached() const { return kit_ != nullptr || kitFileExists_.load(); }

  // --- notes (the editing thread) ---
  // Quantizes the event when asked (changing it), marks it muted when its pad is muted, and
  // stores it: a note-on with a known duration at once, one with an unknown duration when its
  // note-off arrives. Numbers outside 0..127 are ignored.
  void AddNote(ANoteEvent& event, bool quantize);
  // Stores a note as a file holds it, the note-on (at its recorded tick) with the end its
  // note-off was written with, placed on the grid as Requantize places it, after the notes of
  // the same start. Marked muted when its pad is muted; numbers outside 0..127 are ignored.
  void AddStoredNote(const ANoteEvent& on, std::int32_t rawEnd);
  // Places on and off with one quantizer, erases what they overwrite and stores the note.
  void AddNoteWithNoteOff(ANoteEvent& on, ANoteEvent& off, bool quantize);
  // Removes every stored note equal to it (number, volume, start).
  void RemoveNote(const AStoredNote& note);
  // Every stored note of the number; -1 every note.
  void DeleteNotes(int number);
  void ClearNotes();
  // Notes and controller moves.
  void Clear();
  // Erases the notes of the number over [start, end) (wrapping around the loop), cutting a
  // note that began before; true when a note was cut short and kept. Prints "Truncated
  // duration = " and the new duration for a cut note.
  bool EraseNoteRange(int number, int startTick, int endTick);
  // Replaces the notes starting within from..to (both modulo the loop) by the list.
  void PasteNotes(int fromTick, int toTick, const NoteList& notes);
  // The stored notes starting within [from, from + min(loop, to - from)), modulo the loop.
  // Valid until the next edit.
  std::pair<NoteIterator, NoteIterator> FindNotesInRange(int fromTick, int toTick) const;
  NoteIterator NotesBegin() const { return notes_.begin(); }
  NoteIterator NotesEnd() const { return notes_.end(); }
  int GetNoteCount() const { return noteCount_.load(); }
  bool HasNotes() const { return noteCount_.load() > 0; }
  bool HasNotesForPad(int number) const;
  // Places every note again from its recorded times; the track's order follows. A note placed
  // by the quantizer keeps its place: placing twice changes nothing.
  void Requantize();

  // --- controller moves (the editing thread) ---
  // With wrap, the event's time is brought into the loop (changing it); the same controller's
  // moves within the half quarter note from it are replaced.
  void AddControlEvent(APatternControlEvent& event, bool wrap);
  // Every stored move of the controller at that time.
  void RemoveControlEvent(int controller, int when);
  void ClearControlEvents();
  void PasteControlEvents(int fromTick, int toTick, const ControlEventList& events);
  ControlEventIterator ControlEventsBegin() const { return controlEvents_.begin(); }
  ControlEventIterator ControlEventsEnd() const { return controlEvents_.end(); }
  bool HasControlEvents() const { return controlEventCount_.load() > 0; }
  // The pitch bend (controller 1) in force at the tick: the latest move after tick 0 and at or
  // before the tick; 0 when there is none.
  float GetControllerValueAt(int tick) const;

  // --- pad mute and solo marks (the editing thread) ---
  void TogglePadMute(int pad);
  void ClearPadMutes();
  void TogglePadSolo(int pad);
  void ClearPadSolos();
  void SetSoloedPads(const PadSet& pads);
  void SetMutedPads(const PadSet& pads);
  bool IsPadMuted(int pad) const { return mutedPads_.count(pad) != 0; }
  bool IsPadSoloed(int pad) const { return soloedPads_.count(pad) != 0; }
  PadSet GetMutedPads() const { return mutedPads_; }
  PadSet GetSoloedPads() const { return soloedPads_; }

  // --- the "Track" element of the pattern file (APatternFile.cpp) ---
  // Kit reference, bar length, quantization, external flag, mixer, notes (each with its
  // note-off) and controller moves.
  static void WriteXml(TiXmlElement* element, const APatternTrack& track);
  // Reads them into the track, every value brought into its range; a missing kit reference
  // leaves the kit as it was. The notes keep their recorded times until Requantize.
  static void ReadXml(const TiXmlElement* element, APatternTrack& track);

  // --- playing (audio thread) ---
  // The notes that start within [position, position + range) of the loop: engine notes queued
  // from scheduleTick on, or MIDI notes scheduled for an external track.
  void PlayNotes(int position, int range, int scheduleTick);
  void PlayControlEvents(int position, int range, int scheduleTick);

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;

  // The quantizer of new notes: places note-ons and keeps their places for the note-offs.
  void QuantizeNew(ANoteEvent& event);
  std::int32_t QuantizeTick(std::int32_t tick, int loopTicks) const;
  // The grid line after the one a placed tick lies on, swung as that line is; at most the loop's
  // end. The placed tick itself without a grid.
  std::int32_t NextGridLine(std::int32_t placed, int loopTicks) const;
  // Where a note placed at start ends, from its stored end.
  std::int32_t PlaceEnd(std::int32_t start, std::int32_t rawEnd, int loopTicks) const;
  // Inserts after the notes of the same start (the lock is taken here).
  void InsertStored(const AStoredNote& note);
  // Installs a new note list (under the lock) and lets the old one go after it.
  void ReplaceNotes(NoteList notes);
  void RemoveNoteLocked(const AStoredNote& note);
  void ReplaceControlEvents(ControlEventList events);
  // muted = the pad is not soloed and (some pad is soloed or the pad is muted), for every note.
  void RemarkAllNotes();
  void BroadcastParameter(int parameter, float value) const;
  void UpdateKitFileExists();
  bool EraseRangeLocked(int number, int startTick, int endTick, std::vector<int>& truncated);
  // No note-on waits any more.
  void ForgetPendingNotes();

  AJamm mixer_;
  APattern* owner_ = nullptr;
  ADrumkit* kit_ = nullptr;
  std::atomic<bool> silenced_{false};
  float swing_ = 0.0f;
  AHardwareFile kitFile_;
  int index_ = 0;
  std::atomic<int> barLength_{kDefaultBarLength};
  int quantization_ = kDefaultQuantization;
  NoteList notes_;
  ControlEventList controlEvents_;
  std::array<ANoteEvent, ANoteEvent::kNoteCount> pendingNotes_{};
  AQuantizeSetting quantizeSetting_{kDefaultQuantization, kQuantizeStrength, 0.0f};
  bool quantizeChanged_ = false;
  PadSet soloedPads_;
  PadSet mutedPads_;
  std::atomic<bool> external_{false};
  mutable std::recursive_mutex lock_;

  // Where the quantizer last placed a note-on of each number (-1 none).
  std::array<std::int32_t, ANoteEvent::kNoteCount> lastPlacedOn_;
  std::atomic<int> noteCount_{0};
  std::atomic<int> controlEventCount_{0};
  std::atomic<bool> kitFileExists_{false};
};
