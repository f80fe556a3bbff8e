// The names of the ten time signatures a pattern can have, in index order ("4/4" is index 3).
//
// The list lives here, below the documents, because the value texts of the properties show it too.
#pragma once

#include <array>

inline constexpr std::array<const char*, 10> kTimeSignatureNames{
    "2/2", "2/4", "3/4", "4/4", "5/4", "7/4", "6/8", "7/8", "9/8", "12/8",
};
