// The factory patterns: short grooves on the factory kits' pads, and a song that plays them.
#include "factory/FactoryPatterns.h"

#include <tinyxml.h>

#include <initializer_list>
#include <string>

#include "documents/APattern.h"
#include "documents/ASong.h"
#include "factory/FactoryKits.h"

namespace FactoryPatterns {
namespace {

// The factory kits' pads (their note numbers).
constexpr int kKick = 0;
constexpr int kSnare = 1;
constexpr int kClosedHat = 2;
constexpr int kOpenHat = 3;
constexpr int kClap = 4;
constexpr int kPpq = 96;
constexpr int kEighth = kPpq / 2;
constexpr int kSixteenth = kPpq / 4;
constexpr int kSixteenthCode = 4;
constexpr int kNoteTicks = kSixteenth;
// A note that outlasts its sample plays the sample again until the note ends: the closed hats
// (0.12 s and 0.08 s) would sound twice under a sixteenth at these tempos.
constexpr int kShortNoteTicks = kSixteenth / 2;

int NoteTicksFor(int pad) { return pad == kClosedHat ? kShortNoteTicks : kNoteTicks; }

void AddHits(APattern& pattern, int pad, float volume, std::initializer_list<int> ticks) {
  for (int tick : ticks) {
    ANoteEvent note(pad, volume, tick, ANoteEvent::kNoTick, 0, NoteTicksFor(pad));
    pattern.GetTrack(0).AddNote(note, false);
  }
}

// Hits every `every` ticks over the bars, starting at `first`.
void AddRun(APattern& pattern, int pad, float volume, int bars, int first, int every) {
  for (int tick = first; tick < bars * 4 * kPpq; tick += every) {
    ANoteEvent note(pad, volume, tick, ANoteEvent::kNoTick, 0, NoteTicksFor(pad));
    pattern.GetTrack(0).AddNote(note, false);
  }
}

// A factory pattern: the kit on track 0, 4/4 at 96 ticks per quarter note, kept as a template
// (saved as copies).
APattern NewPattern(const char* kit, float tempo, int bars, const char* relative) {
  APattern pattern;
  pattern.SetTicksPerQuarter(kPpq);
  pattern.SetTempo(tempo, false);
  pattern.SetTrackKitFile(0, AHardwareFile(kit, FactoryKits::FactoryPack()));
  pattern.SetTrackBarLength(0, bars, false);
  pattern.SetFile(AHardwareFile(relative, FactoryKits::FactoryPack()), false);
  pattern.SetWritable(false);
  return pattern;
}

bool WritePattern(APattern& pattern, const std::filesystem::path& data) {
  // The notes were placed on the grid by hand; the track's grid only re-places them.
  pattern.SetTrackQuantization(0, kSixteenthCode, false);
  TiXmlElement root(APattern::RootElementName());
  APattern::WriteXml(&root, pattern);
  return FactoryKits::WriteDocument(root, pattern.GetFile().GetPath(), data);
}

ASong::APatternEntry Entry(const char* relative, int repeats) {
  ASong::APatternEntry entry;
  entry.SetPatternFile(AHardwareFile(relative, FactoryKits::FactoryPack()));
  entry.RepeatCount = repeats;
  return entry;
}

}  // namespace

bool WritePatternContent(const std::filesystem::path& data) {
  // A relaxed backbeat: kick on 1 and the "and" of 3, snare on 2 and 4, eighth hats, an open
  // hat before the bar ends.
  APattern analog = NewPattern(FactoryKits::kAnalogKit, 96.0f, 1, kAnalogBeat);
  AddHits(analog, kKick, 1.0f, {0, 2 * kPpq + kEighth});
  AddHits(analog, kSnare, 0.9f, {kPpq, 3 * kPpq});
  AddRun(analog, kClosedHat, 0.6f, 1, 0, kEighth);
  AddHits(analog, kOpenHat, 0.7f, {3 * kPpq + kEighth});

  // Four on the floor over two bars, claps on 2 and 4, off-beat sixteenth hats.
  APattern electro = NewPattern(FactoryKits::kElectroKit, 124.0f, 2, kElectroBeat);
  AddRun(electro, kKick, 1.0f, 2, 0, kPpq);
  AddRun(electro, kClap, 0.85f, 2, kPpq, 2 * kPpq);
  AddRun(electro, kClosedHat, 0.5f, 2, kSixteenth, kEighth);
  AddHits(electro, kOpenHat, 0.6f, {7 * kPpq + kEighth});
  if (!WritePattern(analog, data) || !WritePattern(electro, data)) return false;

  ASong song;
  song.SetFile(AHardwareFile(kDemoSong, FactoryKits::FactoryPack()));
  song.EnsureTrailingEmptyEntry();
  for (const ASong::APatternEntry& entry : {Entry(kAnalogBeat, 2), Entry(kElectroBeat, 2), Entry(kAnalogBeat, 1)}) {
    // Each before the trailing entry.
    song.GoToLastEntry();
    song.InsertEntry(0, entry);
  }
  song.SetWritable(false);
  TiXmlElement root(ASong::RootElementName());
  song.WriteXml(&root);
  return FactoryKits::WriteDocument(root, kDemoSong, data);
}

}  // namespace FactoryPatterns
