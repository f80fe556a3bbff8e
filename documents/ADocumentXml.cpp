// Text content, (name, file) pairs and short file references of the documents.
#include "documents/ADocumentXml.h"

#include <tinyxml.h>

namespace {

// Only the first child node of that name counts; if that node is not an element the result is
// null, as it is when there is no such node.
const TiXmlElement* ChildElement(const TiXmlElement* parent, const char* name) {
  const TiXmlNode* child = parent->FirstChild(name);
  return child != nullptr ? child->ToElement() : nullptr;
}

}  // namespace

const TiXmlElement* XmlReadText(const TiXmlElement* element, std::string& text) {
  // An empty text is written as an element without a child: it reads back as the empty text.
  const TiXmlNode* first = element->FirstChild();
  text = first != nullptr ? first->Value() : std::string();
  return element;
}

TiXmlElement* XmlAppendText(TiXmlElement* element, const std::string& text) {
  // TinyXML copies the temporary text node into the element, so nothing here has to outlive the
  // call.
  element->InsertEndChild(TiXmlText(text.c_str()));
  return element;
}

TiXmlElement* XmlWriteStringFilePair(TiXmlElement* parent, const StringFilePair& pair) {
  // Both child elements are built locally and copied in by InsertEndChild, key first, then the
  // file.
  TiXmlElement first(kXmlPairFirstItem);
  XmlAppendText(&first, pair.first);
  parent->InsertEndChild(first);
  TiXmlElement second(kXmlPairSecondItem);
  AHardwareFile::WriteXml(&second, pair.second);
  parent->InsertEndChild(second);
  return parent;
}

const TiXmlElement* XmlReadStringFilePair(const TiXmlElement* parent, StringFilePair& pair) {
  // Both halves are read into locals first, so a missing element leaves an empty key or a default
  // file rather than the pair's old value.
  std::string first;
  AHardwareFile second;
  if (const TiXmlElement* element = ChildElement(parent, kXmlPairFirstItem)) XmlReadText(element, first);
  if (const TiXmlElement* element = ChildElement(parent, kXmlPairSecondItem))
    AHardwareFile::ReadXml(element, second);
  pair.first = std::move(first);
  pair.second = std::move(second);
  return parent;
}

void XmlWriteHardwareFile(TiXmlElement* element, const AHardwareFile& file) {
  // Both attributes are written even for an empty path, so a reader always finds the pair.
  element->SetAttribute(kXmlPathAttribute, file.GetPath().c_str());
  element->SetAttribute(kXmlFilesystemAttribute, file.GetFilesystem().GetFilesystemName().c_str());
}
