// The XML text values of the storage's files: one child element holding one text per value.
//
// The same reading and writing rules as the engine's document helpers, kept here because the
// storage lies below the engine. Safe from any thread on documents that the caller owns.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class TiXmlDocument;
class TiXmlNode;
class TiXmlElement;
namespace tinyxml2 {
class XMLElement;
class XMLPrinter;
}

// The value of the first child node of the node's first child element with that name; the
// default when the node is null or the child is missing or empty.
std::string ReadXmlText(const TiXmlNode* node, const char* name, const std::string& fallback);
std::string ReadXmlText(const tinyxml2::XMLElement* node, const char* name, const std::string& fallback);

// Appends a child element with that name holding one text node.
void WriteXmlText(TiXmlNode* parent, const char* name, const std::string& text);

// The document as text, as TinyXML saves it.
std::string PrintXmlDocument(const TiXmlDocument& document);

// Prints the element, its attributes and everything under it without white space between
// elements (the printer's compact form): a document written element by element through one
// printer never has to be held whole. TinyXML reads the text back as the same elements, texts
// and attributes.
void PrintXmlElementCompact(tinyxml2::XMLPrinter& printer, const TiXmlElement& element);

// Appends the tinyxml2 element's attributes, texts and child elements to the TinyXML element.
// A child element for which keepEmpty(its name) is true is appended without its content.
void CopyXmlElement(const tinyxml2::XMLElement& from, TiXmlElement& to,
                    const std::function<bool(const char*)>& keepEmpty = nullptr);

// Saves the document atomically (see AtomicFile.h); false with the reason when it fails.
bool SaveXmlDocumentAtomically(const TiXmlDocument& document, const std::filesystem::path& file,
                               std::string* error = nullptr);
