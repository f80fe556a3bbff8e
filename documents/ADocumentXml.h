// What the document readers and writers share: the archive keys, text content, (name, file)
// pairs and the short form of a file reference.
//
// Two forms of file reference live side by side. Inside documents a reference is written in
// its full form (AHardwareFile::WriteXml: a "Filesystem" element with the pack's identity and a
// "FilePath" element). Where a mode saves its state, and in a pattern file's kit list, the
// short form names the pack by its FilesystemName only: two attributes, "path" and
// "filesystem", on the element the reference belongs to. Its users read the two attributes
// and, for a path that is not empty, make AHardwareFile(path, filesystemName), which takes the
// mounted pack of that name or the Factory pack; an empty path means "no file".
//
// TinyXML elements throughout; stateless, safe from any thread on elements the caller owns.
#pragma once

#include <string>

#include "storage/AHardwareFile.h"

class TiXmlElement;

// The archive keys, used by every reader and writer exactly as written here.
inline constexpr const char* kXmlArrayItem = "ArrayItem";             // element: one item of an array
inline constexpr const char* kXmlMapItem = "MapItem";                 // element: one item of a keyed map
inline constexpr const char* kXmlPairFirstItem = "PairFirstItem";     // element: a pair's key, as text
inline constexpr const char* kXmlPairSecondItem = "PairSecondItem";   // element: a full file reference
inline constexpr const char* kXmlPathAttribute = "path";              // short reference: relative path
inline constexpr const char* kXmlFilesystemAttribute = "filesystem";  // short reference: pack name

// One item of a map of files keyed by a string.
struct StringFilePair {
  std::string first;
  AHardwareFile second;
};

// The value of the element's first child node (its text); the empty text for an element without
// a child, which is how an empty text is written.
const TiXmlElement* XmlReadText(const TiXmlElement* element, std::string& text);

// Appends a text node holding the text as the element's last child.
TiXmlElement* XmlAppendText(TiXmlElement* element, const std::string& text);

// Appends "PairFirstItem" (the key as text) and "PairSecondItem" (the file in its full form)
// to the parent, which the caller has made (a "MapItem").
TiXmlElement* XmlWriteStringFilePair(TiXmlElement* parent, const StringFilePair& pair);

// Reads the two halves; a missing half reads as the empty key or the empty file reference.
const TiXmlElement* XmlReadStringFilePair(const TiXmlElement* parent, StringFilePair& pair);

// The short form: the attributes "path" (the relative path) and "filesystem" (the pack's
// FilesystemName) on the element.
void XmlWriteHardwareFile(TiXmlElement* element, const AHardwareFile& file);
