// The effect slots: plug-in scan, slot wiring and installation, and running the slots per block.
#include "engine/audio/Effects.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "core/ALog.h"
#include "engine/audio/ALadspaCatalogueCache.h"
#include "engine/audio/AudioEngine.h"
#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/Preferences.h"
#include "platform/Folders.h"

namespace SoundCore {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryPoint = "ladspa_descriptor";
constexpr const char* kLibraryEnding = ".so";
constexpr const char* kOwnPluginFolderName = "plugins";

// The system's vocabulary of known plug-ins; entry 10 is looked up by descriptor name.
constexpr std::array<const char*, Effects::kLabelTableSize> kLabelTable = {
    "freeverb3",     "tap_stereo_echo",   "Parametric1", "fastLookaheadLimiter",
    "tap_reflector", "tap_vibrato",       "tap_pitch",   "lpf",
    "hpf",           "disintegrator",     nullptr,       "Chorus1",
    "Phaser1+LFO",   "tap_chorusflanger", "Mvclpf-1",    "Mvchpf-1",
    "vynil",         "foverdrive",        "valve",       "foldover",
    "valveRect"};

std::atomic<Effects*> sInstance{nullptr};

// The serial of each slot's left instance; values come from one counter and never repeat.
std::atomic<std::uint64_t> sSerialCounter{0};
std::array<std::atomic<std::uint64_t>, Effects::kSlotCount> sSlotSerials{};

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::vector<std::string> SortedLibraryNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (EndsWith(name, kLibraryEnding)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CountAudioPorts(const LADSPA_Descriptor& d, uint32_t& inputs, uint32_t& outputs) {
  inputs = outputs = 0;
  for (unsigned long i = 0; i < d.PortCount; ++i) {
    const LADSPA_PortDescriptor pd = d.PortDescriptors[i];
    if (!LADSPA_IS_PORT_AUDIO(pd)) continue;
    if (LADSPA_IS_PORT_INPUT(pd)) ++inputs;
    if (LADSPA_IS_PORT_OUTPUT(pd)) ++outputs;
  }
}

bool IsCatalogued(uint32_t inputs, uint32_t outputs) {
  return (inputs == 1 && outputs == 1) || (inputs == 2 && outputs == 2);
}

// Plug-in libraries written in C++ free their descriptors in exit handlers of their own, which
// the C library runs in the reverse order of registration (a library registers its handlers when
// it is opened). Instances still installed at exit must go before that: the handler that releases
// them is registered after every scan that opened a library for the first time, so it runs first.
std::mutex gOpenedLibrariesMutex;
std::set<std::string> gOpenedLibraries;

void ReleaseInstancesAtExit() {
  if (Effects* effects = sInstance.load()) effects->ReleaseAllInstances();
}

// Notes a library as opened; true when it was not before.
bool NoteLibraryOpened(const std::string& path) {
  std::lock_guard<std::mutex> lock(gOpenedLibrariesMutex);
  return gOpenedLibraries.insert(path).second;
}

// Adds `frames` samples of `from` into `into`; kept branch-free so the compiler vectorises it.
void AddInto(float* __restrict into, const float* __restrict from, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) into[i] += from[i];
}

// The stamp the cache keys a library by; 0 when the file cannot be looked at.
std::int64_t ModifiedNs(const std::string& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return 0;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Opens the library and reads its descriptors; `opened` tells whether this opened it first.
ALadspaCatalogueCache::Library ReadLibrary(const std::string& path, bool& openedFirst) {
  ALadspaCatalogueCache::Library library;
  ADynamicLibrary dynamic(path);
  auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dynamic.GetSymbol(kEntryPoint));
  openedFirst = dynamic.IsLoaded() && NoteLibraryOpened(path);
  if (!entry || !entry(0)) return library;
  library.loadable = true;
  for (unsigned long i = 0; const LADSPA_Descriptor* d = entry(i); ++i) {
    ALadspaCatalogueCache::Descriptor descriptor;
    descriptor.name = d->Name ? d->Name : "";
    descriptor.label = d->Label ? d->Label : "";
    CountAudioPorts(*d, descriptor.inputs, descriptor.outputs);
    library.descriptors.push_back(std::move(descriptor));
  }
  return library;
}

// ScanLadspaFolders without writing the cache: the cache keeps what the scan saw.
std::vector<LadspaFXInfo> ReadLadspaFolders(const std::vector<std::string>& folders,
                                            const std::string& ownPluginFolder,
                                            ALadspaCatalogueCache* cache) {
  std::vector<std::string> order;
  if (!ownPluginFolder.empty()) order.push_back(ownPluginFolder);
  order.insert(order.end(), folders.begin(), folders.end());

  std::vector<LadspaFXInfo> catalogue;
  std::set<fs::path> scanned;
  std::set<std::string> ownLabels;
  bool openedNewLibrary = false;
  for (std::size_t f = 0; f < order.size(); ++f) {
    const std::string& folder = order[f];
    const bool isOwnFolder = f == 0 && !ownPluginFolder.empty();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) continue;
    const fs::path identity = fs::weakly_canonical(folder, ec);
    if (!scanned.insert(ec ? fs::path(folder) : identity).second) continue;

    for (const std::string& name : SortedLibraryNames(folder)) {
      const std::string path = JoinPath(folder, name);
      if (!fs::is_regular_file(path, ec)) continue;
      const std::uintmax_t size = fs::file_size(path, ec);
      const std::int64_t modified = ModifiedNs(path);
      const ALadspaCatalogueCache::Library* cached = cache ? cache->Find(path, size, modified) : nullptr;
      ALadspaCatalogueCache::Library library;
      if (cached) {
        library = *cached;
      } else {
        bool openedFirst = false;
        library = ReadLibrary(path, openedFirst);
        openedNewLibrary = openedNewLibrary || openedFirst;
        library.size = size;
        library.modifiedNs = modified;
      }
      if (cache) cache->Keep(path, library);
      if (!library.loadable) {
        ALog::Err("Error loading the library " + path);
        continue;
      }
      for (ALadspaCatalogueCache::Descriptor& d : library.descriptors) {
        if (!IsCatalogued(d.inputs, d.outputs)) continue;
        LadspaFXInfo info(std::move(d.name));
        info.filename = path;
        info.label = std::move(d.label);
        info.inputAudioCount = d.inputs;
        info.outputAudioCount = d.outputs;
        // Our own build of a plug-in wins over a library elsewhere that uses the same label.
        if (isOwnFolder)
          ownLabels.insert(info.label);
        else if (ownLabels.count(info.label))
          continue;
        catalogue.push_back(std::move(info));
      }
    }
  }
  if (openedNewLibrary) std::atexit(ReleaseInstancesAtExit);
  return catalogue;
}

