// The LADSPA face of the LadderHighpass library: its one descriptor and the entry points a host calls.
#include <ladspa.h>

#include "plugins/ladder_highpass/Ladspa_Mvchpf1.h"

namespace {

// The descriptor's UniqueID field.
constexpr unsigned long kUniqueId = 1960;
constexpr LADSPA_PortDescriptor kAudioIn = LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO;
constexpr LADSPA_PortDescriptor kAudioOut = LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO;
constexpr LADSPA_PortDescriptor kControlIn = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
constexpr LADSPA_PortRangeHintDescriptor kBounded = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE;
// The ports that carry this hint default to 0, which lies inside each of their ranges; Exp FM gain
// has no default hint.
constexpr LADSPA_PortRangeHintDescriptor kBoundedDefault0 = kBounded | LADSPA_HINT_DEFAULT_0;

// Array positions are the Mvchpf1Port numbers: audio in and out, then four controls.
constexpr LADSPA_PortDescriptor kPortDescriptors[kMvchpf1PortCount] = {kAudioIn,   kAudioOut,  kControlIn,
                                                                       kControlIn, kControlIn, kControlIn};

const char* const kPortNames[kMvchpf1PortCount] = {"Input",     "Output",      "Input gain (dB)",
                                                   "Frequency", "Exp FM gain", "Output gain (dB)"};

// Audio ports take no hints; the gains are bounded in dB, and Frequency in the units Process adds
// to its octave offset.
constexpr LADSPA_PortRangeHint kPortHints[kMvchpf1PortCount] = {
    {0, 0.0f, 0.0f},
    {0, 0.0f, 0.0f},
    {kBoundedDefault0, -60.0f, 10.0f},
    {kBoundedDefault0, -6.0f, 6.0f},
    {kBounded, 0.0f, 10.0f},
    {kBoundedDefault0, -15.0f, 15.0f},
};

// The handle is the pointer Instantiate returned.
LadspaPlugin* Plugin(LADSPA_Handle instance) { return static_cast<LadspaPlugin*>(instance); }

LADSPA_Handle Instantiate(const LADSPA_Descriptor* /*descriptor*/, unsigned long sampleRate) {
  // Null when there is no memory (see LadspaPlugin's operator new): nothing may throw into the host.
  return new Ladspa_Mvchpf1(static_cast<float>(sampleRate));
}

// SetPortPointer ignores port numbers outside the table.
void ConnectPort(LADSPA_Handle instance, unsigned long port, LADSPA_Data* data) {
  Plugin(instance)->SetPortPointer(port, data);
}

// Activation and deactivation both clear the state; the flag is passed but Reset does not use it.
void Activate(LADSPA_Handle instance) { Plugin(instance)->Reset(true); }
void Deactivate(LADSPA_Handle instance) { Plugin(instance)->Reset(false); }
// Run stores the output; RunAdding adds it, scaled by the last gain given to SetRunAddingGain.
void Run(LADSPA_Handle instance, unsigned long frames) { Plugin(instance)->Process(frames, false); }
void RunAdding(LADSPA_Handle instance, unsigned long frames) { Plugin(instance)->Process(frames, true); }

void SetRunAddingGain(LADSPA_Handle instance, LADSPA_Data gain) { Plugin(instance)->SetRunAddingGain(gain); }

// Deletes through the base pointer: the virtual destructor runs, then LadspaPlugin's operator
// delete frees the block.
void Cleanup(LADSPA_Handle instance) { delete Plugin(instance); }

// Positional initialisation, so the order must follow LADSPA_Descriptor's fields;
// ImplementationData is null.
const LADSPA_Descriptor kDescriptor = {
    kUniqueId,
    "Mvchpf-1",
    LADSPA_PROPERTY_REALTIME | LADSPA_PROPERTY_HARD_RT_CAPABLE,
    "Mvchpf1",
    "Tamboro Virtual developers",
    "GNU General Public License version 2, Tamboro Virtual developers",
    kMvchpf1PortCount,
    kPortDescriptors,
    kPortNames,
    kPortHints,
    nullptr,
    Instantiate,
    ConnectPort,
    Activate,
    Run,
    RunAdding,
    SetRunAddingGain,
    Deactivate,
    Cleanup,
};

}  // namespace

// A host asks for index 0, 1 and so on until it gets null, so only index 0 yields a plugin; C
// linkage and default visibility let it find the symbol by name.
extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(
    unsigned long index) {
  return index == 0 ? &kDescriptor : nullptr;
}
