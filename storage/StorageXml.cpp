#include "storage/StorageXml.h"

#include <tinyxml.h>
#include <tinyxml2.h>

#include "storage/AtomicFile.h"

std::string ReadXmlText(const TiXmlNode* node, const char* name, const std::string& fallback) {
  if (!node) return fallback;
  const TiXmlElement* child = node->FirstChildElement(name);
  if (!child || !child->FirstChild()) return fallback;
  const char* value = child->FirstChild()->Value();
  return (value && *value) ? std::string(value) : fallback;
}

std::string ReadXmlText(const tinyxml2::XMLElement* node, const char* name, const std::string& fallback) {
  if (!node) return fallback;
  const tinyxml2::XMLElement* child = node->FirstChildElement(name);
  if (!child || !child->FirstChild()) return fallback;
  const char* value = child->FirstChild()->Value();
  return (value && *value) ? std::string(value) : fallback;
}

void WriteXmlText(TiXmlNode* parent, const char* name, const std::string& text) {
  TiXmlElement element(name);
  element.InsertEndChild(TiXmlText(text));
  parent->InsertEndChild(element);
}

std::string PrintXmlDocument(const TiXmlDocument& document) {
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

bool SaveXmlDocumentAtomically(const TiXmlDocument& document, const std::filesystem::path& file,
                               std::string* error) {
  return SaveFileAtomically(file, PrintXmlDocument(document), error);
}