// The scan of the folders of the engine preferences, our own plug-in folder first.
std::vector<LadspaFXInfo> ReadConfiguredFolders(ALadspaCatalogueCache& cache) {
  const fs::path install = Platform::InstallDirectory();
  const std::string ownFolder = install.empty() ? std::string() : (install / kOwnPluginFolderName).string();
  return ReadLadspaFolders(Preferences::Instance().GetLadspaPath(), ownFolder, &cache);
}

}  // namespace

std::vector<LadspaFXInfo> ScanLadspaFolders(const std::vector<std::string>& folders,
                                            const std::string& ownPluginFolder,
                                            ALadspaCatalogueCache* cache) {
  std::vector<LadspaFXInfo> catalogue = ReadLadspaFolders(folders, ownPluginFolder, cache);
  if (cache) cache->Save();
  return catalogue;
}

void Effects::NoteLibraryInUse(const std::string& path) {
  if (NoteLibraryOpened(path)) std::atexit(ReleaseInstancesAtExit);
}

Effects* Effects::Instance() {
  Effects* effects = sInstance.load();
  if (!effects) {
    effects = new Effects();
    sInstance.store(effects);
    effects->ScanPlugins();
  } else if (effects->fScanUntaken.load()) {
    // The scan ScanInBackground began: its first user waits for it and takes it (the audio
    // thread never comes here, as the engine starts its driver only after that).
    effects->ScanPlugins();
  }
  return effects;
}

void Effects::Destroy() { delete sInstance.exchange(nullptr); }

void Effects::ScanInBackground() {
  if (sInstance.load()) return;
  auto* effects = new Effects();
  sInstance.store(effects);
  effects->ScanPluginsInBackground();
}

void Effects::AwaitBackgroundScan() {
  Effects* effects = sInstance.load();
  if (!effects) return;
  std::unique_lock<std::mutex> lock(effects->fScanMutex);
  effects->AwaitScan(lock);
  if (effects->fScanThread.joinable()) effects->fScanThread.join();
}

void Effects::ReleaseAllInstances() {
  for (int slot = 0; slot < kSlotCount; ++slot) setLadspaFX(nullptr, slot);
}

Effects::Effects() = default;

Effects::~Effects() {
  if (fScanThread.joinable()) fScanThread.join();
  for (int slot = 0; slot < kSlotCount; ++slot) BumpSlotSerial(slot);
  for (Slot& slot : fSlots) {
    delete slot.left.exchange(nullptr);
    delete slot.right.exchange(nullptr);
  }
}

const std::vector<LadspaFXInfo>& Effects::ScanPlugins() {
  std::unique_lock<std::mutex> lock(fScanMutex);
  AwaitScan(lock);
  TakeBackgroundScan();
  if (!fCatalogue.empty()) return fCatalogue;
  // Under the lock throughout: a second caller waits for this scan instead of making its own.
  ALadspaCatalogueCache cache(ALadspaCatalogueCache::DefaultFile());
  fCatalogue = ReadConfiguredFolders(cache);
  cache.Save();
  return fCatalogue;
}

