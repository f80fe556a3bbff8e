// The documents' shared XML helpers: text content, (name, file) pairs, short file references.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "DocumentsTestSupport.h"
#include "XmlTestSupport.h"
#include "documents/ADocumentXml.h"
#include "storage/StorageXml.h"

namespace {

using DocumentTesting::PackTest;

using XmlTesting::Parse;
using XmlTesting::Print;

// The element and attribute names are pinned to literals: the XML every writer emits and every
// reader expects depends on them.
TEST(DocumentXml, TheArchiveKeysAreTheFilesOwn) {
  EXPECT_STREQ(kXmlArrayItem, "ArrayItem");
  EXPECT_STREQ(kXmlMapItem, "MapItem");
  EXPECT_STREQ(kXmlPairFirstItem, "PairFirstItem");
  EXPECT_STREQ(kXmlPairSecondItem, "PairSecondItem");
  EXPECT_STREQ(kXmlPathAttribute, "path");
  EXPECT_STREQ(kXmlFilesystemAttribute, "filesystem");
}

TEST(DocumentXml, TextIsAppendedAndReadAsTheFirstChildNode) {
  TiXmlElement element("Name");
  // Both helpers return the element they were given, so calls can be chained.
  EXPECT_EQ(XmlAppendText(&element, "Fat Beat"), &element);
  EXPECT_EQ(Print(element), "<Name>Fat Beat</Name>");
  std::string text = "unchanged";
  EXPECT_EQ(XmlReadText(&element, text), &element);
  EXPECT_EQ(text, "Fat Beat");

  const TiXmlElement nested = Parse("<Outer><Inner>x</Inner>tail</Outer>");
  // The first child is the Inner element, so its tag name is read and the tail text after it is
  // never reached.
  XmlReadText(&nested, text);
  EXPECT_EQ(text, "Inner") << "the first child node's value, whatever its kind";
}

TEST(DocumentXml, AnEmptyTextIsWrittenAndReadBackAsAnEmptyText) {
  TiXmlElement element("Name");
  XmlAppendText(&element, "");
  // TinyXML prints an empty text as an element without content, and parses it so.
  const TiXmlElement read = Parse(Print(element));
  ASSERT_EQ(read.FirstChild(), nullptr);
  std::string text = "unchanged";
  // With no child to read, the reader still overwrites the text with an empty string rather than
  // keeping the old one.
  EXPECT_EQ(XmlReadText(&read, text), &read);
  EXPECT_EQ(text, "");
}

class DocumentXmlFiles : public PackTest {};

TEST_F(DocumentXmlFiles, APairIsWrittenInOrderAndReadBackWithItsPackById) {
  // The key is written first as PairFirstItem, then the file as PairSecondItem holding the pack's
  // id and name and the path.
  const StringFilePair written{"reverb", OnCard("effects\\reverb\\Hall.qdep")};
  TiXmlElement item(kXmlMapItem);
  EXPECT_EQ(XmlWriteStringFilePair(&item, written), &item);
  EXPECT_EQ(
      Print(item),
      "<MapItem><PairFirstItem>reverb</PairFirstItem><PairSecondItem><Filesystem><FilesystemId>card-id"
      "</FilesystemId><FilesystemName>Card</FilesystemName></Filesystem><FilePath>effects\\reverb\\Hall.qdep"
      "</FilePath></PairSecondItem></MapItem>");

  // The pack is found by its id even when the name in the file is stale.
  TiXmlElement read = Parse(Print(item));
  // Only the pack's name changes; its id still matches the card, so the same file and full path
  // are resolved.
  read.FirstChildElement(kXmlPairSecondItem)
      ->FirstChildElement("Filesystem")
      ->FirstChildElement("FilesystemName")
      ->FirstChild()
      ->SetValue("Old card name");
  StringFilePair pair;
  EXPECT_EQ(XmlReadStringFilePair(&read, pair), &read);
  EXPECT_EQ(pair.first, "reverb");
  EXPECT_EQ(pair.second, written.second);
  EXPECT_EQ(pair.second.GetFullPath(), OnDisk(CardRoot(), "effects\\reverb\\Hall.qdep").string());
}

TEST_F(DocumentXmlFiles, AMissingHalfOrAnEmptyKeyReadsAsEmpty) {
  const TiXmlElement onlyFile = Parse(
      "<MapItem><PairSecondItem><Filesystem><FilesystemId>card-id</FilesystemId></Filesystem>"
      "<FilePath>samples\\a.wav</FilePath></PairSecondItem></MapItem>");
  // The pair starts filled, so the reads show that a missing half is overwritten with an empty
  // value, not kept.
  StringFilePair pair{"old", OnFactory("x.wav")};
  XmlReadStringFilePair(&onlyFile, pair);
  EXPECT_EQ(pair.first, "");
  EXPECT_EQ(pair.second, OnCard("samples\\a.wav"));

  const TiXmlElement onlyKey = Parse("<MapItem><PairFirstItem>delay</PairFirstItem></MapItem>");
  XmlReadStringFilePair(&onlyKey, pair);
  EXPECT_EQ(pair.first, "delay");
  EXPECT_EQ(pair.second, AHardwareFile());

  // What the writer makes of an empty key.
  TiXmlElement written(kXmlMapItem);
  // An empty key comes back as an empty key, with the file intact.
  XmlWriteStringFilePair(&written, {"", OnCard("effects\\Hall.qdep")});
  const TiXmlElement emptyKey = Parse(Print(written));
  pair = {"kept", OnCard("kept.wav")};
  XmlReadStringFilePair(&emptyKey, pair);
  EXPECT_EQ(pair.first, "");
  EXPECT_EQ(pair.second, OnCard("effects\\Hall.qdep"));
}

TEST_F(DocumentXmlFiles, TheShortReferenceNamesThePackAndFallsBackToTheFactory) {
  TiXmlElement state("KitState");
  XmlWriteHardwareFile(&state, OnCard("drumkits\\Rock.qddk"));
  // The short form stores only the path and the pack's name as attributes, so its reader finds the
  // pack by name.
  EXPECT_EQ(Print(state), "<KitState path=\"drumkits\\Rock.qddk\" filesystem=\"Card\" />");

  // Read as its users do: the pack by name.
  const AHardwareFile onCard(state.Attribute(kXmlPathAttribute),
                             std::string(state.Attribute(kXmlFilesystemAttribute)));
  EXPECT_EQ(onCard, OnCard("drumkits\\Rock.qddk"));

  // A name no pack has falls back to the factory filesystem while the path is kept.
  state.SetAttribute(kXmlFilesystemAttribute, "Card that is not here");
  const AHardwareFile fallback(state.Attribute(kXmlPathAttribute),
                               std::string(state.Attribute(kXmlFilesystemAttribute)));
  EXPECT_EQ(fallback.GetPath(), "drumkits\\Rock.qddk");
  EXPECT_EQ(fallback.GetFilesystem(), Factory());

  TiXmlElement none("KitState");
  XmlWriteHardwareFile(&none, AHardwareFile());
  // A default file still writes the path attribute, as an empty string, rather than leaving it
  // out.
  ASSERT_NE(none.Attribute(kXmlPathAttribute), nullptr);
  EXPECT_STREQ(none.Attribute(kXmlPathAttribute), "") << "an empty path: no file";
}

}  // namespace
