// The version, maker and credits texts.
#include "core/AVersionTexts.h"

#include <array>
#include <cstdio>
#include <string>

#include "core/AUtilities.h"

namespace {

// snprintf cuts the version text to 255 characters and always leaves room for the terminator.
constexpr std::size_t kVersionTextSize = 256;
// Lines end with a carriage return alone, with no line feed.
constexpr const char* kLineEnd = "\r";

constexpr const char* kMakerWebAddress = "https://www.morvane.invalid/";
constexpr const char* kMakerLine = "Morvane - made by musicians for musicians";

// The credits block: the maker, the two teams, then the people by their part in the work.
constexpr const char* kMaker = "Morvane";
constexpr const char* kProductDesign = "Product design: the Morvane design team";
constexpr const char* kSoftwareEngineering = "Software engineering: the Morvane engineering team";
constexpr const char* kEngineeringHeading = "Engineering/Sound Design";
constexpr std::array<const char*, 8> kEngineers = {
    "Morvane audio engineering", "Morvane sound design",   "Morvane signal processing", "Morvane firmware",
    "Morvane user interface",    "Morvane sample library", "Morvane testing",           "Morvane documentation"};
constexpr const char* kSessionHeading = "Session Performance:";
// The generated player lines are numbered from 1 up to this count, inclusive.
constexpr int kSessionPlayers = 28;

constexpr const char* kProductName = "Tamboro Virtual";
constexpr const char* kFrameworkCredit = " uses the JUCE framework by its authors (https://juce.invalid/)";
constexpr const char* kPluginsHeading = "Plug-ins:";

struct PluginPackage {
  const char* name;     // the package's Debian name
  const char* address;  // its web address
};
// The LADSPA packages of the engine's catalogue, in its order: cmt, FIL, foo, mcp, swh, tap.
constexpr std::array<PluginPackage, 6> kPluginPackages = {{
    {"cmt", "https://cmt.invalid/"},
    {"fil-plugins", "https://fil-plugins.invalid/"},
    {"foo (no Debian package)", "https://foo-plugins.invalid/"},
    {"mcp-plugins", "https://mcp-plugins.invalid/"},
    {"swh-plugins", "https://swh-plugins.invalid/"},
    {"tap-plugins", "https://tap-plugins.invalid/"},
}};

// Appends the carriage return that ends each line.
std::string Line(const std::string& text) { return text + kLineEnd; }

std::string BuildCredits() {
  std::string text;
  text += Line(kMaker);
  text += Line(kProductDesign);
  text += Line(kSoftwareEngineering);
  // A bare line end after a finished line leaves an empty line between blocks.
  text += kLineEnd;
  text += Line(kEngineeringHeading);
  for (const char* engineer : kEngineers) text += Line(engineer);
  text += kLineEnd;
  text += Line(kSessionHeading);
  for (int player = 1; player <= kSessionPlayers; ++player)
    text += Line("Morvane session player " + std::to_string(player));
  text += kLineEnd;

  // The product name gets no line end of its own; the framework credit continues it on the same
  // line.
  text += kProductName;
  text += Line(kFrameworkCredit);
  text += kLineEnd;
  text += Line(kPluginsHeading);
  for (const PluginPackage& package : kPluginPackages)
    text += Line(std::string(package.name) + " by its authors (" + package.address + ")") + kLineEnd;
  return text;
}

}  // namespace

const char* GetVersionText() {
  // A function-local static is built exactly once, however many threads ask first.
  static const std::array<char, kVersionTextSize> text = [] {
    std::array<char, kVersionTextSize> buffer{};
    // The version string returned by GetProductVersion lives until the end of this full
    // expression, so its c_str stays valid for the whole call. The buffer was zero-filled before
    // printing.
    std::snprintf(buffer.data(), buffer.size(), "Version %s", GetProductVersion().c_str());
    return buffer;
  }();
  // The static array lasts until the program ends, so every caller gets the same lasting pointer.
  return text.data();
}

const char* GetCreditsText() {
  // Built once on the first request; the string is never changed afterwards, so its c_str stays
  // valid.
  static const std::string text = BuildCredits();
  return text.c_str();
}

// Returns a pointer to a string literal, which has static storage.
const char* GetMakerWebAddress() { return kMakerWebAddress; }

const char* GetMakerLine() { return kMakerLine; }
