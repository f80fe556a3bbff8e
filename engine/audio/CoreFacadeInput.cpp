// The engine facade's audio-input settings: the sampler's input monitor.
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/sound/Sampler.h"

namespace Core {
namespace {

// The monitor switch and the sends reach the sampler without the engine object.
SoundCore::Sampler* EngineSampler() { return SoundCore::AudioEngine::Instance()->GetSampler(); }

}  // namespace

void SetInputMonitoring(bool on) { EngineSampler()->SetInputMonitoring(on); }

void SetInputGain(float gain) { GetEngine()->setInputGain(gain); }

float GetInputGain() { return GetEngine()->getInputGain(); }

void SetInputConfiguration(int configuration) { GetEngine()->setInputConfiguration(configuration); }

void SetInputPan(float pan) { GetEngine()->setInputPan(pan); }

void SetInputSendLevel(int send, float level) { EngineSampler()->SetInputSendLevel(send, level); }

}  // namespace Core
