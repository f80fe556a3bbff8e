// How the engine's tick loop reaches the transport of the documents, which is built above the engine.
//
// The note queue update calls the active transport (GetActiveTransport) once per tick and once
// per reported beat, on the audio thread while it holds the engine lock. The transport belongs to
// a higher layer, so the engine cannot name its operations: that layer installs the two calls
// here (SetTransportCalls) before it first makes a transport active. Without them, or without an
// active transport, the engine plays its metronome and its queued notes alone.
//
// The calls are atomic words: installed on the firmware thread, read on the audio thread. A
// transport that stops being active is cleared with the engine lock held, so that no tick is
// still inside it when it goes.
#pragma once

class ATransport;

namespace SoundCore {

struct ATransportCalls {
  // ATransport::OnEngineTick: the medium queues the notes of the ticks it covers.
  void (*onEngineTick)(ATransport& transport, int tick) = nullptr;
  // ATransport::OnEngineBeat: the bar and beat clock advances by the code; the medium loops or stops.
  void (*onEngineBeat)(ATransport& transport, int code) = nullptr;
};

// Installs the calls; an empty entry removes one.
void SetTransportCalls(const ATransportCalls& calls);
ATransportCalls GetTransportCalls();

}  // namespace SoundCore
