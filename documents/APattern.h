// The pattern document: sixteen tracks of notes and controller moves, each with its kit (or MIDI
// channel) and mixer channel, and the settings the whole pattern shares (tempo, resolution,
// signature, swing, click, pre-roll, record mode, step division).
//
// Design note
// - It is the playable medium of the pattern mode: the transport calls Tick on the audio thread
//   for every engine tick, and on its step boundaries the pattern hands each track's notes and
//   controller moves to the engine, or to the MIDI output for the external tracks. A song holds
//   one pattern per entry.
// - Life: made empty, for a file (loaded later: EnsureLoaded), from a "Pattern" element, or as a
//   copy; edited by the pattern mode on the firmware thread; saved explicitly. dirty follows
//   every edit and is cleared by a successful load or save. While active (the pattern the mode
//   plays) tempo, resolution and signature changes reach the clock, the engine and the
//   listeners.
// - Threads. One thread edits (the firmware thread); the audio thread runs Tick and the
//   transport's beat calls, the timer thread asks the length at each beat. What those threads
//   read is atomic (resolution, signature, step, lengths, flags), the tracks guard their notes
//   with their own locks (see APatternTrack), and the length caches are filled on the editing
//   thread, so the audio thread never asks the disk whether a kit file exists.
// - File contents are outside input: the reader brings every value into its range and never
//   throws; a load that fails leaves the pattern as it was.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "documents/APatternTrack.h"
#include "documents/ATimeSignature.h"
#include "documents/ATransportMedia.h"
#include "storage/AHardwareFile.h"

class ADrumkit;
class APatternPropertyHandler;
class TiXmlElement;

class APattern : public ATransportMedia {
 public:
  static constexpr int kTrackCount = 16;
  static constexpr int kFirstExternalTrack = 8;
  static constexpr float kDefaultTempo = 120.0f;
  static constexpr float kMaxTempo = 240.0f;
  static constexpr int kDefaultTicksPerQuarter = 96;
  static constexpr int kDefaultClickVolume = 60;
  static constexpr int kDefaultPreRollBars = 1;
  static constexpr int kRecordReplace = 0;
  static constexpr int kRecordOverdub = 1;
  static constexpr int kDefaultStepDivision = 1;
  static constexpr int kDefaultStepTicks = 96;
  static constexpr int kNotComputed = -1;
  static constexpr const char* kInvalidTrackText = "APattern. Invalid track index.";
  static constexpr const char* kFileExtension = "qdpt";
  static constexpr const char* kKitsFolder = "drumkits";

  using TrackArray = std::array<APatternTrack, kTrackCount>;
  using PropertyList = std::vector<APatternPropertyHandler*>;
  using PropertyIterator = PropertyList::const_iterator;
  using NoteEventPtr = std::shared_ptr<ANoteEvent>;

  APattern();
  // Not read yet (EnsureLoaded reads it).
  explicit APattern(const AHardwareFile& file);
  // Read from a "Pattern" element: loaded and clean; the file stays empty.
  APattern(const TiXmlElement* element, bool active);
  // CopyFrom: writable, dirty, no mute or solo.
  APattern(const APattern& other);
  APattern& operator=(const APattern& other);
  ~APattern() override;

  void InitDefaults();
  void InitTracks();
  // Copies settings, tracks, flags and caches; the copy is writable and dirty, with every mute
  // and solo cleared and no note-on waiting.
  void CopyFrom(const APattern& other);

  // --- the transport's medium ---
  using ATransportMedia::Tick;
  // On a step boundary (always with noQuantize) the tracks play [position, position + range),
  // range being the step, cut at the next quarter note; elsewhere range becomes 0.
  void Tick(int position, int& range, int scheduleTick, bool noQuantize) override;
  // Every engine note, then all notes off on the MIDI output.
  void AllNotesOff() override;
  // The longest bar length of the tracks with notes or a kit, never shorter than track 0's.
  int GetLengthBars(bool useCache) override;
  int GetLengthTicks(bool useCache) override;
  int GetSegmentLengthTicks(bool useCache) override { return GetLengthTicks(useCache); }
  int GetTicksPerBeat(bool useCache) override;
  // The clock's position.
  int GetPositionTicks() override;
  void Rewind() override {}
  int GetPreRollBars() override { return preRollBars_.load(); }
  bool ShouldStopAtEnd() override { return stopAtEnd_.load(); }
  void SetEndReached(bool reached) override { endReached_ = reached; }
  int GetStepTicks() override { return stepTicks_.load(); }
  // clickVolume / 127.
  double GetClickVolume() override;

