// The XML text values of the storage's files: one child element holding one text per value.
//
// The same reading and writing rules as the engine's document helpers, kept here because the
// storage lies below the engine. Safe from any thread on documents that the caller owns.
#pragma once

#include <filesystem>
#include <string>

class TiXmlDocument;
class TiXmlNode;
namespace tinyxml2 {
class XMLElement;
}

// The value of the first child node of the node's first child element with that name; the
// default when the node is null or the child is missing or empty.
std::string ReadXmlText(const TiXmlNode* node, const char* name, const std::string& fallback);
std::string ReadXmlText(const tinyxml2::XMLElement* node, const char* name, const std::string& fallback);

// Appends a child element with that name holding one text node.
void WriteXmlText(TiXmlNode* parent, const char* name, const std::string& text);

// The document as text, as TinyXML saves it.
std::string PrintXmlDocument(const TiXmlDocument& document);

// Saves the document atomically (see AtomicFile.h); false with the reason when it fails.
bool SaveXmlDocumentAtomically(const TiXmlDocument& document, const std::filesystem::path& file,
                               std::string* error = nullptr);
