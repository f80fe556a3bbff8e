// Message 1000: a sample file was dropped on a pad. The panel's pad broadcasts it; the view
// hands a copy to the firmware as the payload of event 33, and the kit mode loads the file into
// that pad.
#pragma once

#include <string>

#include "core/AMessage.h"
#include "storage/AHardwareFile.h"

class APadSampleChange : public AMessage {
 public:
  static constexpr std::uint32_t kKind = 11;

  // Pad -1 and the empty file.
  APadSampleChange() : AMessage(kKind) {}
  APadSampleChange(int padIndex, const AHardwareFile& sampleFile)
      : AMessage(kKind), pad(padIndex), sample(sampleFile) {}
  APadSampleChange(const APadSampleChange&) = default;
  // Copies the pad and the file; the kind stays.
  APadSampleChange& operator=(const APadSampleChange& other) {
    pad = other.pad;
    sample = other.sample;
    return *this;
  }
  ~APadSampleChange() override = default;

  // "Pad sample change message = " and the file as it writes itself.
  std::string ToString() const override;
  // A copy on the heap for the caller, or null when it cannot be allocated.
  virtual APadSampleChange* Clone() const;
  const AHardwareFile& GetFile() const { return sample; }

  int pad = -1;
  AHardwareFile sample;
};
