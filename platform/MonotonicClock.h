// Time stamps of the whole program: a monotonic clock in double milliseconds from process start.
#pragma once

namespace Platform {

// Milliseconds since the first call in this process (the clock starts at static
// initialisation), never going backwards.
double NowMs();

}  // namespace Platform
