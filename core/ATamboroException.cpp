// Composes the texts of the exception family: serial, tag, message and each class's suffix.
#include "core/ATamboroException.h"

#include <atomic>
#include <cstdio>

namespace {
// Process-wide counter of constructed exceptions. It is atomic so that exceptions built on
// different threads each get their own serial. It starts at 0, so LastSerial reads 0 until the
// first construction.
std::atomic<std::uint32_t> g_serial{0};
}  // namespace

// A function-local static is initialised once, even when threads race on the first call. The
// returned reference therefore stays valid until the program ends.
const std::string& ATamboroException::Tag() {
  static const std::string tag = "[Tamboro]";
  return tag;
}

std::uint32_t ATamboroException::LastSerial() { return g_serial.load(); }

ATamboroException::ATamboroException(const std::string& text) {
  try {
    // fetch_add returns the value before the increment, so adding 1 gives the first exception
    // serial 1, and LastSerial then reads that same 1.
    const std::uint32_t n = g_serial.fetch_add(1) + 1;
    // Composed by appending to a string of its own: GCC 12 warns wrongly (-Wrestrict) about
    // assigning or concatenating short literals into a string here.
    std::string composed;
    composed += '(';
    composed += std::to_string(n);
    composed += ") ";
    composed += Tag();
    composed += ": ";
    composed += text;
    // message_ is set only once the whole text is built, so a failure part-way leaves it empty
    // rather than half-composed.
    message_ = std::move(composed);
  } catch (...) {
    // Composing can only fail for want of memory; an exception must still be throwable.
    message_.clear();
    // With message_ left empty, what() returns an empty string; the only trace of the failure is
    // this line on standard output.
    std::fputs("[Tamboro]Unknown error occured when creating an exception object.\n", stdout);
  }
}

ATamboroException::~ATamboroException() = default;

const char* ATamboroException::what() const noexcept { return message_.c_str(); }

void ATamboroException::AppendSuffix(const char* suffix) {
  try {
    // A base whose composing failed has an empty text, so no subclass shows a bare suffix; a
    // failed append leaves the composed text without its suffix.
    if (!message_.empty()) message_ += suffix;
  } catch (...) {
  }
}

AAllocationException::AAllocationException(const std::string& text) : ATamboroException(text) {
  AppendSuffix(" Not enough resources");
}

AImplementationException::AImplementationException(const std::string& text) : ATamboroException(text) {}

// With serial 5 this reads "(5) [Tamboro]: Failed to get engine instance. Sound engine."
AEngineException::AEngineException() : AEngineException("Failed to get engine instance.") {}

AEngineException::AEngineException(const std::string& text) : ATamboroException(text) {
  AppendSuffix(" Sound engine.");
}

// The prefix joins the caller's text before the base composes, so it stands after the tag: "(3)
// [Tamboro]: File error: <detail>".
AFileException::AFileException(const std::string& detail) : ATamboroException("File error: " + detail) {}

// The empty Verbatim tag picks this private overload, which passes the text on without the "File
// error: " prefix; MissingPack relies on it.
AFileException::AFileException(Verbatim, const std::string& text) : ATamboroException(text) {}

AFileException AFileException::MissingPack(const std::string& filesystemName, const std::string& filesystemId) {
  return AFileException(Verbatim{}, "Missing pack: " + filesystemName + " (" + filesystemId + ")");
}

AMidiSystemException::AMidiSystemException(const std::string& libraryErrorText)
    : ATamboroException(libraryErrorText) {
  AppendSuffix(" Midi systems.");
}

ALedIdCollisionException::ALedIdCollisionException(const std::string& ledId) : ATamboroException(ledId) {
  AppendSuffix(" Led Manager: Id already exists.");
}

APropertyHandlerException::APropertyHandlerException(const std::string& text) : ATamboroException(text) {
  AppendSuffix(" Failed to handle property request.");
}

ASysExException::ASysExException(const std::string& detail) : ATamboroException("SysEx error: " + detail) {}

ASymbolNotFoundException::ASymbolNotFoundException(const std::string& symbolName)
    : ATamboroException(symbolName) {
  // The suffix starts with a colon, so a name "sym" ends as "...: sym: Symbol not found in weak
  // linked library."
  AppendSuffix(": Symbol not found in weak linked library.");
}

AXmlException::AXmlException() : AXmlException("Missing node reading a string") {}

AXmlException::AXmlException(const std::string& text) : ATamboroException(text) {}