  // --- file and state ---
  bool IsLoaded() const { return loaded_; }
  const AHardwareFile& GetFile() const { return file_; }
  // The extension becomes qdpt.
  void SetFile(const AHardwareFile& file, bool markDirty);
  bool IsWritable() const { return writable_; }
  // Marks the pattern dirty.
  void SetWritable(bool writable);
  bool IsDirty() const { return dirty_; }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  // False in the plug-in, else dirty.
  bool NeedsSave() const;
  bool IsActive() const { return active_.load(); }
  void SetActive(bool active) { active_ = active; }
  // Set by the export mode: play once and stop at the end.
  void SetStopAtEnd(bool stop) { stopAtEnd_ = stop; }

  // --- pattern-wide settings (each setter marks the pattern dirty unless said otherwise) ---
  // At most 240; a tempo that is not a positive number is ignored. Active and publish:
  // PublishTempo.
  void SetTempo(float bpm, bool publish);
  // Step length, the clock's resolution and message 2007 with the tempo. Not dirty.
  void PublishTempo();
  float GetTempo() const { return tempo_.load(); }
  // At least 1; active: the clock's resolution follows. Not dirty.
  void SetTicksPerQuarter(int ticksPerQuarter);
  int GetTicksPerQuarter() const { return ppq_.load(); }
  // Index 0..9; active and notify: PublishTimeSignature.
  void SetSignature(int track, int value, bool notify);
  int GetSignature(int track) const;
  ATimeSignature GetTimeSignature() const { return ATimeSignature(signature_.load()); }
  // The clock's resolution, then messages 2005 and 2006. Not dirty.
  void PublishTimeSignature();
  // notify: message 2003. Every track swings by value / 100.
  void SetSwingValue(int value, bool notify);
  void SetSwingProperty(int, int value, bool notify) { SetSwingValue(value, notify); }
  int GetSwing(int track = 0) const;
  float GetSwingFraction() const;
  // notify: message 2008.
  void SetClickVolumeValue(int value, bool notify);
  void SetClickVolumeProperty(int, int value, bool notify) { SetClickVolumeValue(value, notify); }
  int GetClickVolumeValue(int track) const;
  // The medium's click mode (message 2303).
  void SetClickModeProperty(int track, int value, bool notify);
  using ATransportMedia::GetClickMode;
  int GetClickMode(int track) const;
  void SetRecordMode(int track, int value, bool notify);
  int GetRecordMode(int track) const;
  void SetPreRollBars(int track, int value, bool notify);
  int GetPreRollValue(int track) const;
  // notify: message 2004.
  void SetStepDivision(int track, int value, bool notify);
  int GetStepDivision(int track) const;
  // The playback step from the finest-but-one rule over the tracks' quantization; while a
  // transport plays the new step waits for the next quarter note.
  void UpdateStepTicks();
  int GetPendingStepTicks() const { return pendingStepTicks_.load(); }
  bool IsStepChangePending() const { return stepChangePending_.load(); }

  // --- tracks (every index is checked: AImplementationException "APattern. Invalid track
  // index.") ---
  static void CheckTrackIndex(int track);
  TrackArray::iterator TracksBegin() { return tracks_.begin(); }
  TrackArray::iterator TracksEnd() { return tracks_.end(); }
  APatternTrack& GetTrack(int track);
  const APatternTrack& GetTrack(int track) const;
  // No range check (the property keeps 1..200).
  void SetTrackBarLength(int track, int bars, bool notify);
  int GetTrackBarLength(int track) const;
  int GetTrackLengthTicks(int track) const;
  // notify: message 2002.
  void SetTrackQuantization(int track, int code, bool notify);
  int GetTrackQuantization(int track) const;
  // Not dirty.
  void SetTrackExternal(int track, bool external);
  bool IsTrackExternal(int track) const;
  void SetTrackKitFile(int track, const AHardwareFile& file);
  void SetTrackKit(int track, ADrumkit* kit);
  // The kit with a reference for the caller, loaded first when needed; null when there is none.
  ADrumkit* GetTrackKit(int track);
  AHardwareFile GetTrackKitFile(int track) const;
  std::string GetTrackKitName(int track) const;
  void RefreshTrackKitFile(int track);
  // The kit file's top folder is exactly "drumkits".
  bool IsTrackKitFromKitsFolder(int track) const;
  // Loads the kit of every track that holds notes (messages 2513 and 2514 around it). Not dirty.
  void PreloadKits();

