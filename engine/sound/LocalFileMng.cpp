// The engine's XML value readers and writers, for TinyXML nodes and tinyxml2 elements.
#include "engine/sound/LocalFileMng.h"

#include <locale.h>
#include <tinyxml.h>
#include <tinyxml2.h>

#include <climits>
#include <cstdlib>
#include <optional>

namespace SoundCore {
namespace {

// The same text is written by writeXmlBool and compared by ReadBool, so only an exact "true" reads
// as true: "TRUE" or "1" read as false.
constexpr const char* kTrueText = "true";
constexpr const char* kFalseText = "false";

// The "C" locale, made once: documents are read the same whatever the process locale is.
locale_t CLocale() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The text of the first child called name, when there is one and it has content.
std::optional<std::string> FindText(const TiXmlNode* node, const std::string& name) {
  // A null node, a missing child or an empty child such as <gain/> all give nullopt, so the
  // caller's default applies.
  if (node == nullptr) return std::nullopt;
  const TiXmlNode* child = node->FirstChild(name.c_str());
  if (child == nullptr) return std::nullopt;
  // Only the child's first node is read. Its Value is returned as the text.
  const TiXmlNode* content = child->FirstChild();
  if (content == nullptr || content->Value() == nullptr) return std::nullopt;
  return std::string(content->Value());
}

std::optional<std::string> FindText(const tinyxml2::XMLElement* element, const std::string& name) {
  if (element == nullptr) return std::nullopt;
  // Unlike the TinyXML overload, this one matches child elements only.
  const tinyxml2::XMLElement* child = element->FirstChildElement(name.c_str());
  if (child == nullptr) return std::nullopt;
  const tinyxml2::XMLNode* content = child->FirstChild();
  if (content == nullptr || content->Value() == nullptr) return std::nullopt;
  return std::string(content->Value());
}

template <typename Node>
std::string ReadString(const Node* node, const std::string& name, const std::string& defaultValue) {
  return FindText(node, name).value_or(defaultValue);
}

template <typename Node>
float ReadFloat(const Node* node, const std::string& name, float defaultValue) {
  const auto text = FindText(node, name);
  // Text that is present but not a number reads as 0, not as the default: "<gain>abc</gain>" gives
  // 0.
  return text ? LocalFileMng::TextToFloat(text->c_str()) : defaultValue;
}

template <typename Node>
int ReadInt(const Node* node, const std::string& name, int defaultValue) {
  const auto text = FindText(node, name);
  // Parsing stops at the first non-digit, so "12.7" reads as 12 and "abc" reads as 0.
  return text ? LocalFileMng::TextToInt(text->c_str()) : defaultValue;
}

template <typename Node>
bool ReadBool(const Node* node, const std::string& name, bool defaultValue) {
  const auto text = FindText(node, name);
  // The comparison is exact and case-sensitive, with no trimming of surrounding spaces.
  return text ? *text == kTrueText : defaultValue;
}

}  // namespace

int LocalFileMng::TextToInt(const char* text) {
  // atoi's reading without its undefined overflow: out-of-range numbers stop at the int limits.
  const long value = std::strtol(text, nullptr, 10);
  // With a 64-bit long, "3000000000" parses in full and is clamped here to INT_MAX. A value beyond
  // long itself comes back from strtol already at LONG_MAX or LONG_MIN and is then clamped too.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

float LocalFileMng::TextToFloat(const char* text) {
  // Reading in the C locale keeps "0.5" at one half even when the process locale uses a decimal
  // comma.
  return static_cast<float>(strtod_l(text, nullptr, CLocale()));
}

std::string LocalFileMng::readXmlString(const TiXmlNode* node, const std::string& name,
                                        const std::string& defaultValue, bool, bool) {
  // The two trailing bool parameters are accepted and ignored by every reader.
  return ReadString(node, name, defaultValue);
}

float LocalFileMng::readXmlFloat(const TiXmlNode* node, const std::string& name, float defaultValue,
                                 bool, bool) {
  return ReadFloat(node, name, defaultValue);
}

int LocalFileMng::readXmlInt(const TiXmlNode* node, const std::string& name, int defaultValue, bool,
                             bool) {
  return ReadInt(node, name, defaultValue);
}

bool LocalFileMng::readXmlBool(const TiXmlNode* node, const std::string& name, bool defaultValue,
                               bool) {
  return ReadBool(node, name, defaultValue);
}

std::string LocalFileMng::readXmlString(const tinyxml2::XMLElement* element, const std::string& name,
                                        const std::string& defaultValue, bool, bool) {
  return ReadString(element, name, defaultValue);
}

float LocalFileMng::readXmlFloat(const tinyxml2::XMLElement* element, const std::string& name,
                                 float defaultValue, bool, bool) {
  return ReadFloat(element, name, defaultValue);
}

int LocalFileMng::readXmlInt(const tinyxml2::XMLElement* element, const std::string& name,
                             int defaultValue, bool, bool) {
  return ReadInt(element, name, defaultValue);
}

bool LocalFileMng::readXmlBool(const tinyxml2::XMLElement* element, const std::string& name,
                               bool defaultValue) {
  return ReadBool(element, name, defaultValue);
}

void LocalFileMng::writeXmlString(TiXmlNode* parent, const std::string& name, const std::string& text) {
  // With a null parent nothing is allocated and nothing is written.
  if (parent == nullptr) return;
  auto* element = new TiXmlElement(name.c_str());
  // LinkEndChild hands the new nodes to their parent, and the parent then owns and frees them.
  element->LinkEndChild(new TiXmlText(text.c_str()));
  parent->LinkEndChild(element);
}

void LocalFileMng::writeXmlBool(TiXmlNode* parent, const std::string& name, bool value) {
  // Writes the same "true"/"false" texts that ReadBool compares against, so a written value reads
  // back unchanged.
  writeXmlString(parent, name, value ? kTrueText : kFalseText);
}

}  // namespace SoundCore
