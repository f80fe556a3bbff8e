// The block description the engine hands the sampler, gathered from the engine and its effect slots.
#include "engine/sound/SamplerBlock.h"

#include "engine/audio/AudioEngineState.h"
#include "engine/audio/Effects.h"
#include "engine/audio/Engine.h"
#include "engine/audio/LadspaFX.h"

namespace SoundCore {

// Reads instances 0 and 1 of each slot. A slot whose first instance is missing or disabled keeps
// the default entry: inactive, volume 1, null buffers. Only the first instance's enabled flag and
// volume are read; a second instance contributes just its left buffer.
SamplerBlockInfo::Sends CollectSamplerSends(const Effects& effects) {
  SamplerBlockInfo::Sends sends{};
  for (int slot = 0; slot < SamplerBlockInfo::kSendSlotCount; ++slot) {
    LadspaFX* left = effects.getLadspaFX(slot, 0);
    if (left == nullptr || !left->enabled.load()) continue;
    LadspaFX* right = effects.getLadspaFX(slot, 1);
    SamplerSendSlot& send = sends[slot];
    send.active = true;
    send.volume = left->volume.load();
    send.left = left->bufferL;
    send.right = right != nullptr ? right->bufferL : left->bufferR;
  }
  return sends;
}

SamplerBlockInfo MakeSamplerBlockInfo(const Engine& engine, const Effects& effects) {
  SamplerBlockInfo info;
  info.exporting = engine.isExporting();
  info.framePosition = engine.getFramePosition();
  // Every engine state other than Playing, not only a stopped one, takes the real-time frame
  // counter.
  info.noteFramePosition =
      engine.getState() == EngineState::Playing ? info.framePosition : engine.getRealtimeFrames();
  info.sends = CollectSamplerSends(effects);
  return info;
}

}  // namespace SoundCore
