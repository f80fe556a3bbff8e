// The MIDI clock master's thread and the transport messages.
#include "firmware/AMidiClockMaster.h"

#include <cmath>
#include <mutex>
#include <set>

#include "core/AMidiOutput.h"
#include "firmware/AFirmware.h"
#include "firmware/ASystemSettings.h"
#include "documents/ABeatClock.h"

namespace {

constexpr int kClock = 0xF8;
constexpr int kSongPosition = 0xF2;
constexpr int kStart = 0xFA;
constexpr int kContinue = 0xFB;
constexpr int kStop = 0xFC;
constexpr PmTimestamp kAtOnce = 0;
constexpr float kFallbackTempo = 120.0f;
constexpr int kFallbackTicksPerQuarter = 96;
// The longest time, in milliseconds, that stopping the thread in SetRunning waits for run to
// return.
constexpr int kStopTimeoutMs = 10000;

// The Continue helpers waiting for their tick.
std::mutex& PendingHelpersMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<AContinueHelper*>& PendingHelpers() {
  static std::set<AContinueHelper*> helpers;
  return helpers;
}

// Read at each send, so switching the setting affects the next message; with no settings object
// nothing is sent.
bool ClockOut() {
  const ASystemSettings* settings = ASystemSettings::Instance();
  return settings != nullptr && settings->GetMidiClockOut();
}

// Sends from the firmware thread: waits for the output like any note.
void Send(int status, int data1 = 0, int data2 = 0) {
  if (!ClockOut()) return;
  if (AMidiOutput* output = AMidiOutput::Instance()) output->SendToAll(status, data1, data2, kAtOnce);
}

// Without a linked engine getter the clock assumes 96 ticks per quarter, and Tempo below assumes
// 120 BPM.
int TicksPerQuarter() {
  const AFirmwareLinks& links = AFirmware::Instance().Links();
  return links.getTicksPerQuarter ? links.getTicksPerQuarter() : kFallbackTicksPerQuarter;
}

float Tempo() {
  const AFirmwareLinks& links = AFirmware::Instance().Links();
  return links.getBpm ? links.getBpm() : kFallbackTempo;
}

}  // namespace

AMidiClockMaster::AMidiClockMaster() : juce::Thread(kThreadName) {}

AMidiClockMaster::~AMidiClockMaster() {
  SetRunning(false);
  AContinueHelper::DropPending();
}

// The mutex keeps start and stop requests from the firmware and GUI threads in sequence; a request
// for the state already set returns at once, so repeated calls never start a second thread or stop
// twice.
void AMidiClockMaster::SetRunning(bool running) {
  const std::lock_guard<std::mutex> lock(runMutex_);
  if (running_ == running) return;
  running_ = running;
  if (running) {
    // Below normal (3 on the old 0-10 scale); a system that refuses a priority gets the default.
    if (!startThread(juce::Thread::Priority::low)) startThread();
  } else {
    stopThread(kStopTimeoutMs);
  }
}

double AMidiClockMaster::ClockIntervalMs() {
  // Integer division: 480 ticks per quarter gives 20 ticks per clock, 96 gives 4, and anything
  // below 24 gives 0.
  const int ticksPerClock = TicksPerQuarter() / kClocksPerQuarter;
  const double interval = ticksPerClock * TickDurationMs(Tempo());
  // Resolutions below 24 ticks or a tempo of 0 would make the thread send without pause.
  if (!(interval > 0.0) || !std::isfinite(interval))
    return kFallbackTicksPerQuarter / kClocksPerQuarter * 60000.0 /
           (kFallbackTicksPerQuarter * kFallbackTempo);
  return interval;
}

void AMidiClockMaster::SendStart() { Send(kStart); }

void AMidiClockMaster::SendStop() { Send(kStop); }

void AMidiClockMaster::SendSongPosition(int tick) {
  // Example: tick 1000 at 96 ticks per quarter is 10 quarters, 40 sixteenths, sent as data bytes
  // 40 and 0; 800 sixteenths go as 32 and 6 (6 × 128 + 32); the two 7-bit bytes hold 0..16383.
  const int position = tick < 0 ? 0 : tick;
  const int ticksPerQuarter = TicksPerQuarter();
  const int quarters = ticksPerQuarter > 0 ? position / ticksPerQuarter : 0;
  const int sixteenths = 4 * quarters;
  Send(kSongPosition, sixteenths & 0x7F, (sixteenths >> 7) & 0x7F);
}

