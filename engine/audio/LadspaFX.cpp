// Hosting one LADSPA plug-in instance: loading by label, port hints, wiring and running.
#include "engine/audio/LadspaFX.h"

#include <algorithm>

namespace SoundCore {
namespace {

// The symbol a LADSPA library exports; load calls the function it names with the indices 0, 1, 2
// and so on until it returns null.
constexpr const char* kEntryPoint = "ladspa_descriptor";

// Starting bounds of an input control port before its hints apply.
constexpr LADSPA_Data kDefaultLower = 0.0f;
constexpr LADSPA_Data kDefaultUpper = 1.0f;
// Upper limit of setVolume: a requested gain of 3.0 is stored as 2.0, and -0.5 as 0.0.
constexpr float kMaxVolume = 2.0f;

// A port descriptor carries a kind bit (control or audio) and a direction bit, so both bits must
// be tested.
bool IsControlInput(LADSPA_PortDescriptor d) { return LADSPA_IS_PORT_CONTROL(d) && LADSPA_IS_PORT_INPUT(d); }
bool IsControlOutput(LADSPA_PortDescriptor d) {
  return LADSPA_IS_PORT_CONTROL(d) && LADSPA_IS_PORT_OUTPUT(d);
}

// The starting value the default field of a hint asks for. The bounds are the port's own
// (after a toggled hint forced them to 0 and 1); the logarithmic and sample-rate hints are
// deliberately not applied.
LADSPA_Data DefaultValue(LADSPA_PortRangeHintDescriptor hint, LADSPA_Data lower, LADSPA_Data upper) {
  // Only the default bits of the hint are examined. Example: bounds 0 and 10 with DEFAULT_LOW give
  // 0.75 * 0 + 0.25 * 10 = 2.5, and with DEFAULT_HIGH give 7.5.
  switch (hint & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_MINIMUM:
      return lower;
    case LADSPA_HINT_DEFAULT_LOW:
      return 0.75f * lower + 0.25f * upper;
    case LADSPA_HINT_DEFAULT_MIDDLE:
      return 0.5f * lower + 0.5f * upper;
    case LADSPA_HINT_DEFAULT_HIGH:
      return 0.25f * lower + 0.75f * upper;
    case LADSPA_HINT_DEFAULT_MAXIMUM:
      return upper;
    case LADSPA_HINT_DEFAULT_0:
      return 0.0f;
    case LADSPA_HINT_DEFAULT_1:
      return 1.0f;
    case LADSPA_HINT_DEFAULT_100:
      return 100.0f;
    case LADSPA_HINT_DEFAULT_440:
      return 440.0f;
    default:
      // A port without a default hint starts at 0.0.
      return 0.0f;
  }
}

}  // namespace

// Bounds start at 0..1, and each side is replaced only when the hint bounds that side. A port
// bounded below at -12 and unbounded above therefore ends at -12..1.
std::unique_ptr<LadspaControlPort> LadspaFX::makeInputControlPort(const LADSPA_Descriptor& d,
                                                                  unsigned long index) {
  auto port = std::make_unique<LadspaControlPort>();
  const LADSPA_PortRangeHint& range = d.PortRangeHints[index];
  const LADSPA_PortRangeHintDescriptor hint = range.HintDescriptor;
  port->name = d.PortNames[index] ? d.PortNames[index] : "";
  port->portIndex = static_cast<uint32_t>(index);
  port->lower = kDefaultLower;
  port->upper = kDefaultUpper;
  if (LADSPA_IS_HINT_BOUNDED_BELOW(hint)) port->lower = range.LowerBound;
  if (LADSPA_IS_HINT_BOUNDED_ABOVE(hint)) port->upper = range.UpperBound;
  // Checked after the bound hints so that it wins: a toggled port declared 0..127 still ends at
  // 0..1.
  if (LADSPA_IS_HINT_TOGGLED(hint)) {
    port->isToggle = true;
    port->isInteger = true;
    port->lower = 0.0f;
    port->upper = 1.0f;
  }
  if (LADSPA_IS_HINT_INTEGER(hint)) port->isInteger = true;
  // Computed last, so the default sees the final bounds, including those forced by a toggle.
  port->value = DefaultValue(hint, port->lower, port->upper);
  return port;
}

// Output ports take no default hint: an unbounded side counts as 0. An output with no bounds
// starts at 0, and one bounded 0..1 starts at 0.5.
std::unique_ptr<LadspaControlPort> LadspaFX::makeOutputControlPort(const LADSPA_Descriptor& d,
                                                                   unsigned long index) {
  auto port = std::make_unique<LadspaControlPort>();
  const LADSPA_PortRangeHint& range = d.PortRangeHints[index];
  port->name = d.PortNames[index] ? d.PortNames[index] : "";
  port->portIndex = static_cast<uint32_t>(index);
  port->lower = LADSPA_IS_HINT_BOUNDED_BELOW(range.HintDescriptor) ? range.LowerBound : 0.0f;
  port->upper = LADSPA_IS_HINT_BOUNDED_ABOVE(range.HintDescriptor) ? range.UpperBound : 0.0f;
  port->value = (port->lower + port->upper) / 2.0f;
  return port;
}

// One zeroed allocation of 2 * kBufferFrames floats holds both own buffers, and bufferR begins
// kBufferFrames after bufferL. fLibrary is built from the member libraryPath, which is declared
// earlier and so already holds the moved path.
LadspaFX::LadspaFX(std::string path, std::string pluginLabel)
    : fOwnBuffers(new float[2 * kBufferFrames]()),
      bufferL(fOwnBuffers.get()),
      bufferR(fOwnBuffers.get() + kBufferFrames),
      label(std::move(pluginLabel)),
      libraryPath(std::move(path)),
      fScratchInput(new float[kBufferFrames]()),
      fScratchOutput(new float[kBufferFrames]()),
      fLibrary(libraryPath) {}

std::unique_ptr<LadspaFX> LadspaFX::load(const std::string& libraryPath, const std::string& label,
                                         unsigned long sampleRate) {
  // The constructor is private, so make_unique cannot reach it and the raw new is wrapped at once.
  std::unique_ptr<LadspaFX> fx(new LadspaFX(libraryPath, label));
  auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(fx->fLibrary.GetSymbol(kEntryPoint));
  if (!entry) return nullptr;

  // The first descriptor whose label matches wins; descriptors with a null label are skipped.
  for (unsigned long i = 0;; ++i) {
    const LADSPA_Descriptor* d = entry(i);
    if (!d) break;
    if (d->Label && label == d->Label) {
      fx->descriptor = d;
      break;
    }
  }
  if (!fx->descriptor) return nullptr;

  fx->fSampleRate = sampleRate;
  fx->handle = fx->descriptor->instantiate(fx->descriptor, sampleRate);
  // The object is returned inert: fControlConnections stays empty and no ports exist.
  // changeSampleRate recognises this state by the size mismatch.
  if (!fx->handle) return fx;

  // One slot per descriptor port. It must exist before createControlPorts, because
  // connectControlPort rejects indices beyond its size.
  fx->fControlConnections.assign(fx->descriptor->PortCount, nullptr);
  if (fx->descriptor->run_adding) {
    fx->hasRunAdding = true;
    fx->setRunAddingGain(1.0f);
  }
  fx->createControlPorts();
  // Every audio port gets scratch memory right away, so a run before the slot wiring never meets
  // an unconnected port.
  fx->connectAudioPorts(nullptr, nullptr, nullptr, nullptr);
  return fx;
}

void LadspaFX::createControlPorts() {
  const LADSPA_Descriptor& d = *descriptor;
  for (unsigned long i = 0; i < d.PortCount; ++i) {
    const LADSPA_PortDescriptor pd = d.PortDescriptors[i];
    if (IsControlInput(pd)) {
      inputControlPorts.push_back(makeInputControlPort(d, i));
      // The value lives in the heap object owned by the unique_ptr, so its address survives the
      // vector growing later.
      connectControlPort(static_cast<uint32_t>(i), &inputControlPorts.back()->value);
    } else if (IsControlOutput(pd)) {
      outputControlPorts.push_back(makeOutputControlPort(d, i));
      connectControlPort(static_cast<uint32_t>(i), &outputControlPorts.back()->value);
    }
  }
}

// deactivate does nothing when the instance is inactive, so cleanup always follows any needed
// deactivate.
LadspaFX::~LadspaFX() {
  if (handle) {
    deactivate();
    if (descriptor->cleanup) descriptor->cleanup(handle);
    handle = nullptr;
  }
}

void LadspaFX::connectAudioPorts(float* newInL, float* newInR, float* newOutL, float* newOutR) {
  inL = newInL;
  inR = newInR;
  outL = newOutL;
  outR = newOutR;
  // The pointers are stored even without an instance, so reconnectAllPorts can reuse them after a
  // later instantiation.
  if (!handle) return;
  float* const inputs[] = {inL, inR};
  float* const outputs[] = {outL, outR};
  // Audio ports are counted in descriptor order. Example: one input and three outputs give input
  // -> inL and outputs -> outL, outR, then scratch.
  unsigned inputCount = 0;
  unsigned outputCount = 0;
  for (unsigned long i = 0; i < descriptor->PortCount; ++i) {
    const LADSPA_PortDescriptor pd = descriptor->PortDescriptors[i];
    if (!LADSPA_IS_PORT_AUDIO(pd)) continue;
    float* buffer = nullptr;
    if (LADSPA_IS_PORT_INPUT(pd)) {
      if (inputCount < 2) buffer = inputs[inputCount];
      ++inputCount;
      if (!buffer) buffer = fScratchInput.get();
    } else {
      if (outputCount < 2) buffer = outputs[outputCount];
      ++outputCount;
      if (!buffer) buffer = fScratchOutput.get();
    }
    descriptor->connect_port(handle, i, buffer);
  }
}

void LadspaFX::connectControlPort(uint32_t portIndex, LADSPA_Data* value) {
  // Audio ports are refused here, so their slots in fControlConnections stay null.
  if (!handle || portIndex >= fControlConnections.size() || !value) return;
  if (!LADSPA_IS_PORT_CONTROL(descriptor->PortDescriptors[portIndex])) return;
  // Recorded before connecting, so reconnectAllPorts can restore this link on a new instance.
  fControlConnections[portIndex] = value;
  descriptor->connect_port(handle, portIndex, value);
}

void LadspaFX::unlinkControlPorts() {
  for (const auto& port : inputControlPorts) connectControlPort(port->portIndex, &port->value);
}

void LadspaFX::activate() {
  if (!handle || fActive) return;
  if (descriptor->activate) descriptor->activate(handle);
  fActive = true;
}

void LadspaFX::deactivate() {
  if (!handle || !fActive) return;
  if (descriptor->deactivate) descriptor->deactivate(handle);
  fActive = false;
}

void LadspaFX::processFX(uint32_t frames) {
  if (!handle) return;
  // Scratch and own buffers hold only kBufferFrames samples, so a request for 10000 frames runs
  // 8192.
  frames = std::min(frames, kBufferFrames);
  if (useRunAdding.load(std::memory_order_relaxed))
    descriptor->run_adding(handle, frames);
  else
    descriptor->run(handle, frames);
}

void LadspaFX::setRunAddingGain(LADSPA_Data gain) {
  // Stored even without an instance, so reconnectAllPorts can reapply it after a change of rate.
  fRunAddingGain = gain;
  if (handle && descriptor->set_run_adding_gain) descriptor->set_run_adding_gain(handle, gain);
}

void LadspaFX::setVolume(float gain) { volume.store(std::clamp(gain, 0.0f, kMaxVolume)); }

bool LadspaFX::changeSampleRate(unsigned long sampleRate) {
  // At the same rate, or without a descriptor, nothing is re-created; the result only tells
  // whether an instance exists.
  if (!descriptor || sampleRate == fSampleRate) return handle != nullptr;
  // Captured before deactivate clears fActive.
  const bool wasActive = fActive;
  if (handle) {
    deactivate();
    if (descriptor->cleanup) descriptor->cleanup(handle);
    handle = nullptr;
  }
  fSampleRate = sampleRate;
  handle = descriptor->instantiate(descriptor, sampleRate);
  // fSampleRate already holds the new rate, so a later call with this rate returns false at once
  // without trying again.
  if (!handle) return false;
  if (fControlConnections.size() != descriptor->PortCount) {
    // The instance that failed at load never made its ports; make them now.
    fControlConnections.assign(descriptor->PortCount, nullptr);
    hasRunAdding = descriptor->run_adding != nullptr;
    createControlPorts();
  }
  // A fresh instance has no connections, so every stored control link and the audio buffers must
  // be given again.
  reconnectAllPorts();
  if (wasActive) activate();
  return true;
}

void LadspaFX::reconnectAllPorts() {
  for (unsigned long i = 0; i < fControlConnections.size(); ++i) {
    if (fControlConnections[i]) descriptor->connect_port(handle, i, fControlConnections[i]);
  }
  connectAudioPorts(inL, inR, outL, outR);
  // The gain is only pushed to plug-ins that have run_adding.
  if (hasRunAdding) setRunAddingGain(fRunAddingGain);
}

}  // namespace SoundCore