  // --- mixer (notify: message 2506 for level, pan and the filter parameters) ---
  void SetTrackLevel(int track, int value, bool notify);
  void SetTrackPan(int track, int value, bool notify);
  void SetTrackFreakSend(int track, int value, bool notify);
  void SetTrackDelaySend(int track, int value, bool notify);
  void SetTrackVerbSend(int track, int value, bool notify);
  void SetTrackFilterFreq(int track, int value, bool notify);
  void SetTrackFilterParam2(int track, int value, bool notify);
  // Brought into 0..7; the "Param2" property is shown under the second parameter's label,
  // which is returned.
  std::string SetTrackFilterMode(int track, int mode, bool notify);
  // The name the "Param2" property is shown under.
  static std::string FilterParamLabel();
  int GetTrackLevel(int track) const;
  int GetTrackPan(int track) const;
  int GetTrackFreakSend(int track) const;
  int GetTrackDelaySend(int track) const;
  int GetTrackVerbSend(int track) const;
  int GetTrackFilterMode(int track) const;
  int GetTrackFilterFreq(int track) const;
  int GetTrackFilterParam2(int track) const;
  const AJamm& GetTrackMixer(int track) const;

  // --- content ---
  bool TrackHasNotes(int track) const;
  bool HasAnyNotes() const;
  bool TrackHasNotesForPad(int track, int note) const;
  void ClearTrack(int track);
  void ClearTrackNotes(int track);
  void ClearTrackControlEvents(int track);
  // -1: every note.
  void DeleteTrackPadNotes(int track, int note);
  void CopyTrackFrom(int track, const APatternTrack& other);
  void PasteTrackNotes(int track, int fromTick, int toTick, const APatternTrack::NoteList& notes);
  void PasteTrackControlEvents(int track, int fromTick, int toTick, const APatternTrack::ControlEventList& events);
  // Copies every stored note (or move) of the track into the caller's container. Not dirty.
  template <typename Inserter>
  void CollectTrackNotes(int track, Inserter inserter) const {
    const APatternTrack& t = GetTrack(track);
    for (auto n = t.NotesBegin(); n != t.NotesEnd(); ++n) *inserter++ = *n;
  }
  template <typename Inserter>
  void CollectTrackControlEvents(int track, Inserter inserter) const {
    const APatternTrack& t = GetTrack(track);
    for (auto e = t.ControlEventsBegin(); e != t.ControlEventsEnd(); ++e) *inserter++ = *e;
  }
  float GetTrackControllerValueAt(int track, int tick) const;
  // Erases the note's range on the track (recording over held notes); dirty when something
  // changed.
  bool RecordTrackNote(int track, int note, int startTick, int endTick);

  // --- recording ---
  // A recorded note-on waits; its note-off stores the note (count-in notes start at 0, a note
  // running past the loop end ends on its last tick). Dirty.
  void ApplyRecordNoteCommand(int track, const NoteEventPtr& note);
  // Takes a recorded note-on back out: dropped while it waits for its note-off, else the stored
  // note it became (same number and record tick) is removed. A note-off does nothing: its note
  // leaves with its note-on. Dirty.
  void WithdrawRecordNote(int track, const NoteEventPtr& note);
  // A quantized copy. Not dirty.
  void AddTrackNote(int track, const ANoteEvent& note);
  void AddTrackControlEvent(int track, const APatternControlEvent& event);
  void AddTrackControlEventRecord(int track, int controller, float value, int when);
  // Removes the moves of the event's controller at its time.
  void RemoveTrackControlEvent(int track, const APatternControlEvent& event);
  std::size_t GetHeldRecordNoteCount() const { return heldRecordNotes_.size(); }

  // --- mute and solo (not dirty) ---
  void SetTrackMute(int track, bool muted);
  bool IsTrackMuted(int track) const;
  void SetTrackSolo(int track, bool soloed);
  bool IsTrackSoloed(int track) const;
  void SetAllTracksMuted(bool muted);
  void SetAllTracksSoloed(bool soloed);
  void TogglePadMute(int track, int pad);
  void TogglePadSolo(int track, int pad);
  void SetPadSolo(int track, int pad, bool soloed);
  bool IsPadMuted(int track, int pad) const;
  bool IsPadSoloed(int track, int pad) const;
  void ClearPadMutes();
  void ClearPadSolos();
  void SaveMixStateForExport();
  void RestoreMixStateAfterExport();

  // --- frames and ticks ---
  // The length in sample frames at the pattern's tempo and resolution (the engine's rate, or
  // its last valid one without a driver).
  float GetLengthFrames(bool useCache);
  // Frames within the pattern (modulo its length) as ticks; 0 when the length is empty.
  float FramesToTicks(float frames);
  int TicksToFrames(float ticks);

  // --- the property lists, made once for the run ---
  static PropertyIterator PatternPropertiesBegin();
  static PropertyIterator PatternPropertiesEnd();
  static PropertyIterator MixerPropertiesBegin();
  static PropertyIterator MixerPropertiesEnd();
  // The first property whose shown name is exactly the name; the end of the list when none.
  static PropertyIterator FindPatternProperty(const std::string& name);
  static PropertyIterator FindMixerProperty(const std::string& name);

