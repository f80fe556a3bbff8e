// The fixed table of time signatures.
#include "documents/ATimeSignature.h"

#include <algorithm>
#include <array>

#include "core/ATimeSignatureNames.h"

namespace {

struct Signature {
  int beatsPerBar;
  int beatUnitPower;
};

// Row i describes the signature at index i, and the beat unit is 2 to beatUnitPower: row 3, {4,
// 2}, is 4/4 and {6, 3} is 6/8.
constexpr std::array<Signature, ATimeSignature::kCount> kSignatures{{
    {2, 1},
    {2, 2},
    {3, 2},
    {4, 2},
    {5, 2},
    {7, 2},
    {6, 3},
    {7, 3},
    {9, 3},
    {12, 3},
}};

// A name list of any other length stops the build, so the names and kSignatures stay in index
// step.
static_assert(kTimeSignatureNames.size() == ATimeSignature::kCount);

}  // namespace

// Clamping keeps index_ a valid row for the unchecked array reads below: -5 becomes 0 and 42
// becomes 9.
void ATimeSignature::SetIndex(int index) { index_ = std::clamp(index, 0, kCount - 1); }

int ATimeSignature::GetBeatsPerBar() const { return kSignatures[index_].beatsPerBar; }

int ATimeSignature::GetBeatUnitPower() const { return kSignatures[index_].beatUnitPower; }

const char* const* ATimeSignature::GetNamesBegin() { return kTimeSignatureNames.data(); }

const char* const* ATimeSignature::GetNamesEnd() { return kTimeSignatureNames.data() + kTimeSignatureNames.size(); }
