// TinyXML elements in and out of text, for tests that compare what a writer produced.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

namespace XmlTesting {

// The element as one line of text, without indentation.
inline std::string Print(const TiXmlElement& element) {
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  element.Accept(&printer);
  return printer.Str();
}

// A copy of the root element of the text.
inline TiXmlElement Parse(const std::string& text) {
  TiXmlDocument document;
  document.Parse(text.c_str());
  EXPECT_FALSE(document.Error()) << text;
  return document.RootElement() != nullptr ? *document.RootElement() : TiXmlElement("none");
}

}  // namespace XmlTesting
