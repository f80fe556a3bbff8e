// The engine's five effect slots, the catalogue of LADSPA plug-ins and the table of known labels.
//
// Design note. `Effects` is a process-wide singleton (Instance / Destroy). Its first Instance
// call scans the plug-in folders into the catalogue, unless the program began that scan on a
// thread of its own at start (ScanInBackground): then the first user of the catalogue waits for
// it. One scan at a time builds an object's catalogue, and its users see it only once the scan
// has ended; the loaders (EffectLoaders.cpp, with the
// port maps of EffectPortMaps.h) then create `LadspaFX` instances on the control thread, apply
// the slot's port map while no block can run them, and hand them to a slot with setLadspaFX
// (one stereo instance) or setLadspaFXPair (a mono effect's two halves, linked), which wire the
// instances to their slot's buffers and swap them in under the engine lock. Slots 0-2 are send
// effects fed by the sampler's send buses; slots 3 and 4 are inserts that work in place on the
// master output. The engine's construction loads the default chain (AudioEngine::SetupEffects);
// the firmware reaches the slots only through EffectsApi (AEffectManager.h).
//
// Threads. The audio thread runs the slots with processSlots: each slot under a try-lock of the
// engine lock; when the lock is busy the rest of the block's effects are skipped, so a thread
// that holds the engine lock (a driver being stopped, a slot being replaced) never waits for
// the audio thread while the audio thread waits for it. The sampler reads the slot places
// without the engine lock to mix its sends; the audio thread therefore brackets every block
// with an AudioBlockScope, and an instance taken out of a slot is deleted only after the block
// that may still use it has ended.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AAudioBlockCounter.h"
#include "engine/audio/LadspaFX.h"
#include "engine/sound/Object.h"

namespace SoundCore {

struct APortMap;
class ALadspaCatalogueCache;

// What the effect slots need of the engine's working state: the master output buffers of the
// current block, null while no audio driver is connected.
struct AMasterBuffers {
  // Written by the audio thread when the driver's buffers change, read by slot wiring under the
  // engine lock.
  std::atomic<float*> masterOutL{nullptr};
  std::atomic<float*> masterOutR{nullptr};
};

// Scans plug-in folders for LADSPA libraries. Only regular files whose names end in ".so" are
// loaded; a library that cannot be loaded or offers no descriptor is reported and skipped.
// `ownPluginFolder` (the program's own plug-ins) is scanned first, whatever its place in
// `folders`, and a label one of its libraries offers is taken from there alone. Folders that do
// not exist are skipped silently, a folder listed twice is scanned once, and the names of one
// folder are taken in sorted order so the catalogue is the same on every machine. Only
// descriptors with one audio input and one output, or two and two, are catalogued.
// With a cache, a library whose entry matches its path, size and time stamp is not opened: its
// entry stands for it (a library that could not be loaded is reported again); the others are
// opened and the cache is saved with what the scan saw.
std::vector<LadspaFXInfo> ScanLadspaFolders(const std::vector<std::string>& folders,
                                            const std::string& ownPluginFolder,
                                            ALadspaCatalogueCache* cache = nullptr);

class Effects : public Object {
 public:
  static constexpr int kSlotCount = 5;
  static constexpr int kSendSlotCount = 3;  // slots 0, 1, 2; slots 3 and 4 are inserts
  static constexpr int kLabelTableSize = 21;
  // The slots of the default chain.
  static constexpr int kReverbSlot = 0;
  static constexpr int kEchoSlot = 1;
  static constexpr int kSelectableSlot = 2;
  static constexpr int kEqualizerSlot = 3;
  static constexpr int kLimiterSlot = 4;
  // The label-table entries of the fixed slots' effects.
  static constexpr int kReverbEntry = 0;
  static constexpr int kEchoEntry = 1;
  static constexpr int kEqualizerEntry = 2;
  static constexpr int kLimiterEntry = 3;
  // Label-table entry that holds the Name (not the label) of the descriptor labelled "Chorus1".
  static constexpr int kChorusNameEntry = 10;
  static constexpr const char* kChorusLabel = "Chorus1";
  static constexpr const char* kLockHolder = "Effects::setLadspaFX";
  static constexpr const char* kAudioLockHolder = "audioEngine_process";

  enum class SlotRun { Ran, Idle, LockBusy };