  // --- the pattern file (APatternFile.cpp) ---
  static const char* RootElementName() { return "Pattern"; }
  // Reads the file: on success the tracks hold what it holds, the pattern is loaded and clean
  // and takes the file. A file that cannot be read or is not a pattern leaves the pattern as it
  // was and gives the reason.
  bool LoadFromFile(const AHardwareFile& file, std::string* reason = nullptr);
  // True when loaded, else LoadFromFile of its file.
  bool EnsureLoaded();
  // Writes the pattern to its file (not for a pattern that is not writable, nor for one made for
  // a file it could not read); then writable = writableAfter and clean. A failed save leaves the previous
  // file whole and the pattern writable and dirty, with the reason.
  bool Save(bool writableAfter, std::string* reason = nullptr);
  // The pattern element with a "KitList" of its tracks' kits (the mode state).
  void WriteXmlWithKits(TiXmlElement* element);
  static void WriteXml(TiXmlElement* element, const APattern& pattern);
  static void ReadXml(const TiXmlElement* element, APattern& pattern);
  static bool ReadXmlNoThrow(APattern& pattern, const TiXmlElement* element);
  static void WritePatternProperties(TiXmlElement* element, const APattern& pattern);
  static void ReadPatternProperties(const TiXmlElement* element, APattern& pattern);
  // Writes the pattern to the file (atomically); false with the reason.
  static bool WriteFile(const APattern* pattern, const AHardwareFile& file, std::string* reason = nullptr);
  // Reads the file into the pattern and takes it as the pattern's file (dirty); false with
  // the reason, the pattern unchanged, when it cannot be read or is not a pattern.
  static bool ReadFile(APattern* pattern, const AHardwareFile& file, std::string* reason = nullptr);
  static void WriteXmlAndKits(APattern* pattern, TiXmlElement* element);
  // Gives each track listed in the element's "KitList" its kit, and no kit to the others;
  // false without a "KitList".
  static bool ReadKitList(APattern* pattern, const TiXmlElement* element);
  // Deletes the pattern's file (nothing outside its pack).
  static void DeleteFile(const APattern& pattern);

 private:
  static void BroadcastInt(int messageId, int value);
  // Marks the caches not computed (bars, ticks and frames as asked) and fills them again.
  void InvalidateLengths(bool bars, bool ticks, bool frames);
  void FillLengthCaches();
  int ComputeLengthBars(bool askDisk);
  bool AnyTrackSoloed() const;
  void RequantizeTracks();
  void ApplyReadSettings(const TiXmlElement* element, const AHardwareFile& file);

  bool dirty_ = false;
  bool writable_ = true;
  bool loaded_ = false;
  // Made for a file that has not been read (yet, or because it is damaged): it holds nothing of
  // that file, so it is never written as if it were what the file holds.
  bool unread_ = false;
  AHardwareFile file_;
  std::atomic<float> tempo_{kDefaultTempo};
  std::atomic<int> lengthTicksCache_{kNotComputed};
  std::atomic<float> lengthFramesCache_{-1.0f};
  std::atomic<int> lengthBarsCache_{kNotComputed};
  std::atomic<bool> active_{false};
  std::atomic<int> clickVolume_{kDefaultClickVolume};
  std::atomic<int> preRollBars_{kDefaultPreRollBars};
  int swing_ = 0;
  std::atomic<int> signature_{ATimeSignature::kDefaultIndex};
  std::atomic<int> ppq_{kDefaultTicksPerQuarter};
  int recordMode_ = kRecordOverdub;
  int stepDivision_ = kDefaultStepDivision;
  TrackArray tracks_;
  std::array<bool, kTrackCount> trackMuted_{};
  std::array<bool, kTrackCount> trackSoloed_{};
  std::array<bool, kTrackCount> savedTrackMuted_{};
  std::array<bool, kTrackCount> savedTrackSoloed_{};
  std::array<APatternTrack::PadSet, kTrackCount> savedMutedPads_;
  std::array<APatternTrack::PadSet, kTrackCount> savedSoloedPads_;
  std::atomic<int> stepTicks_{kDefaultStepTicks};
  std::atomic<int> pendingStepTicks_{0};
  std::atomic<bool> stepChangePending_{false};
  std::map<int, NoteEventPtr> heldRecordNotes_;
  std::atomic<bool> stopAtEnd_{false};
};

// Controller 2 (modulation) is MIDI controller 1; every other controller 0.
int MidiControllerNumberFor(int controller);
