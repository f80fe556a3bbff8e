// Reading and writing the simple XML values that every document uses.
#include <clocale>
#include <string>

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <tinyxml2.h>

#include "engine/sound/LocalFileMng.h"

using SoundCore::LocalFileMng;

namespace {

// Each element exercises one parsing case: trailing letters, a non-number, a fraction, exponent
// notation, surrounding spaces, case variants and other words for true, empty text, and a repeated
// name.
constexpr const char* kDocument =
    "<root>"
    "<int>12abc</int><word>abc</word><half>0.5</half><sci>1e3</sci><blank>  42 </blank>"
    "<yes>true</yes><Yes>True</Yes><one>1</one><yesword>yes</yesword>"
    "<empty></empty><twice>first</twice><twice>second</twice>"
    "</root>";

// The same text goes through TinyXML and TinyXML-2, so every helper overload reads identical
// input.
struct Documents {
  TiXmlDocument tiny;
  tinyxml2::XMLDocument tiny2;
  Documents() {
    tiny.Parse(kDocument);
    tiny2.Parse(kDocument);
  }
  const TiXmlNode* Root1() const { return tiny.RootElement(); }
  const tinyxml2::XMLElement* Root2() const { return tiny2.RootElement(); }
};

}  // namespace

TEST(XmlHelpers, NumbersReadAsTheCLibraryReadsThemInBothForms) {
  Documents docs;
  struct Case {
    const char* name;
    int asInt;
    float asFloat;
  };
  const Case cases[] = {
      {"int", 12, 12.0f}, {"word", 0, 0.0f}, {"half", 0, 0.5f}, {"sci", 1, 1000.0f}, {"blank", 42, 42.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocalFileMng::readXmlInt(docs.Root1(), c.name, -7), c.asInt);
    EXPECT_EQ(LocalFileMng::readXmlInt(docs.Root2(), c.name, -7), c.asInt);
    EXPECT_FLOAT_EQ(LocalFileMng::readXmlFloat(docs.Root1(), c.name, -7.0f), c.asFloat);
    EXPECT_FLOAT_EQ(LocalFileMng::readXmlFloat(docs.Root2(), c.name, -7.0f), c.asFloat);
  }
}

TEST(XmlHelpers, FlagIsTrueOnlyForTheExactWordTrue) {
  Documents docs;
  struct Case {
    const char* name;
    bool defaultValue;
    bool expected;
  };
  const Case cases[] = {
      {"yes", false, true},  {"Yes", true, false},    {"one", true, false},
      {"yesword", true, false}, {"missing", true, true}, {"missing", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocalFileMng::readXmlBool(docs.Root1(), c.name, c.defaultValue), c.expected);
    EXPECT_EQ(LocalFileMng::readXmlBool(docs.Root2(), c.name, c.defaultValue), c.expected);
  }
}

TEST(XmlHelpers, MissingNodeChildOrContentGivesTheDefault) {
  Documents docs;
  const TiXmlNode* noNode = nullptr;
  const tinyxml2::XMLElement* noElement = nullptr;
  EXPECT_EQ(LocalFileMng::readXmlString(noNode, "int", "dflt"), "dflt");
  EXPECT_EQ(LocalFileMng::readXmlString(noElement, "int", "dflt"), "dflt");
  // A missing child and an element with no text both fall back to the default, for strings, ints
  // and floats alike.
  for (const char* name : {"missing", "empty"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LocalFileMng::readXmlString(docs.Root1(), name, "dflt"), "dflt");
    EXPECT_EQ(LocalFileMng::readXmlString(docs.Root2(), name, "dflt"), "dflt");
    EXPECT_EQ(LocalFileMng::readXmlInt(docs.Root1(), name, 5), 5);
    EXPECT_FLOAT_EQ(LocalFileMng::readXmlFloat(docs.Root2(), name, 2.5f), 2.5f);
  }
}

TEST(XmlHelpers, FirstOfTwoSameNamedChildrenIsRead) {
  Documents docs;
  EXPECT_EQ(LocalFileMng::readXmlString(docs.Root1(), "twice", ""), "first");
  EXPECT_EQ(LocalFileMng::readXmlString(docs.Root2(), "twice", ""), "first");
}

TEST(XmlHelpers, NamesAreCaseSensitive) {
  Documents docs;
  EXPECT_EQ(LocalFileMng::readXmlString(docs.Root1(), "INT", "none"), "none");
  EXPECT_EQ(LocalFileMng::readXmlString(docs.Root2(), "INT", "none"), "none");
}

TEST(XmlHelpers, WrittenValuesReadBackAndAnEmptyTextIsNotTheDefault) {
  TiXmlElement parent("parent");
  LocalFileMng::writeXmlString(&parent, "name", "Kick 1");
  LocalFileMng::writeXmlString(&parent, "empty", "");
  LocalFileMng::writeXmlBool(&parent, "on", true);
  LocalFileMng::writeXmlBool(&parent, "off", false);
  // LinkEndChild takes ownership of the new element, so the parent deletes it. This element has no
  // text at all.
  parent.LinkEndChild(new TiXmlElement("bare"));

  EXPECT_EQ(LocalFileMng::readXmlString(&parent, "name", ""), "Kick 1");
  // An empty written string reads back as empty, while the bare element without text gives the
  // default.
  EXPECT_EQ(LocalFileMng::readXmlString(&parent, "empty", "dflt"), "");
  EXPECT_EQ(LocalFileMng::readXmlString(&parent, "bare", "dflt"), "dflt");
  EXPECT_TRUE(LocalFileMng::readXmlBool(&parent, "on", false));
  EXPECT_FALSE(LocalFileMng::readXmlBool(&parent, "off", true));

  TiXmlPrinter printer;
  parent.Accept(&printer);
  // Booleans are written as the words true and false, the only form readXmlBool accepts as true.
  EXPECT_NE(std::string(printer.CStr()).find("<on>true</on>"), std::string::npos);
  EXPECT_NE(std::string(printer.CStr()).find("<off>false</off>"), std::string::npos);
}

TEST(XmlHelpers, DecimalPointIsReadWhateverTheProcessLocale) {
  // A German locale reads "0,5" as a half; documents always say "0.5".
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  Documents docs;
  // EXPECT rather than ASSERT, so the reset to "C" below still runs on failure and later tests are
  // not left in this locale.
  EXPECT_FLOAT_EQ(LocalFileMng::readXmlFloat(docs.Root1(), "half", 0.0f), 0.5f);
  std::setlocale(LC_NUMERIC, "C");
}
