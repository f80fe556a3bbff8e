// The song document: an ordered list of pattern entries, each played RepeatCount times, and the
// effect preset file chosen for each effect bus.
//
// Design note
// - It is the playable medium of the song mode: the transport calls Tick on the audio thread
//   and the song plays its entries one after the other, then stops and goes back to the first
//   entry (it does not loop). The last entry is always the trailing empty one, where a new
//   entry is inserted at the end; reaching it ends the song.
// - The song file ("qdsn", root "SongData") names each entry's pattern file; the patterns are
//   read afterwards (LoadPatterns), on the firmware thread. An entry whose pattern cannot be
//   read is dropped; the song then refuses to overwrite its own file (it would lose those
//   entries) until it is saved under another name, and the caller gets the unreadable files.
// - Threads. Editing runs on the firmware thread; Tick and the transport's beat calls on the
//   audio thread, under the transport's lock. When an entry changes while playing, its tempo,
//   resolution and signature go straight to the engine and the clock (before the entry's first
//   tick) and the messages 2007, 2005 and 2006 wait for PublishPendingEntry on the firmware
//   thread: listeners never run on the audio thread.
// - Beside the preset file of each bus (PresetMap, stored in the file) the song keeps the effect
//   presets loaded for its buses, by value: copied with the song, never stored in its file.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "documents/AEffectPreset.h"
#include "documents/APattern.h"
#include "documents/ATransportMedia.h"
#include "storage/AHardwareFile.h"

class TiXmlElement;

class ASong : public ATransportMedia {
 public:
  static constexpr const char* kFileExtension = "qdsn";
  static constexpr int kVersion = 1;

  class APatternEntry {
   public:
    APatternEntry() = default;
    APatternEntry(const APatternEntry& other);
    APatternEntry& operator=(const APatternEntry& other);
    virtual ~APatternEntry() = default;

    // A path: an empty reference read back from a file may name another pack.
    bool HasPatternFile() const { return !patternFile.GetPath().empty(); }
    // Not loaded any more.
    void SetPatternFile(const AHardwareFile& file);
    // A copy of the pattern, its file, loaded.
    void SetPattern(const APattern& source);
    // Reads the pattern (inactive) and loads its kits; true when it is loaded.
    bool LoadPattern(std::string* reason = nullptr);

    APattern pattern;
    int RepeatCount = 1;
    bool loaded = false;
    AHardwareFile patternFile;
    int passCounter = 1;
  };

  using EntryList = std::list<APatternEntry>;

  explicit ASong(const AHardwareFile& file = AHardwareFile());
  // From a saved "SongData" element (the mode state).
  explicit ASong(const TiXmlElement* element);
  // Entries, file, flags and maps; then the source's current entry is made current.
  ASong(const ASong& other);
  ASong& operator=(const ASong&) = delete;
  ~ASong() override = default;

  // --- the transport's medium ---
  using ATransportMedia::Tick;
  void Tick(int position, int& range, int scheduleTick, bool noQuantize) override;
  void AllNotesOff() override;
  // Sums over the loaded entries, each x RepeatCount.
  int GetLengthBars(bool useCache) override;
  int GetLengthTicks(bool useCache) override;
  float GetLengthFrames(bool useCache);
  // The current entry's pattern; 0 when it is not loaded.
  int GetSegmentLengthTicks(bool useCache) override;
  int GetTicksPerBeat(bool useCache) override;
  // The ticks of the entries and passes before the current one, plus the clock's position.
  int GetPositionTicks() override;
  // The current entry from its first pass.
  void Rewind() override { RestartCurrentEntry(); }
  void RestartCurrentEntry();
  // Songs have no count-in.
  int GetPreRollBars() override { return 0; }
  // Export only: stop at the end once it was reached.
  bool ShouldStopAtEnd() override;
  void SetEndReached(bool reached) override { SetSegmentEndReached(reached); }
  void SetSegmentEndReached(bool reached);
  int GetStepTicks() override;
  double GetClickVolume() override { return 0.0; }
  void SetStopAtEnd(bool stop) { stopAtEnd_ = stop; }

