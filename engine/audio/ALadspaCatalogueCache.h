// What the plug-in scan remembers of each LADSPA library between runs, so that a start-up opens
// no library that has not changed.
//
// Design note. One entry per library file, keyed by its path, size and time stamp; it holds
// whether the library could be loaded and every descriptor it offers (name, label, audio inputs
// and outputs). The scan looks an entry up before it would open a library and replaces the
// entries with what it saw (libraries gone from the folders are forgotten). The file is a small
// text file in the user's engine settings folder, written through a temporary file and a rename
// when that folder's parent exists; a file that cannot be read is an empty cache and a failed
// write is only a slower next start.
// Used on the control thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace SoundCore {

class ALadspaCatalogueCache {
 public:
  struct Descriptor {
    std::string name;
    std::string label;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    bool operator==(const Descriptor&) const = default;
  };
  struct Library {
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0;
    bool loadable = false;
    std::vector<Descriptor> descriptors;
    bool operator==(const Library&) const = default;
  };

  // A cache kept in `file` (empty: in memory only). Reads the file when there is one.
  explicit ALadspaCatalogueCache(std::string file);

  // The entry of the library at `path` when its size and time stamp are still these.
  const Library* Find(const std::string& path, std::uintmax_t size, std::int64_t modifiedNs) const;
  // What the scan saw of one library (or of one it left as it was): kept for the next save.
  void Keep(const std::string& path, Library library);
  // Replaces the entries with those kept since the last save and writes the file when they
  // differ from what it held. False when the file could not be written.
  bool Save();

  // The user's cache file: the engine settings folder of the product documents folder.
  static std::string DefaultFile();

 private:
  void Read();

  std::string file_;
  std::map<std::string, Library> entries_;
  std::map<std::string, Library> kept_;
};

}  // namespace SoundCore
