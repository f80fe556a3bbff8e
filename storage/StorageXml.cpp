/*
 * Connects TinyXML and tinyxml2. It reads text values from either library, writes TinyXML values,
 * prints TinyXML elements through a tinyxml2 printer, copies tinyxml2 trees into TinyXML, and
 * saves printed documents through SaveFileAtomically.
 */
#include "storage/StorageXml.h"

#include <tinyxml.h>
#include <tinyxml2.h>

#include "storage/AtomicFile.h"

std::string ReadXmlText(const TiXmlNode* node, const char* name, const std::string& fallback) {
  if (!node) return fallback;
  const TiXmlElement* child = node->FirstChildElement(name);
  if (!child || !child->FirstChild()) return fallback;
  const char* value = child->FirstChild()->Value();
  // "<name></name>" has no child, and an empty value is treated as missing, so both cases give the
  // fallback. "<name>x</name>" gives "x".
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
  // TinyXML's InsertEndChild inserts a copy, so the local element may end with this call.
  element.InsertEndChild(TiXmlText(text));
  parent->InsertEndChild(element);
}

std::string PrintXmlDocument(const TiXmlDocument& document) {
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

// Only elements, texts and comments are printed. Other nodes, such as declarations, are left out.
void PrintXmlElementCompact(tinyxml2::XMLPrinter& printer, const TiXmlElement& element) {
  constexpr bool kCompact = true;
  printer.OpenElement(element.Value(), kCompact);
  for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute != nullptr; attribute = attribute->Next())
    printer.PushAttribute(attribute->Name(), attribute->Value());
  for (const TiXmlNode* child = element.FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (const TiXmlElement* childElement = child->ToElement()) {
      PrintXmlElementCompact(printer, *childElement);
    } else if (const TiXmlText* text = child->ToText()) {
      // The CDATA flag is passed on so that a CDATA section is printed as CDATA again.
      printer.PushText(text->Value(), text->CDATA());
    } else if (const TiXmlComment* comment = child->ToComment()) {
      printer.PushComment(comment->Value());
    }
  }
  printer.CloseElement(kCompact);
}

void CopyXmlElement(const tinyxml2::XMLElement& from, TiXmlElement& to,
                    const std::function<bool(const char*)>& keepEmpty) {
  for (const tinyxml2::XMLAttribute* attribute = from.FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next())
    to.SetAttribute(attribute->Name(), attribute->Value());
  for (const tinyxml2::XMLNode* child = from.FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (const tinyxml2::XMLElement* element = child->ToElement()) {
      auto* copy = new TiXmlElement(element->Name());
      // The child is linked before its content is filled in, and LinkEndChild gives the parent
      // ownership of it.
      to.LinkEndChild(copy);
      // Attributes are copied inside the recursive call, so a child kept empty loses them too. A
      // null keepEmpty copies everything.
      if (!keepEmpty || !keepEmpty(element->Name())) CopyXmlElement(*element, *copy, keepEmpty);
    } else if (const tinyxml2::XMLText* text = child->ToText()) {
      auto* copy = new TiXmlText(text->Value());
      copy->SetCDATA(text->CData());
      to.LinkEndChild(copy);
    }
  }
}

bool SaveXmlDocumentAtomically(const TiXmlDocument& document, const std::filesystem::path& file,
                               std::string* error) {
  // The whole document is printed into memory before the save begins.
  return SaveFileAtomically(file, PrintXmlDocument(document), error);
}
