// The transport of the song or pattern controller that is active, for the engine's tick handling.
//
// The song and pattern modes store their transport when they become active and null when they exit
// (firmware thread); the audio thread reads it at every tick, so the pointer is atomic. The transport
// itself is not owned here.
#pragma once

class ATransport;

void SetActiveTransport(ATransport* transport);
// Null when no song or pattern controller is active.
ATransport* GetActiveTransport();
