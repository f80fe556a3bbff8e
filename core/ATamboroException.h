// The program's exception family: every text carries a process-wide serial and the "[Tamboro]" tag.
//
// The base composes its text once, at construction, as "(<serial>) [Tamboro]: <text>";
// subclasses add a fixed prefix to the caller's text or a fixed suffix to the composed
// text. Copies keep the serial of the original. Constructed on any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class ATamboroException : public std::exception {
 public:
  explicit ATamboroException(const std::string& text);
  ATamboroException(const ATamboroException&) = default;
  ATamboroException& operator=(const ATamboroException&) = default;
  ~ATamboroException() override = 0;

  const char* what() const noexcept override;

  // The tag that stands after the serial in every text.
  static const std::string& Tag();
  // The serial given to the most recently constructed exception (0 before the first).
  static std::uint32_t LastSerial();

 protected:
  void AppendSuffix(const char* suffix);

 private:
  std::string message_;
};

class AAllocationException : public ATamboroException {
 public:
  explicit AAllocationException(const std::string& text);
};

class AImplementationException : public ATamboroException {
 public:
  explicit AImplementationException(const std::string& text);
};

class AEngineException : public ATamboroException {
 public:
  AEngineException();
  explicit AEngineException(const std::string& text);
};

class AFileException : public ATamboroException {
 public:
  // "File error: " + detail
  explicit AFileException(const std::string& detail);
  // "Missing pack: " + name + " (" + id + ")": a reference to a file system that is not mounted.
  static AFileException MissingPack(const std::string& filesystemName, const std::string& filesystemId);

 private:
  struct Verbatim {};
  AFileException(Verbatim, const std::string& text);
};

class AMidiSystemException : public ATamboroException {
 public:
  explicit AMidiSystemException(const std::string& libraryErrorText);
};

class ALedIdCollisionException : public ATamboroException {
 public:
  explicit ALedIdCollisionException(const std::string& ledId);
};

class APropertyHandlerException : public ATamboroException {
 public:
  explicit APropertyHandlerException(const std::string& text);
};

class ASysExException : public ATamboroException {
 public:
  // "SysEx error: " + detail
  explicit ASysExException(const std::string& detail);
};

class ASymbolNotFoundException : public ATamboroException {
 public:
  explicit ASymbolNotFoundException(const std::string& symbolName);
};

class AXmlException : public ATamboroException {
 public:
  AXmlException();
  explicit AXmlException(const std::string& text);
};
