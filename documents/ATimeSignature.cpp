// The fixed table of time signatures.
#include "documents/ATimeSignature.h"

#include <algorithm>
#include <array>

namespace {

struct Signature {
  int beatsPerBar;
  int beatUnitPower;
};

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

constexpr std::array<const char*, ATimeSignature::kCount> kNames{
    "2/2", "2/4", "3/4", "4/4", "5/4", "7/4", "6/8", "7/8", "9/8", "12/8",
};

}  // namespace

void ATimeSignature::SetIndex(int index) { index_ = std::clamp(index, 0, kCount - 1); }

int ATimeSignature::GetBeatsPerBar() const { return kSignatures[index_].beatsPerBar; }

int ATimeSignature::GetBeatUnitPower() const { return kSignatures[index_].beatUnitPower; }

const char* const* ATimeSignature::GetNamesBegin() { return kNames.data(); }

const char* const* ATimeSignature::GetNamesEnd() { return kNames.data() + kNames.size(); }