void AMidiClockMaster::SendContinue(int tick) {
  // The song position goes first, at once, so Continue always follows it; the helper then owns
  // itself: it deletes itself after its tick, or DropPending deletes it. If the timer refuses it,
  // its destructor takes it out of the pending set again and Continue goes at once.
  SendSongPosition(tick);
  APortTimeService* timer = APortTimeService::Instance();
  if (timer == nullptr) {
    Send(kContinue);
    return;
  }
  auto* helper = new AContinueHelper;
  try {
    timer->AddClient(helper, 1);
  } catch (...) {
    delete helper;
    Send(kContinue);
  }
}

void AMidiClockMaster::run() {
  double next = juce::Time::getMillisecondCounterHiRes();
  double correction = 0.0;
  while (!threadShouldExit()) {
    // Each clock is handed over stamped Now() plus one interval, so the output plays it when due
    // while the thread waits. Example at 20.83 ms: a wake 1 ms late gives correction 1, so the
    // next wait, measured from that late wake, is 19.83 ms and lands back on the grid.
    const double interval = static_cast<float>(ClockIntervalMs()) - correction;
    const double target = next + interval;
    if (ClockOut()) {
      if (AMidiOutput* output = AMidiOutput::Instance())
        output->SendToAllUnlessDevicesChange(kClock, 0, 0,
                                             AMidiOutput::Now() + static_cast<PmTimestamp>(interval));
    }
    // Counted even when the setting is off or there is no output, so GetClockTurns shows the
    // thread's pace, not what was sent.
    ++turns_;
    const double wake = WaitUntil(target);
    next = wake;
    correction = wake - target;
  }
}

double AMidiClockMaster::WaitUntil(double targetMs) {
  double now = 0.0;
  while (!threadShouldExit()) {
    now = juce::Time::getMillisecondCounterHiRes();
    if (now >= targetMs) return now;
    // Sleeps half of what remains, at most 20 ms, while more than 2 ms remain, then yields until
    // the target: 20 ms left sleeps 10, then about 5, 2 and 1, so an oversleep stays small.
    const int remaining = static_cast<int>(targetMs - now);
    if (remaining > kSpinMs) {
      sleep(std::min(remaining / 2, kLongestSleepMs));
    } else {
      juce::Thread::yield();
    }
  }
  return now;
}

// Registered at construction, before the timer knows the helper, so DropPending can find any
// helper that has not yet run.
AContinueHelper::AContinueHelper() {
  const std::lock_guard<std::mutex> lock(PendingHelpersMutex());
  PendingHelpers().insert(this);
}

AContinueHelper::~AContinueHelper() {
  // The helper leaves the timer before leaving the set, so no tick can still be running on it as
  // it is freed.
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
  const std::lock_guard<std::mutex> lock(PendingHelpersMutex());
  PendingHelpers().erase(this);
}

void AContinueHelper::OnTimer(double) {
  // With the setting off or no output the helper sends nothing but still ends.
  if (ClockOut()) {
    AMidiOutput* output = AMidiOutput::Instance();
    if (output != nullptr && !output->TrySendToAll(kContinue, 0, 0, kAtOnce)) return;  // busy: next tick
  }
  {
    const std::lock_guard<std::mutex> lock(PendingHelpersMutex());
    // Being dropped: the one dropping it deletes it once this tick is over.
    if (PendingHelpers().erase(this) == 0) return;
  }
  delete this;
}

void AContinueHelper::DropPending() {
  // The set is swapped out under the lock and the helpers are deleted only after the lock is
  // released, because each destructor takes the same non-recursive mutex. An OnTimer running
  // meanwhile finds itself gone from the set and leaves the deletion to this loop.
  std::set<AContinueHelper*> dropped;
  {
    const std::lock_guard<std::mutex> lock(PendingHelpersMutex());
    dropped.swap(PendingHelpers());
  }
  // Each destructor leaves the timer, which waits out a tick under way.
  for (AContinueHelper* helper : dropped) delete helper;
}