  struct Slot {
    std::atomic<LadspaFX*> left{nullptr};
    std::atomic<LadspaFX*> right{nullptr};
  };

  // The singleton; the first call constructs it and scans the plug-in folders. While the scan
  // ScanInBackground began runs, a call waits for it to end.
  static Effects* Instance();
  static void Destroy();
  // Constructs the singleton and starts its scan on a thread of its own, so that the scan runs
  // while the program starts; nothing when the singleton exists already. The scan is the one
  // Instance would do, its catalogue cache written once the first user of the catalogue has it.
  static void ScanInBackground();
  // Waits until no scan of the singleton runs any more (before the process ends).
  static void AwaitBackgroundScan();
  // Empties every slot (the instances are deleted once no audio block uses them). Also done at
  // process exit, before the plug-in libraries' own exit handlers free their descriptors.
  void ReleaseAllInstances();

  // Five empty slots, no engine state, an empty catalogue (Instance adds the scan).
  Effects();
  // Waits for a scan still running on its own thread.
  ~Effects() override;
  Effects(const Effects&) = delete;
  Effects& operator=(const Effects&) = delete;

  // The catalogue; scans the folders of the engine preferences while it is empty, through the
  // user's catalogue cache (only libraries new or changed since the last scan are opened). Waits
  // for a scan running on another thread and takes its result (and rethrows what it threw).
  const std::vector<LadspaFXInfo>& ScanPlugins();
  // Starts the scan ScanPlugins would do on a thread of its own and returns at once; nothing
  // while the catalogue is filled or a scan runs. ScanPlugins, getCatalogue, setCatalogue and
  // getLabelTableEntry wait for it; the cache is written by the first ScanPlugins after it.
  void ScanPluginsInBackground();
  // A library is about to serve an instance: releases the instances at exit before the
  // library's own exit handlers run (see Effects.cpp).
  static void NoteLibraryInUse(const std::string& path);
  // The catalogue as it stands (after a scan under way has ended).
  const std::vector<LadspaFXInfo>& getCatalogue() const;
  // Replaces the catalogue (a scan of other folders).
  void setCatalogue(std::vector<LadspaFXInfo> catalogue);

  // The label-table text of `entry`; entry kChorusNameEntry gives the Name of the catalogued
  // "Chorus1" descriptor (empty when there is none), an entry outside the table "".
  std::string getLabelTableEntry(int entry) const;

  void AttachEngineState(AMasterBuffers* state) { fEngineState.store(state); }
  AMasterBuffers* getEngineState() const { return fEngineState.load(); }

  // The rate at which effect instances are to be created: the engine's actual rate.
  static unsigned long getSampleRate();
  // Re-instantiates every installed instance at a new engine rate (after a driver change).
  void changeSampleRate(unsigned long sampleRate);

  // Installs one instance (or none) into one place of a slot (channel 0 = left, 1 = right)
  // and deletes what was there. The instance is wired for the slot and activated. A right
  // instance left in the slot when the left one changes follows its own controls again (it
  // never reads the ports of a deleted left instance); LinkChannelControls links it anew.
  void setLadspaFX(std::unique_ptr<LadspaFX> effect, int slot, int channel);
  // Installs a stereo instance (or none) as the slot's only instance.
  void setLadspaFX(std::unique_ptr<LadspaFX> effect, int slot);
  // Installs the two instances of a mono effect in one step: the right one already reads the
  // left one's control values, and no block sees one new half beside one old half.
  void setLadspaFXPair(std::unique_ptr<LadspaFX> left, std::unique_ptr<LadspaFX> right, int slot);
  // Makes the slot's right instance read the left instance's control values (under the engine
  // lock: the audio thread never runs an instance whose ports are being connected).
  void LinkChannelControls(int slot);

  // A number that changes whenever the left instance of the slot is replaced or removed (and
  // when the effects object that held it is destroyed). Process-wide and never repeated, so a
  // holder of one of the instance's control ports can tell that the port has gone.
  static std::uint64_t SlotSerial(int slot);

