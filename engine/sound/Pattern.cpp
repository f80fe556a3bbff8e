// Engine patterns and pattern lists: lookup by index, removal of one entry, ownership at destruction.
#include "engine/sound/Pattern.h"

#include <algorithm>

namespace SoundCore {

PatternList::~PatternList() {
  // A pattern listed twice must be deleted once: collect the distinct ones in order first.
  std::vector<Pattern*> distinct;
  distinct.reserve(patterns_.size());
  for (Pattern* pattern : patterns_) {
    if (std::find(distinct.begin(), distinct.end(), pattern) == distinct.end()) distinct.push_back(pattern);
  }
  for (Pattern* pattern : distinct) delete pattern;
}

Pattern* PatternList::get(int index) const {
  if (index < 0 || index >= get_size()) return nullptr;
  return patterns_[static_cast<std::size_t>(index)];
}

Pattern* PatternList::del(Pattern* pattern) {
  const auto it = std::find(patterns_.begin(), patterns_.end(), pattern);
  if (it == patterns_.end()) return nullptr;
  patterns_.erase(it);
  return pattern;
}

}  // namespace SoundCore
