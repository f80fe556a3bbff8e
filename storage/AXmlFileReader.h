// Reading XML documents from disk, for TinyXML and for tinyxml2.
//
// Every XML file the program reads goes through these functions instead of the libraries' own
// LoadFile. They read the file themselves and hand the parser its bytes followed by a run of
// zero bytes: TinyXML steps over a multi-byte UTF-8 sequence without looking for the end of its
// text, so a file that ends in a broken sequence made it read past a buffer that held only the
// data and one terminator (a pack identity file on a removable volume is read as soon as the
// volume is mounted). Only regular files, or links to one, are read: a FIFO or a device at a
// document's path would block the reader for ever, and a folder is no document.
//
// Safe from any thread on documents that the caller owns; not from the audio callback (these
// calls block on the disk).
#pragma once

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class TiXmlDocument;

enum class XmlFileStatus {
  Read,        // the bytes were read
  Missing,     // nothing at the path
  NotAFile,    // a folder, FIFO, socket or device
  Unreadable,  // it could not be opened or read (permissions, I/O error)
  TooLarge,    // longer than kMaxXmlFileBytes
};

// No document of ours comes near this; a larger file is refused rather than held in memory.
inline constexpr std::uintmax_t kMaxXmlFileBytes = 64u << 20;
// Zero bytes after the data: more than the longest step TinyXML takes over a UTF-8 sequence.
inline constexpr std::size_t kXmlFilePadding = 16;

// The file's bytes followed by kXmlFilePadding zero bytes (text is left empty unless Read).
XmlFileStatus ReadXmlFileBytes(const std::filesystem::path& file, std::string& text);

// Replaces the document with the file's content, as TiXmlDocument::LoadFile does (line ends
// normalized, the document's value set to the path); false when the file cannot be read or does
// not parse, with the document's error set (TIXML_ERROR_OPENING_FILE when it was not read).
bool LoadXmlFile(TiXmlDocument& document, const std::filesystem::path& file);

// Replaces the document with the file's content, with tinyxml2's own results:
// XML_ERROR_FILE_NOT_FOUND when nothing is there, XML_ERROR_FILE_COULD_NOT_BE_OPENED when it is
// no file or cannot be opened, XML_ERROR_FILE_READ_ERROR when reading fails or it is too large,
// else the result of parsing.
tinyxml2::XMLError LoadXmlFile(tinyxml2::XMLDocument& document, const std::filesystem::path& file);

// A sentence naming the path for a status other than Read ("... is not a file").
std::string DescribeXmlFileStatus(XmlFileStatus status, const std::filesystem::path& file);
