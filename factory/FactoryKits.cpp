// The sounds of the factory kits and how they are laid out on the pads.
#include "factory/FactoryKits.h"

#include <tinyxml.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>

#include "documents/ADrumkit.h"
#include "engine/sound/Instrument.h"
#include "factory/DrumSynth.h"
#include "storage/AFilesystem.h"
#include "storage/StorageXml.h"

namespace FactoryKits {
namespace {

using FactorySynth::Metal;
using FactorySynth::Noise;
using FactorySynth::NoiseFilter;
using FactorySynth::SoundRecipe;
using FactorySynth::Tone;
using FactorySynth::Wave;

// The peak level handed to FactorySynth::RenderLayers for every pad of both kits and for the bell.
constexpr double kPeak = 0.89;
// Closed and open hats choke each other.
constexpr int kHatGroup = 1;

// One pad's recipe and mute group; the group defaults to kNoMuteGroup, so only the pads given
// kHatGroup choke each other.
struct Pad {
  SoundRecipe sound;
  int muteGroup = SoundCore::Instrument::kNoMuteGroup;
};

// Fills a Tone in field order: level, start and end pitch, sweep time, decay time and wave, which
// is sine unless named; equal start and end pitches hold one note, as in the cowbell's 540 Hz and
// 800 Hz squares.
Tone Sweep(double level, double startHz, double endHz, double sweepSeconds, double decaySeconds,
           Wave wave = Wave::Sine) {
  return Tone{level, startHz, endHz, sweepSeconds, decaySeconds, wave};
}

// One burst with no gap unless told otherwise; only the claps ask for more, e.g. the analog clap's
// 3 bursts 0.011 s apart at resonance 1.5.
Noise Hiss(double level, double attackSeconds, double decaySeconds, NoiseFilter filter, double cutoffHz,
           double resonance = 0.7, int bursts = 1, double gapSeconds = 0.0) {
  return Noise{level, attackSeconds, decaySeconds, filter, cutoffHz, resonance, bursts, gapSeconds};
}

// Builds a recipe with no noise, no metal, no click and 2 velocity layers unless the caller passes
// them; kicks and snares ask for 3.
SoundRecipe Sound(const char* name, double seconds, std::initializer_list<Tone> tones, Noise noise = Noise(),
                  Metal metal = Metal(), double click = 0.0, int layers = 2) {
  SoundRecipe sound;
  sound.name = name;
  sound.seconds = seconds;
  int i = 0;
  // Tones fill sound.tones from index 0 in list order; the slots past the list keep the default
  // SoundRecipe's values.
  for (const Tone& tone : tones) sound.tones[i++] = tone;
  sound.noise = noise;
  sound.metal = metal;
  sound.click = click;
  sound.layers = layers;
  return sound;
}

// Entry n becomes note n in WriteKit; FactoryPatterns relies on slots 0 to 4 being kick, snare,
// closed hat, open hat and clap.
const Pad kAnalogPads[kPads] = {
    {Sound("Kick", 0.6, {Sweep(1.0, 160, 48, 0.04, 0.35)}, Noise(), Metal(), 0.5, 3)},
    {Sound("Snare", 0.35, {Sweep(0.5, 240, 185, 0.02, 0.08), Sweep(0.3, 400, 330, 0.01, 0.05)},
           Hiss(0.9, 0, 0.14, NoiseFilter::HighPass, 1800), Metal(), 0.3, 3)},
    {Sound("Closed Hat", 0.12, {}, Hiss(0.3, 0, 0.025, NoiseFilter::HighPass, 8000),
           Metal{0.9, 400, 0.03, 7000}),
     kHatGroup},
    {Sound("Open Hat", 0.6, {}, Hiss(0.3, 0, 0.2, NoiseFilter::HighPass, 8000), Metal{0.9, 400, 0.25, 7000}),
     kHatGroup},
    {Sound("Clap", 0.4, {}, Hiss(1.0, 0, 0.12, NoiseFilter::BandPass, 1200, 1.5, 3, 0.011))},
    {Sound("Low Tom", 0.6, {Sweep(1.0, 130, 82, 0.08, 0.3)}, Hiss(0.1, 0, 0.05, NoiseFilter::LowPass, 2000))},
    {Sound("Mid Tom", 0.5, {Sweep(1.0, 180, 120, 0.07, 0.25)},
           Hiss(0.1, 0, 0.04, NoiseFilter::LowPass, 2500))},
    {Sound("High Tom", 0.45, {Sweep(1.0, 250, 170, 0.06, 0.2)},
           Hiss(0.1, 0, 0.03, NoiseFilter::LowPass, 3000))},
    {Sound("Rimshot", 0.12,
           {Sweep(0.7, 1700, 1650, 0.01, 0.015, Wave::Triangle), Sweep(0.4, 500, 480, 0.01, 0.02)},
           Hiss(0.4, 0, 0.01, NoiseFilter::HighPass, 3000))},
    {Sound(
        "Cowbell", 0.4,
        {Sweep(0.35, 540, 540, 0.01, 0.15, Wave::Square), Sweep(0.35, 800, 800, 0.01, 0.15, Wave::Square)})},
    {Sound("Crash", 1.5, {}, Hiss(0.6, 0, 0.5, NoiseFilter::HighPass, 6000), Metal{0.8, 340, 0.6, 5000})},
    {Sound("Ride", 1.5, {Sweep(0.1, 3200, 3200, 0.01, 0.5)}, Hiss(0.15, 0, 0.4, NoiseFilter::HighPass, 8000),
           Metal{0.7, 520, 0.8, 4000})},
    {Sound("Shaker", 0.15, {}, Hiss(0.8, 0.012, 0.04, NoiseFilter::HighPass, 6000))},
    {Sound("Claves", 0.1, {Sweep(0.9, 2500, 2500, 0.01, 0.025)})},
    {Sound("Low Conga", 0.4, {Sweep(1.0, 230, 190, 0.02, 0.18)}, Noise(), Metal(), 0.2)},
    {Sound("High Conga", 0.35, {Sweep(1.0, 330, 290, 0.02, 0.15)}, Noise(), Metal(), 0.2)},
};

// Keeps the analog kit's roles in slots 0 to 4, so the same note numbers in the patterns play both
// kits.
const Pad kElectroPads[kPads] = {
    {Sound("Boom Kick", 1.0, {Sweep(1.0, 120, 45, 0.09, 0.6)}, Noise(), Metal(), 0.3, 3)},
    {Sound("Noise Snare", 0.3, {Sweep(0.35, 210, 180, 0.02, 0.06, Wave::Triangle)},
           Hiss(1.0, 0, 0.12, NoiseFilter::BandPass, 4000, 0.8), Metal(), 0.0, 3)},
    {Sound("Tick Hat", 0.08, {}, Hiss(0.9, 0, 0.015, NoiseFilter::HighPass, 9000)), kHatGroup},
    {Sound("Open Noise Hat", 0.45, {}, Hiss(0.8, 0, 0.18, NoiseFilter::HighPass, 8000),
           Metal{0.3, 600, 0.15, 8000}),
     kHatGroup},
    {Sound("Snap Clap", 0.35, {}, Hiss(1.0, 0, 0.09, NoiseFilter::BandPass, 1600, 2.0, 4, 0.008))},
    {Sound("Zap Low", 0.4, {Sweep(1.0, 900, 70, 0.03, 0.2, Wave::Triangle)})},
    {Sound("Zap Mid", 0.35, {Sweep(1.0, 1400, 120, 0.025, 0.18, Wave::Triangle)})},
    {Sound("Zap High", 0.3, {Sweep(1.0, 2200, 200, 0.02, 0.15, Wave::Triangle)})},
    {Sound("Blip", 0.12, {Sweep(0.8, 1200, 1200, 0.01, 0.04)})},
    {Sound("Bell", 0.8, {Sweep(0.6, 880, 880, 0.01, 0.4), Sweep(0.3, 2376, 2376, 0.01, 0.15)})},
    {Sound("Noise Crash", 1.4, {}, Hiss(0.9, 0, 0.6, NoiseFilter::HighPass, 4000),
           Metal{0.3, 300, 0.5, 6000})},
    {Sound("Sub Drop", 1.0, {Sweep(1.0, 90, 35, 0.3, 0.6)})},
    {Sound("Hi Shaker", 0.12, {}, Hiss(0.8, 0.02, 0.03, NoiseFilter::HighPass, 9000))},
    {Sound("Woodblock", 0.12,
           {Sweep(0.8, 1000, 950, 0.01, 0.03, Wave::Triangle), Sweep(0.3, 2700, 2600, 0.005, 0.015)})},
    {Sound("Pop Tom", 0.3, {Sweep(1.0, 400, 160, 0.015, 0.12)})},
    {Sound("Laser", 0.5, {Sweep(0.8, 3000, 150, 0.12, 0.3, Wave::Triangle)})},
};

// An electric bell at C5 that the instrument spreads over an octave.
const SoundRecipe kBellKeys =
    Sound("Bell Keys", 1.2, {Sweep(0.7, 523.25, 523.25, 0.01, 0.9), Sweep(0.3, 1569.75, 1569.75, 0.01, 0.3)});

using KitHolder = std::unique_ptr<ADrumkit, SoundCore::AReleaseReference>;


// A kit with an empty instrument list, as the kit reader makes it.
KitHolder NewKit(const std::string& info) {
  // Reading a root that holds only an empty instrumentList gives the same starting kit as one
  // loaded from disk.
  TiXmlElement root(ADrumkit::RootElementName());
  TiXmlElement list("instrumentList");
  root.InsertEndChild(list);
  // KitHolder hands the kit to SoundCore::AReleaseReference when the holder is dropped, including
  // on an early failure return.
  KitHolder kit(ADrumkit::ReadXml(&root, 0, nullptr, nullptr, nullptr));
  kit->SetAuthor("Morvane");
  kit->SetInfo(info);
  // Factory kits are marked read-only before they are written.
  kit->SetWritable(false);
  return kit;
}


// Renders the sound's layers into samples\<folder>\<name> <n>.wav and gives the note's
// instrument one layer per file, softest first, velocity windows side by side.
bool AddPad(ADrumkit& kit, int note, const SoundRecipe& sound, int muteGroup, const std::string& folder,
            const std::filesystem::path& data, const WavWriter& writeWav) {
  // One frame vector per layer; count below comes from this vector, so the number of files follows
  // the recipe's layers.
  const auto layers = FactorySynth::RenderLayers(sound, kPeak);
  SoundCore::InstrumentPtr instrument = kit.KitInstrumentForNote(note, true);
  instrument->set_name(sound.name);
  instrument->set_mute_group(muteGroup);
  const int count = static_cast<int>(layers.size());
  for (int i = 0; i < count; ++i) {
    // Pack paths use backslashes; DiskPath turns "samples\Analog Kit\Kick 1.wav" into
    // data/samples/Analog Kit/Kick 1.wav.
    const std::string relative =
        "samples\\" + folder + "\\" + sound.name + " " + std::to_string(i + 1) + ".wav";
    const std::filesystem::path file = DiskPath(data, relative);
    std::error_code ec;
    // Runs for each layer; a folder that already exists sets no error.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      std::fprintf(stderr, "Cannot create %s: %s\n", file.parent_path().c_str(), ec.message().c_str());
      return false;
    }
    // The writer reports its own failure; files and layers already made stay as they are.
    if (!writeWav(file, layers[i])) return false;
    // The layer names its file and range; the kit file records them without decoding.
    auto layer = std::make_shared<SoundCore::InstrumentLayer>(nullptr);
    layer->set_sample_file(ASampleFile(AHardwareFile(relative, FactoryPack())));
    layer->set_sample_start_frame(0);
    // The layer spans the whole rendered sample, frame 0 up to its frame count.
    layer->set_sample_end_frame(static_cast<std::uint32_t>(layers[i].size()));
    // With 3 layers the windows are 0 to 1/3, 1/3 to 2/3 and 2/3 to 1; the ends are pinned to
    // exactly 0 and 1 so the division leaves no gap at the extremes.
    layer->set_min(i == 0 ? 0.0f : static_cast<float>(i) / count);
    layer->set_max(i + 1 == count ? 1.0f : static_cast<float>(i + 1) / count);
    layer->set_filter_active(false);
    // Layer index i matches the file number minus one, softest at 0.
    instrument->set_layer(std::move(layer), static_cast<unsigned>(i));
  }
  return true;
}

// Points the kit at its pack path, serializes it under the kit root element and saves it through
// WriteDocument.
bool WriteKitFile(ADrumkit& kit, const std::string& relative, const std::filesystem::path& data) {
  kit.SetFile(AHardwareFile(relative, FactoryPack()));
  TiXmlElement root(ADrumkit::RootElementName());
  kit.WriteXml(&root);
  return WriteDocument(root, relative, data);
}

// Pad n goes to note n, from 0 to 15; the first failure stops the kit, and no kit file is written
// for it.
bool WriteKit(const Pad (&pads)[kPads], const std::string& relative, const std::string& folder,
              const std::string& info, const std::filesystem::path& data, const WavWriter& writeWav) {
  KitHolder kit = NewKit(info);
  for (int note = 0; note < kPads; ++note) {
    if (!AddPad(*kit, note, pads[note].sound, pads[note].muteGroup, folder, data, writeWav)) return false;
  }
  return WriteKitFile(*kit, relative, data);
}

}  // namespace

