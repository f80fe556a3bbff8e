// A minimal LADSPA host for the tests: loads the built LadderHighpass library with dlopen, the way
// the program's effect host does, and runs instances of its filter over float buffers.
#pragma once

#include <dlfcn.h>
#include <ladspa.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace LadderHighpassTest {

inline const std::string kLibraryPath = std::string(TAMBORO_PLUGIN_DIR) + "/LadderHighpass.so";

enum Port : unsigned long {
  kInput = 0,
  kOutput = 1,
  kInputGainDb = 2,
  kFrequency = 3,
  kExpFmGain = 4,
  kOutputGainDb = 5,
  kPortCount = 6
};

// The library, open for the object's lifetime.
class Library {
 public:
  Library() {
    handle_ = dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("dlopen failed: " + std::string(dlerror()));
    entry_ = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(handle_, "ladspa_descriptor"));
    if (entry_ == nullptr) throw std::runtime_error("ladspa_descriptor is not exported");
  }
  ~Library() { dlclose(handle_); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const LADSPA_Descriptor* Descriptor(unsigned long index) const { return entry_(index); }
  const LADSPA_Descriptor& Filter() const {
    const LADSPA_Descriptor* d = entry_(0);
    if (d == nullptr) throw std::runtime_error("no descriptor at index 0");
    return *d;
  }

 private:
  void* handle_ = nullptr;
  LADSPA_Descriptor_Function entry_ = nullptr;
};

// One instance, activated, with its control ports connected to values the test can change
// between runs (all at their defaults: 0).
class Instance {
 public:
  Instance(const LADSPA_Descriptor& descriptor, unsigned long sampleRate) : d_(descriptor) {
    handle_ = d_.instantiate(&d_, sampleRate);
    if (handle_ == nullptr) throw std::runtime_error("instantiate returned null");
    for (unsigned long port = kInputGainDb; port < kPortCount; ++port)
      d_.connect_port(handle_, port, &controls_[port]);
    d_.activate(handle_);
  }
  ~Instance() {
    d_.deactivate(handle_);
    d_.cleanup(handle_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  LADSPA_Handle handle() const { return handle_; }
  float& Control(Port port) { return controls_[port]; }
  void Activate() { d_.activate(handle_); }
  void SetRunAddingGain(float gain) { d_.set_run_adding_gain(handle_, gain); }

  void Run(const float* in, float* out, unsigned long frames) {
    Connect(in, out);
    d_.run(handle_, frames);
  }
  void RunAdding(const float* in, float* out, unsigned long frames) {
    Connect(in, out);
    d_.run_adding(handle_, frames);
  }
  // Runs the whole input through the filter in calls of the given sizes, cycling through them.
  std::vector<float> Render(const std::vector<float>& in, const std::vector<unsigned long>& calls) {
    std::vector<float> out(in.size());
    size_t done = 0;
    for (size_t c = 0; done < in.size(); ++c) {
      const unsigned long n = std::min<unsigned long>(calls[c % calls.size()], in.size() - done);
      Run(in.data() + done, out.data() + done, n);
      done += n;
    }
    return out;
  }

 private:
  void Connect(const float* in, float* out) {
    // LADSPA hands the input buffer over as non-const; the filter only reads it.
    d_.connect_port(handle_, kInput, const_cast<float*>(in));
    d_.connect_port(handle_, kOutput, out);
  }

  const LADSPA_Descriptor& d_;
  LADSPA_Handle handle_ = nullptr;
  std::array<float, kPortCount> controls_{};
};

}  // namespace LadderHighpassTest
