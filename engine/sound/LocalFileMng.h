// Reading and writing the simple values of every XML document: child elements holding one text.
//
// Readers take a node (null allowed), the child's name and a default: the default is the answer
// when there is no node, no child of that name, or the child is empty. Numbers are read as the C
// library's atoi and atof read them, always in the "C" locale; a flag is true only for the exact
// text "true". Stateless: every operation is static and safe from any thread that owns the node.
#pragma once

#include <string>

class TiXmlNode;
namespace tinyxml2 {
class XMLElement;
}

namespace SoundCore {

class LocalFileMng {
 public:
  LocalFileMng() = delete;

  // TinyXML form. The trailing flags are accepted for callers that pass them and are not read.
  static std::string readXmlString(const TiXmlNode* node, const std::string& name,
                                   const std::string& defaultValue, bool canBeEmpty = false,
                                   bool shouldExist = true);
  static float readXmlFloat(const TiXmlNode* node, const std::string& name, float defaultValue,
                            bool canBeEmpty = false, bool shouldExist = true);
  static int readXmlInt(const TiXmlNode* node, const std::string& name, int defaultValue,
                        bool canBeEmpty = false, bool shouldExist = true);
  static bool readXmlBool(const TiXmlNode* node, const std::string& name, bool defaultValue,
                          bool shouldExist = true);

  // tinyxml2 form: the same answers.
  static std::string readXmlString(const tinyxml2::XMLElement* element, const std::string& name,
                                   const std::string& defaultValue, bool canBeEmpty = false,
                                   bool shouldExist = true);
  static float readXmlFloat(const tinyxml2::XMLElement* element, const std::string& name,
                            float defaultValue, bool canBeEmpty = false, bool shouldExist = true);
  static int readXmlInt(const tinyxml2::XMLElement* element, const std::string& name,
                        int defaultValue, bool canBeEmpty = false, bool shouldExist = true);
  static bool readXmlBool(const tinyxml2::XMLElement* element, const std::string& name,
                          bool defaultValue);

  // Appends <name>text</name> to the parent; an empty text still gets its (empty) text node.
  static void writeXmlString(TiXmlNode* parent, const std::string& name, const std::string& text);
  static void writeXmlBool(TiXmlNode* parent, const std::string& name, bool value);

  // The conversions the readers use, exposed for callers that already hold the text.
  static int TextToInt(const char* text);
  static float TextToFloat(const char* text);
};

}  // namespace SoundCore
