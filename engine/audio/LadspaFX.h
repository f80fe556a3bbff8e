// One LADSPA plug-in instance hosted by the engine, its control ports and its catalogue record.
//
// Design note. `LadspaFX::load` opens a plug-in library by path, picks a descriptor by label,
// instantiates it and turns its control ports into `LadspaControlPort` objects whose `value`
// the plug-in reads directly (so a port never moves while its plug-in lives). Life cycle:
// load (control thread) -> connectAudioPorts and activate (control thread, or the engine while
// it rewires the slots under the engine lock) -> processFX once per block (audio thread) ->
// destruction (deactivate and cleanup, control thread). Every audio port is connected from
// the moment of loading: until the slot wires it, an input reads silence and an output writes
// into scratch memory, so a run can never touch an unconnected port. processFX allocates,
// prints and throws nothing. A control value is a plain float written by the firmware thread
// and read by the plug-in on the audio thread; a 32-bit store is the whole update.
#pragma once

#include <ladspa.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/ADynamicLibrary.h"
#include "engine/sound/Object.h"

namespace SoundCore {

// One control port of a plug-in instance.
class LadspaControlPort : public Object {
 public:
  enum class SyncMode : uint32_t { Milliseconds = 0, Hertz = 1 };

  std::string name;          // the plug-in's port name; a port map may shorten it
  bool isToggle = false;     // toggled hint
  bool isInteger = false;    // integer or toggled hint
  bool exposed = false;      // offered to the firmware as an effect parameter
  uint32_t portIndex = 0;    // index in the descriptor
  LADSPA_Data value = 0.0f;  // what the plug-in reads (connect_port points here)
  LADSPA_Data lower = 0.0f;
  LADSPA_Data upper = 0.0f;
  bool tempoSyncable = false;  // the port may follow the tempo
  SyncMode syncMode = SyncMode::Milliseconds;
};

// Catalogue record of one descriptor found by the plug-in scan.
class LadspaFXInfo : public Object {
 public:
  LadspaFXInfo() = default;
  explicit LadspaFXInfo(std::string descriptorName) : name(std::move(descriptorName)) {}

  std::string filename;  // full path of the library
  std::string label;
  std::string name;
  uint32_t inputAudioCount = 0;
  uint32_t outputAudioCount = 0;
};

class LadspaFX : public Object {
  // Storage of bufferL and bufferR; declared first so that they can point into it.
  std::unique_ptr<float[]> fOwnBuffers;

 public:
  // The largest block an effect runs at once: the size of its own buffers.
  static constexpr uint32_t kBufferFrames = 8192;

  // Loads `label` from the library at `libraryPath` and instantiates it at `sampleRate`.
  // Null when the library cannot be loaded, has no LADSPA entry point or no such label. When
  // the plug-in refuses to instantiate, the result is inert: it never reaches the plug-in.
  static std::unique_ptr<LadspaFX> load(const std::string& libraryPath, const std::string& label,
                                        unsigned long sampleRate);

  ~LadspaFX() override;
  LadspaFX(const LadspaFX&) = delete;
  LadspaFX& operator=(const LadspaFX&) = delete;

  // Connects the first and second audio inputs to inL and inR and the first and second audio
  // outputs to outL and outR. A null buffer, and every further audio port, is connected to
  // the instance's scratch memory (silence for an input).
  void connectAudioPorts(float* inL, float* inR, float* outL, float* outR);

  // Connects a control port of the plug-in to a value that lives elsewhere (the left-hand
  // instance of a mono pair, or a partner port). Remembered, so it survives a change of rate.
  void connectControlPort(uint32_t portIndex, LADSPA_Data* value);
  // Connects every input control port back to its own value: the instance no longer follows
  // the values of another one.
  void unlinkControlPorts();

  // Call the descriptor's activate / deactivate when the plug-in has them. Activation is
  // tracked, so a second activate or a deactivate of an inactive instance does nothing.
  void activate();
  void deactivate();

  // Runs the plug-in for `frames` (at most kBufferFrames) frames, replacing or adding.
  void processFX(uint32_t frames);

  void setRunAddingGain(LADSPA_Data gain);
  // Stores the gain clamped to 0.0 .. 2.0.
  void setVolume(float gain);

  // The control port object of descriptor port `index`, with bounds and starting value from
  // its range hint (input) or the middle of its bounds (output).
  static std::unique_ptr<LadspaControlPort> makeInputControlPort(const LADSPA_Descriptor& d,
                                                                 unsigned long index);
  static std::unique_ptr<LadspaControlPort> makeOutputControlPort(const LADSPA_Descriptor& d,
                                                                  unsigned long index);

  // Instantiates the plug-in afresh at another rate: control values, connections, the
  // run-adding gain and the active state carry over. Only on the control thread, while the
  // audio thread cannot run this instance. False when the plug-in refused the new rate
  // (the instance is then inert).
  bool changeSampleRate(unsigned long sampleRate);

  unsigned long getSampleRate() const { return fSampleRate; }
  bool isActive() const { return fActive; }
  // The buffers of the last connectAudioPorts call (null for an unconnected side).
  float* getInL() const { return inL; }
  float* getInR() const { return inR; }
  float* getOutL() const { return outL; }
  float* getOutR() const { return outR; }

  // The effect's own audio buffers of kBufferFrames samples each, zeroed at construction:
  // the sampler mixes a send bus into them and a send effect may run in place on them.
  float* const bufferL;
  float* const bufferR;
  std::vector<std::unique_ptr<LadspaControlPort>> inputControlPorts;
  std::vector<std::unique_ptr<LadspaControlPort>> outputControlPorts;
  // Read by the audio thread, written by the firmware thread.
  std::atomic<bool> enabled{false};
  bool hasRunAdding = false;
  // Set only from hasRunAdding by the slot wiring, so run_adding is never called without it.
  std::atomic<bool> useRunAdding{false};
  const std::string label;
  const std::string libraryPath;
  const LADSPA_Descriptor* descriptor = nullptr;
  LADSPA_Handle handle = nullptr;
  // Gain on what the sampler and the input monitor mix into the own buffers.
  std::atomic<float> volume{1.0f};

 private:
  LadspaFX(std::string libraryPath, std::string label);

  void createControlPorts();
  // Gives every port of the new instance its connection again.
  void reconnectAllPorts();

  std::unique_ptr<float[]> fScratchInput;   // stays silent
  std::unique_ptr<float[]> fScratchOutput;  // takes outputs nobody listens to
  ADynamicLibrary fLibrary;
  unsigned long fSampleRate = 0;
  bool fActive = false;
  LADSPA_Data fRunAddingGain = 1.0f;
  // Where each control port of the descriptor is connected (null for audio ports).
  std::vector<LADSPA_Data*> fControlConnections;
  float* inL = nullptr;
  float* inR = nullptr;
  float* outL = nullptr;
  float* outR = nullptr;
};

}  // namespace SoundCore