  // --- entries ---
  // Reads every entry's pattern not loaded yet; entries that cannot be read are dropped (their
  // files go to unreadable) and the song will not overwrite its file until saved elsewhere.
  void LoadPatterns(std::vector<AHardwareFile>* unreadable = nullptr);
  void EnsureTrailingEmptyEntry();
  EntryList& GetEntries() { return entries_; }
  const EntryList& GetEntries() const { return entries_; }
  APatternEntry* GetCurrentEntry();
  bool CurrentEntryHasPatternFile();
  int GetCurrentEntryIndex() const;
  // n entries from the current one; null past either end.
  APatternEntry* GetEntryAtOffset(int n);
  APatternEntry* GetEntryAtIndex(int i);
  void StepCurrentEntry(int n);
  void GoToFirstEntry();
  void GoToLastEntry();
  // The entry after n entries that name a pattern file.
  void SetCurrentEntryIndex(int n);
  void InsertEntry(int offset, const APatternEntry& entry);
  // Never the trailing entry: false and nothing changes.
  bool RemoveEntry(int offset);
  // Publishes the current entry's tempo (unless fromPlayback and following the MIDI clock),
  // resolution and signature, and puts the clock back to bar 1. fromPlayback is the audio
  // thread's form: values to the engine and clock at once, the messages later (see above).
  void ActivateCurrentEntry(bool fromPlayback);
  // The messages an entry change on the audio thread left for the firmware thread: 2007 (unless
  // following the MIDI clock), 2005 and 2006, in that order. Nothing when none waits.
  void PublishPendingEntry();
  bool IsEntryPublishPending() const { return publishPending_.load(); }

  // --- presets ---
  AHardwareFile GetPresetFileForBus(const std::string& bus) const;
  void SetPresetFileForBus(const std::string& bus, const AHardwareFile& file);
  const std::map<std::string, AHardwareFile>& GetPresetMap() const { return presetMap_; }
  // The preset loaded for a bus: a copy of it replaces the bus's earlier one.
  void SetLoadedPreset(const std::string& bus, const AEffectPreset& preset);
  // The bus's loaded preset, or null.
  AEffectPreset* GetLoadedPreset(const std::string& bus);
  const std::map<std::string, AEffectPreset>& GetLoadedPresets() const { return loadedPresets_; }
  void RemoveLoadedPreset(const std::string& bus) { loadedPresets_.erase(bus); }

  // --- flags and file ---
  void SetDirty() { dirty_ = true; }
  bool IsDirty() const { return dirty_; }
  bool NeedsSave() const;
  // False also while entries were dropped and the song still names the file they came from.
  bool IsWritable() const { return writable_ && !entriesDropped_; }
  void SetWritable(bool writable);
  const AHardwareFile& GetFile() const { return file_; }
  // The extension becomes qdsn; another file than the song's own is safe to write again.
  void SetFile(const AHardwareFile& file);
  static const char* RootElementName() { return "SongData"; }

  // --- the song file ---
  // Reads the song's file; false with the reason (the song unchanged) when it cannot be read,
  // does not parse or is not a song.
  bool Load(std::string* reason = nullptr);
  // Reads a "SongData" element; false (the song unchanged) for no element or a missing
  // "PatternArray" or "PresetMap".
  bool ReadXml(const TiXmlElement* element);
  bool WriteXml(TiXmlElement* element) const;
  // Writes the song (not one that is not writable, unless forced; never over the file of
  // dropped entries); clean after success. A failed save leaves the previous file whole.
  bool Save(bool force, std::string* reason = nullptr);

 private:
  void MakeCurrent(EntryList::iterator entry);

  EntryList entries_;
  AHardwareFile file_;
  bool dirty_ = false;
  bool writable_ = true;
  std::map<std::string, AHardwareFile> presetMap_;
  std::map<std::string, AEffectPreset> loadedPresets_;
  EntryList::iterator current_;
  std::atomic<bool> stopAtEnd_{false};
  bool entriesDropped_ = false;
  std::atomic<bool> publishPending_{false};
};