void Effects::ScanPluginsInBackground() {
  const std::lock_guard<std::mutex> lock(fScanMutex);
  if (!fCatalogue.empty() || fScanUntaken.load()) return;
  if (fScanThread.joinable()) fScanThread.join();
  const auto scan = [this] {
    std::unique_ptr<ALadspaCatalogueCache> cache;
    std::vector<LadspaFXInfo> catalogue;
    std::exception_ptr error;
    try {
      cache = std::make_unique<ALadspaCatalogueCache>(ALadspaCatalogueCache::DefaultFile());
      catalogue = ReadConfiguredFolders(*cache);
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> ended(fScanMutex);
      fCatalogue = std::move(catalogue);
      // Written by the first user: at the program's start the user's folder for it may not be
      // made yet.
      fUnsavedCache = std::move(cache);
      fScanError = error;
      fScanRunning = false;
    }
    fScanEnded.notify_all();
  };
  try {
    fScanThread = std::thread(scan);
  } catch (const std::system_error&) {
    return;  // no thread to be had: the first user scans
  }
  // The thread reaches the catalogue only once this lock is released.
  fScanRunning = true;
  fScanUntaken = true;
}

void Effects::AwaitScan(std::unique_lock<std::mutex>& lock) const {
  fScanEnded.wait(lock, [this] { return !fScanRunning; });
}

void Effects::TakeBackgroundScan() {
  if (fScanThread.joinable()) fScanThread.join();
  if (!fScanUntaken.exchange(false)) return;
  if (fUnsavedCache) {
    fUnsavedCache->Save();
    fUnsavedCache.reset();
  }
  if (fScanError) std::rethrow_exception(std::exchange(fScanError, nullptr));
}

const std::vector<LadspaFXInfo>& Effects::getCatalogue() const {
  std::unique_lock<std::mutex> lock(fScanMutex);
  AwaitScan(lock);
  return fCatalogue;
}

void Effects::setCatalogue(std::vector<LadspaFXInfo> catalogue) {
  std::unique_lock<std::mutex> lock(fScanMutex);
  AwaitScan(lock);
  fCatalogue = std::move(catalogue);
}

std::string Effects::getLabelTableEntry(int entry) const {
  if (entry < 0 || entry >= kLabelTableSize) return {};
  if (entry == kChorusNameEntry) {
    std::unique_lock<std::mutex> lock(fScanMutex);
    AwaitScan(lock);
    for (const LadspaFXInfo& info : fCatalogue) {
      if (info.label == kChorusLabel) return info.name;
    }
    return {};
  }
  return kLabelTable[entry];
}

unsigned long Effects::getSampleRate() { return static_cast<unsigned long>(GetEngineSampleRate()); }

void Effects::changeSampleRate(unsigned long sampleRate) {
  AudioEngine* engine = AudioEngine::Instance();
  engine->lock(kLockHolder);
  for (Slot& slot : fSlots) {
    for (LadspaFX* fx : {slot.left.load(), slot.right.load()}) {
      if (fx) fx->changeSampleRate(sampleRate);
    }
  }
  engine->unlock();
}

void Effects::wireForSlot(LadspaFX& fx, int slot, int channel, const AMasterBuffers* master) {
  const bool hasMaster = master && master->masterOutL && master->masterOutR;
  const bool isSend = slot < kSendSlotCount;
  const bool left = channel == 0;
  if (!hasMaster || (isSend && !fx.hasRunAdding)) {
    // No driver yet, or a send that runs in place: its own buffers in and out.
    fx.useRunAdding = false;
    if (left)
      fx.connectAudioPorts(fx.bufferL, fx.bufferR, fx.bufferL, fx.bufferR);
    else
      fx.connectAudioPorts(fx.bufferL, nullptr, fx.bufferL, nullptr);
  } else if (isSend) {
    // A send with run_adding adds its output into the master itself.
    fx.useRunAdding = true;
    if (left)
      fx.connectAudioPorts(fx.bufferL, fx.bufferR, master->masterOutL, master->masterOutR);
    else
      fx.connectAudioPorts(fx.bufferL, nullptr, master->masterOutR, nullptr);
  } else {
    // An insert works in place on the master.
    fx.useRunAdding = false;
    if (left)
      fx.connectAudioPorts(master->masterOutL, master->masterOutR, master->masterOutL, master->masterOutR);
    else
      fx.connectAudioPorts(master->masterOutR, nullptr, master->masterOutR, nullptr);
  }
}

std::uint64_t Effects::SlotSerial(int slot) {
  if (slot < 0 || slot >= kSlotCount) return 0;
  return sSlotSerials[static_cast<std::size_t>(slot)].load(std::memory_order_acquire);
}

