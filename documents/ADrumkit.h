// A drum kit or instrument document: one engine instrument per pad note, each with up to 16
// velocity layers holding samples, and the kit's name, author, info, writable flag and file.
//
// Design note
// - Kits are shared by pattern tracks, the kit mode and the autochop flow, so they are
//   reference counted (ARefCountedObject): the creator holds the first reference (count 1),
//   every further holder takes one (AddRef) and gives it back (Release); the last Release
//   deletes the kit with its instrument list. The instruments and layers inside are shared
//   engine objects: the engine may go on playing a sample after the kit has gone.
// - Kit files (extension qddk, root "drumkit_info") are read with tinyxml2 (Load) and, when a
//   kit is embedded in another document, with TinyXML; both readers follow the same rules and
//   give the same kit. Loading reports progress, can be cancelled and can leave out the samples
//   of the notes a caller does not need (the note mask): such layers keep their file, velocity
//   window and stored start and end frames, are loaded later note by note (LoadNoteSamples) and
//   are written back unchanged, so saving a kit a pattern loaded never loses a layer.
// - File contents are outside input: an instrument with a negative id is skipped, a number
//   that is not finite takes its default, a sample file outside its pack is refused by the
//   storage (the layer keeps its reference but no sample); Load answers null with a reason.
//   Saves go through a temporary file, so a failed save leaves the previous file whole.
// - Threads. Loading, saving and editing run on the calling thread (in practice the firmware
//   thread). The engine may be playing the kit meanwhile (a pattern's tick on the audio thread,
//   pads from the GUI thread): edits never change an instrument the engine can see. They
//   decode what they need outside any lock, build new instrument objects and put them in the
//   list through the engine facade (Core::SetKitInstrument, Core::SwapKitInstruments), which
//   exchanges the pointers under the engine's locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "documents/AChopData.h"
#include "engine/audio/CoreInterfaces.h"
#include "engine/sound/ARefCountedObject.h"
#include "engine/sound/Instrument.h"
#include "storage/AHardwareFile.h"

class TiXmlElement;
namespace tinyxml2 {
class XMLElement;
}

class ADrumkit : public SoundCore::ARefCountedObject, public Core::AEngineKit {
 public:
  // Notes a note mask covers.
  static constexpr int kMaskedNotes = 96;
  static constexpr int kMaxInstruments = 1000;
  static constexpr int kMaxLayers = SoundCore::Instrument::kMaxLayers;
  // The pitch range of a layer, in semitones.
  static constexpr float kMinPitch = -24.0f;
  static constexpr float kMaxPitch = 24.0f;

  // True to cancel a load; called with the caller's context before each instrument.
  using CancelTest = bool (*)(void* context);

  // Count 1, empty texts, no instrument list, empty file; the readers fill it.
  ADrumkit();
  // Count 1; a deep copy of the instruments (decoded audio shared); author, info, writable flag
  // and file copied; the name starts empty.
  ADrumkit(const ADrumkit& other);
  ADrumkit& operator=(const ADrumkit&) = delete;
  ~ADrumkit() override;

  static const char* RootElementName();       // "drumkit_info"
  static const std::string& FileExtension();  // "qddk"

  // --- the document ---
  const std::string& GetName() const { return name_; }
  const std::string& GetAuthor() const { return author_; }
  void SetAuthor(const std::string& author) { author_ = author; }
  const std::string& GetInfo() const { return info_; }
  void SetInfo(const std::string& info) { info_ = info; }
  bool IsWritable() const { return writable_; }
  void SetWritable(bool writable) { writable_ = writable; }
  // Stores the file with the extension qddk.
  void SetFile(const AHardwareFile& file);
  const AHardwareFile& GetFile() const { return file_; }
  // Deletes the file at its full path; the outcome is not reported. AFileException when its
  // pack is not mounted or its path leaves the pack.
  static void DeleteFile(const AHardwareFile& file);

  // --- the engine's view (Core::AEngineKit) ---
  SoundCore::InstrumentList* GetInstrumentList() const override { return instruments_.get(); }
  // Empty without an instrument list; with create, a missing instrument is made (id the note,
  // empty name, envelope 0 / 0 / 1.0 / 1000) and stored under the note. AAllocationException
  // "KitInstrumentForNote - Failed to create new instrument" when it cannot be made.
  SoundCore::InstrumentPtr KitInstrumentForNote(int note, bool create) override;
  void DeleteKitFile() override { DeleteFile(file_); }

  // --- notes and layers ---
  // The note has an instrument with at least one layer.
  bool HasInstrumentForNote(int note) const;
  bool LayerHasSample(int note, int layer) const;
  // False only when the note has an instrument none of whose layers holds a sample yet.
  bool NoteHasLoadedSample(int note) const;
  // Puts the instrument under the note (an empty one removes the note's); false without an
  // instrument list.
  bool SetInstrumentForNote(const SoundCore::InstrumentPtr& instrument, int note);
  // Loads the samples the note's layers name but do not hold yet. True when one was loaded, and
  // when the note has no instrument.
  bool LoadNoteSamples(int note);
  // Spreads the regions of the chop data from firstChop on over the notes firstNote..lastNote,
  // each a copy of the source note's instrument whose source layer plays one region. Stops
  // when the chop list ends; nothing without a chop frame or a source layer.
  void ChopToLayers(int sourceNote, int sourceLayer, const AChopData& chops, int firstChop, int firstNote,
                    int lastNote);
  // Copies the source note's instrument to every other note of the range, each layer's pitch
  // moved by the distance to the source note (kept within -24..24). Nothing without a source.
  void SpreadNoteToRange(int sourceNote, int firstNote, int lastNote);

  // --- files ---
  // The kit's children into the element (the caller names it: "drumkit_info").
  void WriteXml(TiXmlElement* element) const;
  // A new kit (count 1) from a "drumkit_info" element; null when cancelled or for a null
  // element. progressMessageId 0 broadcasts no progress; cancelTest and cancelContext both
  // given make the load cancellable; noteMask null loads every sample, else 96 flags by note.
  static ADrumkit* ReadXml(const tinyxml2::XMLElement* element, int progressMessageId, void* cancelContext,
                           CancelTest cancelTest, const bool* noteMask);
  static ADrumkit* ReadXml(const TiXmlElement* element, int progressMessageId, void* cancelContext,
                           CancelTest cancelTest, const bool* noteMask);
  // Reads the file; null (with a text for the user in reason) when it cannot be read, is not a
  // kit file or the load was cancelled. The kit takes the file.
  static ADrumkit* Load(const AHardwareFile& file, int progressMessageId, void* cancelContext,
                        CancelTest cancelTest, const bool* noteMask, std::string* reason = nullptr);
  // Writes the kit to its file; false (with a reason) when the pack is not mounted or the file
  // cannot be written, the previous file then unchanged.
  bool Save(std::string* reason = nullptr) const;
  // Writes the blank kit template to the file; false when it cannot be written.
  static bool WriteBlankKitFile(const AHardwareFile& file);
  // The text WriteBlankKitFile writes.
  static std::string BlankKitText();
  // Reads the kit's own file again and takes its name, instruments, author, info, writable flag
  // and file; false, the kit unchanged, when the file cannot be loaded.
  bool Reload(std::string* reason = nullptr);

 private:
  template <typename Element>
  static ADrumkit* Read(const Element* element, int progressMessageId, void* cancelContext,
                        CancelTest cancelTest, const bool* noteMask);

  std::string name_;
  std::unique_ptr<SoundCore::InstrumentList> instruments_;
  std::string author_;
  std::string info_;
  bool writable_ = true;
  AHardwareFile file_;
};
