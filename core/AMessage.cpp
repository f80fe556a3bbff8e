// The readable texts of the message classes.
#include "core/AMessage.h"

#include <locale>
#include <sstream>
#include <utility>

#include "core/APayloadPool.h"

namespace {

// Numbers read the same whatever the process locale.
template <class... Parts>
std::string Compose(const Parts&... parts) {
  // Each part is streamed left to right by the fold below, so Compose("Int message = ", 5) gives
  // "Int message = 5"; floats take the stream's default form of six significant digits, so 0.5f
  // prints as 0.5.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  (out << ... << parts);
  return out.str();
}

}  // namespace

AFlarnModeMessage::AFlarnModeMessage(std::string pack, std::string mode)
    : AMessage(kMessageKindFlarnMode), pack_(std::move(pack)), mode_(std::move(mode)) {}

void AFlarnModeMessage::GetPackAndMode(std::string& pack, std::string& mode) const {
  pack = pack_;
  mode = mode_;
}

// Pack and mode are joined as they were given, so a default-built message reads "Flarn mode
// changed to  of ".
std::string AFlarnModeMessage::ToString() const { return "Flarn mode changed to " + mode_ + " of " + pack_; }

std::string AIntMessage::ToString() const { return Compose("Int message = ", value_); }

std::string AFloatMessage::ToString() const { return Compose("Float message = ", value_); }

// The pool hands out fixed blocks, so a pooled message must fit in one; this fails the build
// instead of overrunning a block.
static_assert(sizeof(APooledFloatMessage) <= APayloadPool::kBlockSize);

void* APooledFloatMessage::operator new(std::size_t size) { return APayloadPool::Allocate(size); }

// The destructor is virtual, so deleting through an AMessage pointer still finds this operator
// delete and returns the block to the pool.
void APooledFloatMessage::operator delete(void* block) noexcept { APayloadPool::Release(block); }

std::string ATrackParamMessage::ToString() const {
  return Compose("TrackParamMessage message, value = ", value_, " track index = ", track_);
}

// Printed as [x,y,width,height], e.g. [0,0,0,0] for a default rectangle.
std::string ARectMessage::ToString() const {
  return Compose("[", x_, ",", y_, ",", width_, ",", height_, "]");
}
