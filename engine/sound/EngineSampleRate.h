// The sample rate the engine renders at, as the sound model needs it before and between drivers.
//
// The voice filters compute their coefficients for this rate. It is 44100 Hz until an audio
// driver (or an export's writer) starts and sets its own rate; it is one atomic word, so any
// thread may read it and the engine sets it from whichever thread starts the driver.
#pragma once

namespace SoundCore {

// The rate in force before any driver has run.
inline constexpr float kDefaultEngineSampleRate = 44100.0f;

float GetEngineSampleRate();

// Sets the rate the engine now renders at; a rate that is not positive is ignored.
void SetEngineSampleRate(float hz);

}  // namespace SoundCore
