// The plug-in catalogue cache: one text file of libraries and their descriptors.
#include "engine/audio/ALadspaCatalogueCache.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/AFolders.h"

namespace SoundCore {
namespace {

namespace fs = std::filesystem;

// The first line of the cache file must be exactly this text; a file with any other first line is
// read as an empty cache.
constexpr const char* kHeader = "tamboro-ladspa-catalogue 1";
// Appended as it stands to the documents folder, so it carries its own leading separator.
constexpr const char* kFileName = "/.engine/ladspa_catalogue.txt";

// A text that cannot stand in a tab-separated line is never cached: its library is opened.
bool Storable(const std::string& text) { return text.find_first_of("\t\n\r") == std::string::npos; }

// A library is kept only when its path and every descriptor's name and label fit in a field;
// otherwise Keep drops it and the next scan opens that library again.
bool Storable(const std::string& path, const ALadspaCatalogueCache::Library& library) {
  if (!Storable(path)) return false;
  for (const auto& d : library.descriptors)
    if (!Storable(d.name) || !Storable(d.label)) return false;
  return true;
}

// getline yields no field after a trailing tab, so one empty field is added: "D\tlab\t1\t2\t"
// gives four fields from the loop plus one, five in all, with an empty name.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

}  // namespace

ALadspaCatalogueCache::ALadspaCatalogueCache(std::string file) : file_(std::move(file)) { Read(); }

std::string ALadspaCatalogueCache::DefaultFile() { return GetProductDocumentsFolder() + kFileName; }

void ALadspaCatalogueCache::Read() {
  if (file_.empty()) return;
  std::ifstream in(file_);
  std::string line;
  // A missing file, an empty one or one with a different header leaves the cache empty without any
  // error.
  if (!in || !std::getline(in, line) || line != kHeader) return;
  // Each D line belongs to the last L line before it; a D line with no L line before it counts as
  // damage.
  Library* current = nullptr;
  try {
    while (std::getline(in, line)) {
      const std::vector<std::string> f = Fields(line);
      // L line: path, size, time stamp in nanoseconds, loadable flag. Map elements do not move on
      // insertion, so `current` stays valid. A repeated path replaces the earlier entry,
      // descriptors included.
      if (f.size() == 5 && f[0] == "L") {
        Library library;
        library.size = std::stoull(f[2]);
        library.modifiedNs = std::stoll(f[3]);
        library.loadable = f[4] == "1";
        current = &(entries_[f[1]] = std::move(library));
      } else if (f.size() == 5 && f[0] == "D" && current != nullptr) {
        // D line: label, inputs, outputs, then the name last; Descriptor's field order is name,
        // label, inputs, outputs.
        current->descriptors.push_back({f[4], f[1], static_cast<std::uint32_t>(std::stoul(f[2])),
                                        static_cast<std::uint32_t>(std::stoul(f[3]))});
      } else {
        throw std::invalid_argument("line");
      }
    }
  } catch (const std::exception&) {
    // A damaged cache is no cache: every library is opened again and the file rewritten.
    entries_.clear();
  }
}

const ALadspaCatalogueCache::Library* ALadspaCatalogueCache::Find(const std::string& path,
                                                                  std::uintmax_t size,
                                                                  std::int64_t modifiedNs) const {
  const auto it = entries_.find(path);
  // A size or time stamp that differs from the stored one means the library changed: the caller
  // gets nullptr and opens it.
  if (it == entries_.end() || it->second.size != size || it->second.modifiedNs != modifiedNs) return nullptr;
  return &it->second;
}

void ALadspaCatalogueCache::Keep(const std::string& path, Library library) {
  // Writes to kept_, not entries_, so Find still answers from the previous entries for the whole
  // scan.
  if (Storable(path, library)) kept_[path] = std::move(library);
}

bool ALadspaCatalogueCache::Save() {
  // The comparison must come before the move. An empty kept_ empties the cache, and the new
  // entries replace the old ones even if the file write fails.
  const bool changed = kept_ != entries_;
  entries_ = std::move(kept_);
  kept_.clear();
  // With no file, or with unchanged entries, nothing is written and the result is success.
  if (file_.empty() || !changed) return true;
  std::error_code ec;
  // Only the file's own folder is made: without the user's documents folder (a program that has
  // never saved anything, a test run) the cache stays in memory.
  fs::create_directory(fs::path(file_).parent_path(), ec);
  // The file is written to a temporary first and then renamed, so a failed write leaves the
  // previous file as it was.
  const std::string temporary = file_ + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << kHeader << '\n';
    for (const auto& [path, library] : entries_) {
      out << "L\t" << path << '\t' << library.size << '\t' << library.modifiedNs << '\t'
          << (library.loadable ? 1 : 0) << '\n';
      for (const Descriptor& d : library.descriptors)
        out << "D\t" << d.label << '\t' << d.inputs << '\t' << d.outputs << '\t' << d.name << '\n';
    }
    // The flush makes buffered write errors show in the stream state before it is checked.
    out.flush();
    if (!out) {
      fs::remove(temporary, ec);
      return false;
    }
  }
  // On failure the temporary is removed and false is returned, while the in-memory entries stay
  // updated.
  fs::rename(temporary, file_, ec);
  if (!ec) return true;
  fs::remove(temporary, ec);
  return false;
}

}  // namespace SoundCore