void Effects::BumpSlotSerial(int slot) {
  sSlotSerials[static_cast<std::size_t>(slot)].store(sSerialCounter.fetch_add(1) + 1, std::memory_order_release);
}

void Effects::setLadspaFX(std::unique_ptr<LadspaFX> effect, int slot, int channel) {
  if (slot < 0 || slot >= kSlotCount || channel < 0 || channel > 1) return;
  if (effect) effect->activate();
  AudioEngine* engine = AudioEngine::Instance();
  engine->lock(kLockHolder);
  if (effect) wireForSlot(*effect, slot, channel, fEngineState.load());
  std::atomic<LadspaFX*>& place = channel == 0 ? fSlots[slot].left : fSlots[slot].right;
  LadspaFX* old = place.exchange(effect.release());
  if (channel == 0) {
    BumpSlotSerial(slot);
    // The right half of a pair may read the controls of the left instance that is going.
    if (LadspaFX* right = fSlots[slot].right.load()) right->unlinkControlPorts();
  }
  engine->unlock();
  retire({old});
}

void Effects::setLadspaFX(std::unique_ptr<LadspaFX> effect, int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  if (effect) effect->activate();
  AudioEngine* engine = AudioEngine::Instance();
  engine->lock(kLockHolder);
  if (effect) wireForSlot(*effect, slot, 0, fEngineState.load());
  LadspaFX* oldLeft = fSlots[slot].left.exchange(effect.release());
  LadspaFX* oldRight = fSlots[slot].right.exchange(nullptr);
  BumpSlotSerial(slot);
  engine->unlock();
  retire({oldLeft, oldRight});
}

void Effects::setLadspaFXPair(std::unique_ptr<LadspaFX> left, std::unique_ptr<LadspaFX> right, int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  if (!right) {
    setLadspaFX(std::move(left), slot);
    return;
  }
  if (!left) {
    // A right half alone would read nothing the user sets: the slot empties instead.
    setLadspaFX(nullptr, slot);
    return;
  }
  // Neither instance runs yet: linking here needs no lock.
  for (const auto& port : left->inputControlPorts) right->connectControlPort(port->portIndex, &port->value);
  left->activate();
  right->activate();
  AudioEngine* engine = AudioEngine::Instance();
  engine->lock(kLockHolder);
  const AMasterBuffers* master = fEngineState.load();
  wireForSlot(*left, slot, 0, master);
  wireForSlot(*right, slot, 1, master);
  LadspaFX* oldLeft = fSlots[slot].left.exchange(left.release());
  LadspaFX* oldRight = fSlots[slot].right.exchange(right.release());
  BumpSlotSerial(slot);
  engine->unlock();
  retire({oldLeft, oldRight});
}

void Effects::LinkChannelControls(int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  AudioEngine* engine = AudioEngine::Instance();
  engine->lock(kLockHolder);
  LadspaFX* left = fSlots[slot].left.load();
  LadspaFX* right = fSlots[slot].right.load();
  if (left && right) {
    for (const auto& port : left->inputControlPorts) right->connectControlPort(port->portIndex, &port->value);
  }
  engine->unlock();
}

Effects::SlotRun Effects::processSlot(int slot, uint32_t frames) {
  AudioEngine* engine = AudioEngine::Instance();
  if (!engine->tryLock(kAudioLockHolder)) return SlotRun::LockBusy;
  SlotRun result = SlotRun::Idle;
  LadspaFX* left = fSlots[slot].left.load();
  if (left && left->enabled.load(std::memory_order_relaxed)) {
    frames = std::min(frames, LadspaFX::kBufferFrames);
    LadspaFX* right = fSlots[slot].right.load();
    left->processFX(frames);
    if (right) right->processFX(frames);
    const AMasterBuffers* master = fEngineState.load();
    if (slot < kSendSlotCount && !left->useRunAdding && master && master->masterOutL && master->masterOutR) {
      AddInto(master->masterOutL, left->bufferL, frames);
      AddInto(master->masterOutR, right ? right->bufferL : left->bufferR, frames);
    }
    result = SlotRun::Ran;
  }
  engine->unlock();
  return result;
}

void Effects::retire(std::vector<LadspaFX*> removed) {
  removed.erase(std::remove(removed.begin(), removed.end(), nullptr), removed.end());
  if (removed.empty()) return;
  // An audio block that began before the swap may still mix into the old instance's buffers;
  // wait for it to end (never for the next one).
  if (!fAudioBlocks.WaitForBlockEnd()) {
    // Freeing memory a stuck audio block may still touch would be worse than keeping it.
    ALog::Err("Effects: audio block did not end; keeping the replaced effect in memory");
    return;
  }
  for (LadspaFX* fx : removed) delete fx;
}

}  // namespace SoundCore