// Both the kits' file references and WriteIdentity in the tool use the Factory id and name with an
// empty third field.
AFilesystem FactoryPack() { return AFilesystem(AFilesystem::kFactoryId, "Factory", std::string()); }

// Only backslashes are changed, so "drumkits\Analog Kit.qddk" becomes data/drumkits/Analog
// Kit.qddk.
std::filesystem::path DiskPath(const std::filesystem::path& data, const std::string& relative) {
  std::string path = relative;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return data / path;
}

// TinyXML's InsertEndChild inserts a copy of root, so the caller's element is left untouched.
bool WriteDocument(const TiXmlElement& root, const std::string& relative, const std::filesystem::path& data) {
  TiXmlDocument document;
  document.InsertEndChild(root);
  std::string error;
  if (SaveXmlDocumentAtomically(document, DiskPath(data, relative), &error)) return true;
  std::fprintf(stderr, "Cannot write %s: %s\n", relative.c_str(), error.c_str());
  return false;
}

// The analog kit, the electro kit and the bell are written in that order, and the first failure
// stops the rest.
bool WriteDrumContent(const std::filesystem::path& data, const WavWriter& writeWav) {
  if (!WriteKit(kAnalogPads, kAnalogKit, "Analog Kit", "Synthesized acoustic-style drums", data, writeWav) ||
      !WriteKit(kElectroPads, kElectroKit, "Electro Kit", "Synthesized electronic drums", data, writeWav))
    return false;
  KitHolder bell = NewKit("A bell spread over one octave");
  // The bell has one rendered pad at note 0 and no mute group.
  if (!AddPad(*bell, 0, kBellKeys, SoundCore::Instrument::kNoMuteGroup, "Bell Keys", data, writeWav))
    return false;
  // Spreads note 0 over notes 0 to kInstrumentNotes - 1, that is 0 to 11, the octave the bell
  // recipe's comment speaks of.
  bell->SpreadNoteToRange(0, 0, kInstrumentNotes - 1);
  return WriteKitFile(*bell, kBellInstrument, data);
}

}  // namespace FactoryKits
