// The driver without a device.
#include "engine/audio/NullDriver.h"

namespace SoundCore {

NullDriver::NullDriver(audioProcessCallback, void*) : AudioOutput(kClassName) {}

int NullDriver::init(unsigned) { return 0; }

}  // namespace SoundCore