  // --- The loaders of the default chain and of the selectable slot. ---
  // Each loads the catalogued plug-in of its slot (one instance for a stereo plug-in, a linked
  // pair for a mono one), disabled, at volume 1.0 and with its port map applied, and installs
  // it; without the plug-in in the catalogue the slot keeps what it has.
  void LoadReverb();     // slot 0, "freeverb3"
  void LoadEcho();       // slot 1, "tap_stereo_echo"; its right delay and feedback follow the left
  void LoadEqualizer();  // slot 3, "Parametric1"
  void LoadLimiter();    // slot 4, "fastLookaheadLimiter"
  // Slot 2: the plug-in whose descriptor Name equals the argument, with the slot-2 map of its
  // label. False (the slot unchanged) when no catalogued plug-in has that name or it cannot be
  // instantiated.
  bool LoadSlot2Plugin(const std::string& descriptorName);

  // The instance in a slot place (channel 0 = left, 1 = right), or null. (Defined below: the audio
  // thread asks it a dozen times a block.)
  LadspaFX* getLadspaFX(int slot, int channel = 0) const;

  // Connects an instance's audio ports as its slot and channel ask, given the master buffers.
  static void wireForSlot(LadspaFX& effect, int slot, int channel, const AMasterBuffers* master);

  // Audio thread: runs one slot for `frames` frames under a try-lock of the engine lock, and
  // for a send slot that runs in place adds its output into the master buffers.
  SlotRun processSlot(int slot, uint32_t frames);
  // Audio thread: runs slots 0 to 4 in order while `budgetLeft()` answers true; a busy engine
  // lock ends the block's effects. Returns the number of slots run.
  template <typename BudgetLeft>
  int processSlots(uint32_t frames, BudgetLeft&& budgetLeft) {
    int ran = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (!budgetLeft()) break;
      const SlotRun run = processSlot(slot, frames);
      if (run == SlotRun::LockBusy) break;
      if (run == SlotRun::Ran) ++ran;
    }
    return ran;
  }

  // Brackets one audio block on the audio thread (sampler sends and effect slots inside it).
  class AudioBlockScope : public AAudioBlockCounter::Scope {
   public:
    explicit AudioBlockScope(Effects& effects) : AAudioBlockCounter::Scope(effects.fAudioBlocks) {}
  };

 private:
  // Deletes instances taken out of the slots once no audio block can still use them.
  void retire(std::vector<LadspaFX*> removed);
  // Under the engine lock: the slot's left instance changes.
  static void BumpSlotSerial(int slot);
  // Waits under fScanMutex until no scan runs on the scan thread.
  void AwaitScan(std::unique_lock<std::mutex>& lock) const;
  // Under fScanMutex, once AwaitScan has returned: joins the ended scan thread and, the first
  // time after it, writes the catalogue cache it left and rethrows what it threw.
  void TakeBackgroundScan();
  // Loads every catalogued record with the label into a fixed slot (the last one stays).
  void LoadFixedSlot(int slot, int labelEntry, const APortMap& map);
  // Loads one record: one stereo instance or a linked mono pair, prepared by `prepare` before
  // it is installed. False when an instance could not be made (nothing is installed then).
  template <typename Prepare>
  bool LoadRecord(const LadspaFXInfo& info, int slot, Prepare&& prepare);

  std::array<Slot, kSlotCount> fSlots;
  // Written under fScanMutex, and never while fScanRunning (the scan thread's).
  std::vector<LadspaFXInfo> fCatalogue;
  // The scan on its own thread: it runs while fScanRunning is set (under fScanMutex), and
  // fScanEnded tells its end; fScanUntaken stays set until a user of the catalogue has taken its
  // result. A foreground scan holds fScanMutex throughout: no two scans build the catalogue.
  mutable std::mutex fScanMutex;
  mutable std::condition_variable fScanEnded;
  bool fScanRunning = false;
  std::atomic<bool> fScanUntaken{false};
  std::thread fScanThread;
  std::unique_ptr<ALadspaCatalogueCache> fUnsavedCache;  // what the scan thread saw, to be written
  std::exception_ptr fScanError;
  std::atomic<AMasterBuffers*> fEngineState{nullptr};
  AAudioBlockCounter fAudioBlocks;
};

inline LadspaFX* Effects::getLadspaFX(int slot, int channel) const {
  if (slot < 0 || slot >= kSlotCount || channel < 0 || channel > 1) return nullptr;
  return channel == 0 ? fSlots[slot].left.load() : fSlots[slot].right.load();
}

}  // namespace SoundCore
