// The document core of KZ4XMLObject: life cycle, loading from text with the clean-up pass, from
// DER and from files, serialisation and the text conversions.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "Asn1TestSupport.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "LastError.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

using asn1test::Hex;
using kz4::xml::FromXml;

// The error code that parseText and setXml leave in the thread of the last-error call after a
// refusal. Its type is unsigned so that it can share a conditional expression with the preset 7u
// below.
constexpr uint32_t kNotParsed = KZ4ER_XML_NOT_WELL_FORMED;
// What the serializer writes before the root element of a UTF-8 document.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// Null when the object holds nothing, and also when it holds a bare element, since getDocument
// then answers null. The pointer belongs to the object's tree, so take it again after a reload or
// a release.
const xercesc::DOMElement* Root(const KZ4XMLObject& object) {
  const xercesc::DOMDocument* document = object.getDocument();
  return document != nullptr ? document->getDocumentElement() : nullptr;
}

// Name and text content of the root element, or "<none>" without one.
std::string RootName(const KZ4XMLObject& object) {
  // '<' cannot occur in an element name, so the placeholder is never mistaken for a real root.
  return Root(object) != nullptr ? FromXml(Root(object)->getTagName()) : "<none>";
}
// The placeholder keeps "no document" apart from an empty root element, whose text content is "".
std::string RootText(const KZ4XMLObject& object) {
  return Root(object) != nullptr ? FromXml(Root(object)->getTextContent()) : "<none>";
}

// The iterator pair picks the range constructor, as iterators do not convert to bytes. A negative
// char wraps to its byte value, so '\xE9' arrives as 0xE9.
std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(KZ4XMLObjectCoreLifeTest, NewCopiedAndReleasedObjectsAreEmpty) {
  KZ4XMLObject loaded;
  ASSERT_EQ(loaded.setXml("<a>x</a>", true), 1);
  // Kept as a pointer so that the check after the copy can prove the very same node is still held,
  // not merely an equal text.
  const xercesc::DOMNode* document = loaded.getDoc();
  ASSERT_NE(document, nullptr);

  const KZ4XMLObject fresh;
  const KZ4XMLObject copy(loaded);
  // The copy was made from a loaded object and still has to look like the fresh one: copy
  // construction takes over no document.
  for (const KZ4XMLObject* object : {&fresh, &copy}) {
    EXPECT_EQ(object->getDoc(), nullptr);
    EXPECT_EQ(object->getDocument(), nullptr);
    EXPECT_EQ(object->getXml(), "");
    EXPECT_TRUE(object->getBer().empty());
  }
  EXPECT_EQ(loaded.getDoc(), document);  // the source is not touched

  KZ4XMLObject target;
  ASSERT_EQ(target.setXml("<b/>", true), 1);
  // Assignment transfers nothing either: the target keeps its own <b/> and the source keeps
  // <a>x</a>. Code that wants the content elsewhere has to hand over the text or the node.
  target = loaded;
  EXPECT_EQ(target.getXml(), kDeclaration + "<b/>");
  EXPECT_EQ(loaded.getXml(), kDeclaration + "<a>x</a>");

  loaded.release();
  EXPECT_EQ(loaded.getDoc(), nullptr);
  EXPECT_EQ(loaded.getXml(), "");
  loaded.release();                           // twice is harmless
  EXPECT_EQ(loaded.setXml("<c/>", true), 1);  // and the object loads again
  EXPECT_EQ(RootName(loaded), "c");
}

TEST(KZ4XMLObjectCoreLifeTest, SetDocAdoptsANodeWithoutOwningIt) {
  KZ4XMLObject owner;
  ASSERT_EQ(
      owner.setXml("<SEQUENCE><SET v=\"1\"><INTEGER>05</INTEGER></SET><NULL/></SEQUENCE>", true),
      1);
  // The first child is the SET only because the text has no blanks between the tags; a line break
  // there would make it a text node.
  xercesc::DOMNode* set = Root(owner)->getFirstChild();
  ASSERT_NE(set, nullptr);

  KZ4XMLObject element;
  // Loaded first so that setDoc has to replace a document of the object's own with a borrowed
  // node.
  ASSERT_EQ(element.setXml("<x/>", true), 1);
  element.setDoc(set);
  EXPECT_EQ(element.getDoc(), set);
  EXPECT_EQ(element.getDocument(), nullptr);  // an element is no document
  EXPECT_EQ(element.getXml(), "<SET v=\"1\"><INTEGER>05</INTEGER></SET>");
  // getBer encodes the children of the held node, not the node itself. Held is the SET, so only
  // its INTEGER comes out: tag 02, length 01, value 05.
  EXPECT_EQ(element.getBer(), Hex("02 01 05"));  // the DER of the children of the root

  KZ4XMLObject document;
  document.setDoc(owner.getDoc());
  EXPECT_EQ(document.getDocument(), owner.getDocument());
  // Here the held node is the document and its child is the SEQUENCE, so the whole structure is
  // encoded: the SET takes 31 03 02 01 05, five bytes, the NULL takes 05 00, two more, which gives
  // 30 07 in front.
  EXPECT_EQ(document.getBer(), Hex("30 07 31 03 02 01 05 05 00"));

  // Releasing or reloading an adopter leaves the owner's document alone.
  element.release();
  // The adopters hold plain pointers into the owner's tree, so the owner must outlive their use of
  // it. Here it is declared first and therefore destroyed last.
  EXPECT_EQ(document.setXml("<y/>", true), 1);
  EXPECT_EQ(owner.getXml(),
            kDeclaration + "<SEQUENCE><SET v=\"1\"><INTEGER>05</INTEGER></SET><NULL/></SEQUENCE>");
  element.setDoc(nullptr);
  EXPECT_EQ(element.getXml(), "");
}

TEST(KZ4XMLObjectCoreParseTest, OneParseStrictOrNot) {
  // Worked values: &#x41; is 'A', so the content reads "&A". Byte A3 in ISO-8859-2 is U+0141,
  // which comes back from FromXml as the UTF-8 bytes C5 81.
  const struct {
    const char* name;
    const char* text;
    bool strict;
    int result;
    const char* root;  // root element name after the parse
    const char* content;
  } rows[] = {
      {"well formed", "<a>x</a>", true, 1, "a", "x"},
      {"entity reference", "<a>&amp;&#x41;</a>", true, 1, "a", "&A"},
      {"declared encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\xA3</a>", true, 1,
       "a", "\xC5\x81"},
      {"bare '&'", "<a>x & y</a>", true, -1, "<none>", "<none>"},
      {"byte that is not UTF-8", "<a>\xE9</a>", true, -1, "<none>", "<none>"},
      {"undeclared prefix", "<p:a>x</p:a>", true, -1, "<none>", "<none>"},
      // Without namespaces the prefix is part of the name.
      {"undeclared prefix, not strict", "<p:a>x</p:a>", false, 1, "p:a", "x"},
      // Not strict takes whatever the parser built before it stopped.
      {"bare '&', not strict", "<a>x & y</a>", false, 1, "a", "x "},
      {"empty text", "", true, -1, "<none>", "<none>"},
      {"null text", nullptr, true, -1, "<none>", "<none>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XMLObject object;
    ASSERT_EQ(object.parseText("<old/>", true), 1);
    // A preset value shows both sides: a refusal overwrites it with the parse error, a success
    // leaves the 7 in place.
    kz4::win::SetLastError(7);
    EXPECT_EQ(object.parseText(row.text, row.strict), row.result);
    EXPECT_EQ(kz4::win::GetLastError(), row.result < 0 ? kNotParsed : 7u);
    EXPECT_EQ(RootName(object), row.root);  // the old document is gone either way
    EXPECT_EQ(RootText(object), row.content);
    // A document is present exactly when the result is positive. That includes the non-strict
    // parse which stopped at the bare '&' and kept "x ", so a result of 1 without strict does not
    // prove the text was well-formed.
    EXPECT_EQ(object.getDoc() == nullptr, row.result < 0);
  }
}

// The text is read as a conforming reader reads it: what the reader refuses is never repaired
// into a document, whatever bytes or markup it holds.
TEST(KZ4XMLObjectCoreSetXmlTest, TextsTheReaderRefusesAreNotLoaded) {
  const struct {
    const char* name;
    std::string text;
    bool strict;
    int result;
    std::string content;  // text content of the root element
  } rows[] = {
      {"loads at once", "<a v=\"1\">x</a>", true, 1, "x"},
      {"words around the document", "some words <a>x</a> more words", true, -1, "<none>"},
      {"byte 0xE9 without declaration", "<a>\xE9</a>", true, -1, "<none>"},
      {"byte 0xE9 in a value", "<a v=\"\xE9\">x</a>", true, -1, "<none>"},
      {"UTF-8 letters in a text refused for '&'", "<a>\xC3\xA9 & \xC5\x81</a>", true, -1, "<none>"},
      {"bare '&' between letters", "<a>x&y</a>", true, -1, "<none>"},
      {"'<' in a value", "<a v='1<2'>x</a>", true, -1, "<none>"},
      {"control bytes in content", "<a>x\x01y</a>", true, -1, "<none>"},
      {"a marker spelt by a reference", "<a>S&#82;1ER</a><b>\xE9</b>", true, -1, "<none>"},
      {"blanks before the declaration", " <?xml version=\"1.0\"?><a>x</a>", true, -1, "<none>"},
      {"a mark of UTF-16 over 8-bit text", "\xFF\xFE<a>x</a>", true, -1, "<none>"},
      {"mismatched tags", "<a>x</b>", true, -1, "<none>"},
      {"not strict", "<a>x</a>", false, 1, "x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XMLObject object;
    kz4::win::SetLastError(7);
    EXPECT_EQ(object.setXml(row.text.c_str(), row.strict), row.result);
    EXPECT_EQ(RootText(object), row.content);
    if (row.result < 0) {
      EXPECT_EQ(kz4::win::GetLastError(), kNotParsed);
      EXPECT_NE(object.parseFailure().find("line 1, column "), std::string::npos);
    } else {
      EXPECT_EQ(object.parseFailure(), "");
    }
  }
}

// Line breaks and tabs read as XML reads them: references keep their characters, raw ones in a
// value become blanks, CR LF and CR in content become LF.
TEST(KZ4XMLObjectCoreSetXmlTest, LineBreaksAreNormalisedAsXmlSays) {
  KZ4XMLObject object;
  // In w the break CR LF first becomes one LF and only then a blank, so "3\r\n4" reads "3 4" with
  // a single blank. In v the characters come from references, which this replacement does not
  // touch.
  ASSERT_EQ(
      object.setXml("<a v=\"1&#10;2&#9;3&#13;4\" w=\"1\n2\t3\r\n4\">l1\r\nl2\rl3\t</a>", true), 1);
  EXPECT_EQ(RootText(object), "l1\nl2\nl3\t");
  const auto* root = static_cast<const xercesc::DOMElement*>(Root(object));
  EXPECT_EQ(FromXml(root->getAttribute(u"v")), "1\n2\t3\r4");
  EXPECT_EQ(FromXml(root->getAttribute(u"w")), "1 2 3 4");
}

// A refusal may say that only a repair taking '&', '<' or '>' as text would read the text: the
// pass that answers hides the bytes without markup meaning first, and loads nothing.
TEST(KZ4XMLObjectCoreSetXmlTest, RefusalSaysWhenOnlyMarkupTakenAsTextWouldRead) {
  // Two rows show the order of the steps. In "\xE9&lt;" hiding the byte is enough, since &lt; is a
  // proper reference: false. In "\x01 & y" the '&' still stands in the way after the control byte
  // is hidden: true. Tags that do not match stay unreadable under either treatment: false.
  const struct {
    const char* name;
    std::string text;
    bool markupAsText;
  } rows[] = {
      {"well-formed", "<a>x &amp; y</a>", false},
      {"words around the document", "some words <a>x</a> more", false},
      {"control byte", "<a>x\x01y</a>", false},
      {"byte 0xE9 beside a reference", "<a>\xE9&lt;</a>", false},
      {"bare '&'", "<a>x & y</a>", true},
      {"bare '&' beside a control byte", "<a>\x01 & y</a>", true},
      {"'&' of no reference", "<a>&#;</a>", true},
      {"'<' in a value", "<a v=\"1<2\">t</a>", true},
      {"']]>' in text", "<a>x]]>y</a>", true},
      {"undeclared entity", "<a>&e;</a>", true},
      {"not readable at all", "<a>x</b>", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(KZ4XMLObject::readsOnlyWithMarkupAsText(row.text.c_str()), row.markupAsText);
    KZ4XMLObject object;
    // Whatever the question answered, setXml refuses each row but the well-formed one; a true
    // answer only describes the refusal. The std::string makes this a comparison of contents, not
    // of pointers.
    EXPECT_EQ(object.setXml(row.text.c_str(), true),
              row.name == std::string("well-formed") ? 1 : -1);
  }
}

// A quadratic pass or a recursive walk would not answer this within the bound.
TEST(KZ4XMLObjectCoreSetXmlTest, DeepAndLongTextsAreJudgedInOnePass) {
  // Exactly the permitted depth, so nesting is not what gets the text refused and the question
  // about markup can still be answered with true. One level more is the subject of the next test.
  constexpr int kDepth = static_cast<int>(kz4::xml::kMaxElementDepth);
  constexpr int kAmpersands = 200000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) {
    text += "<e>";
  }
  // None of these starts a reference, so there are 200000 places to take as text, all inside the
  // innermost element, where work repeated per place or per level would multiply.
  text += std::string(kAmpersands, '&');
  for (int i = 0; i < kDepth; ++i) {
    text += "</e>";
  }
  KZ4XMLObject object;
  EXPECT_LT(object.setXml(text.c_str(), true), 0);
  EXPECT_TRUE(KZ4XMLObject::readsOnlyWithMarkupAsText(text.c_str()));
}

TEST(KZ4XMLObjectCoreSetXmlTest, NestingBeyondTheLimitIsRefused) {
  // One level over the limit with every tag closed, so the depth is the only reason for the
  // refusal.
  const int depth = static_cast<int>(kz4::xml::kMaxElementDepth) + 1;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<e>";
  for (int i = 0; i < depth; ++i) text += "</e>";
  KZ4XMLObject object;
  ASSERT_EQ(object.setXml("<kept/>", true), 1);
  EXPECT_LT(object.setXml(text.c_str(), true), 0);
  // A refused setXml leaves the object empty; the <kept/> document is not restored. A refused
  // setBer behaves the other way round and keeps the old document.
  EXPECT_EQ(object.getDoc(), nullptr);
  // Far deeper input, which would stall the parser or crash the serialiser, is refused too.
  text.clear();
  for (int i = 0; i < 200000; ++i) text += "<e>";
  // What counts here is that the call comes back with a refusal; the missing end tags would rule
  // the text out as well.
  EXPECT_LT(object.setXml(text.c_str(), true), 0);
}

TEST(KZ4XMLObjectCoreSetXmlTest, EntitiesAreNotExpanded) {
  kz4test::TempDir dir;
  const std::string secretUrl = "file://" + dir.WriteFile("secret.txt", "TOP-SECRET").string();
  // The brackets tell three outcomes apart: the file's text between them if the entity is read,
  // "[]" if it is read as empty, and no document if the reference stops the load.
  const std::string external = "<!DOCTYPE d [<!ENTITY x SYSTEM '" + secretUrl + "'>]><d>[&x;]</d>";
  {
    // Control: a parser at Xerces' defaults reads the file, so the check below can fail.
    xercesc::XercesDOMParser defaults;
    // The input source reads from the string's own buffer, which therefore has to stay alive and
    // unchanged during the parse.
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(external.data()),
                                           external.size(), "control");
    defaults.parse(input);
    ASSERT_NE(defaults.getDocument(), nullptr);
    ASSERT_EQ(FromXml(defaults.getDocument()->getDocumentElement()->getTextContent()),
              "[TOP-SECRET]");
  }
  // Never read, and never read as empty: the reference stops the load.
  KZ4XMLObject object;
  EXPECT_LT(object.setXml(external.c_str(), true), 0);
  EXPECT_NE(object.parseFailure().find("secret.txt"), std::string::npos) << object.parseFailure();
  // The message may name the file but not quote it. The file name is in small letters and the
  // content in capitals, so neither search can hit the other's text.
  EXPECT_EQ(object.parseFailure().find("TOP-SECRET"), std::string::npos);

  std::string bomb = "<!DOCTYPE d [<!ENTITY e0 'ha'>";
  // Each level holds ten references to the one before: e0 has 2 characters, e1 20, e2 200, and so
  // on to e9. The text itself stays small, as each declaration stores only the ten references.
  for (int i = 1; i <= 9; ++i) {
    const std::string previous = "&e" + std::to_string(i - 1) + ";";
    std::string expansion;
    for (int k = 0; k < 10; ++k) {
      expansion += previous;
    }
    bomb += "<!ENTITY e" + std::to_string(i) + " '" + expansion + "'>";
  }
  bomb += "]><d>&e9;</d>";  // 2 * 10^9 characters if expanded
  EXPECT_LT(object.setXml(bomb.c_str(), true), 0);
  EXPECT_EQ(object.getDoc(), nullptr);
  EXPECT_EQ(kz4::win::GetLastError(), kNotParsed);
}

TEST(KZ4XMLObjectCoreBerTest, DerLoadsAsItsXmlFormAndComesBack) {
  // The nested row adds up as 02 01 05, three bytes, plus A0 03 01 01 FF, five bytes, hence 30 08.
  // The row cut short announces five bytes after 30 and brings three. Where the old document
  // stays, getBer is empty, because <old/> yields no DER.
  const struct {
    const char* name;
    std::string der;
    int result;
    std::string xml;  // getXml afterwards; the document before was <old/>
    std::string ber;  // getBer afterwards
  } rows[] = {
      {"NULL", "05 00", 1, kDeclaration + "<NULL/>", "05 00"},
      {"sequence with context-specific", "30 08 02 01 05 A0 03 01 01 FF", 1,
       kDeclaration +
           "<SEQUENCE><INTEGER>05</INTEGER><Context-Specific order=\"0\"><BOOLEAN>ff</BOOLEAN>"
           "</Context-Specific></SEQUENCE>",
       "30 08 02 01 05 A0 03 01 01 FF"},
      {"cut short: the document stays", "30 05 02 01 05", -1, kDeclaration + "<old/>", ""},
      {"no bytes", "", -1, kDeclaration + "<old/>", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XMLObject object;
    ASSERT_EQ(object.setXml("<old/>", true), 1);
    // On failure the same node must still be held, which equal text alone would not show: a reload
    // of <old/> would print the same.
    const xercesc::DOMNode* before = object.getDoc();
    EXPECT_EQ(object.setBer(Hex(row.der)), row.result);
    EXPECT_EQ(object.getXml(), row.xml);
    EXPECT_EQ(object.getBer(), Hex(row.ber));
    if (row.result < 0) {
      EXPECT_EQ(object.getDoc(), before);
    }
  }
}

TEST(KZ4XMLObjectCoreBerTest, PkiStructuresComeBackByteForByte) {
  KZ4_REQUIRE_PKI(pki);
  for (const char* name : {"signer.der", "tsa.der", "crl-intermediate.crl.der"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> der = Bytes(kz4test::ReadFileBytes(pki / name));
    KZ4XMLObject object;
    ASSERT_EQ(object.setBer(der), 1);
    EXPECT_EQ(RootName(object), "SEQUENCE");
    // Signatures cover the exact bytes of such structures, so a form that differed in a single
    // length or padding byte would no longer verify.
    EXPECT_EQ(object.getBer(), der);
  }
}

TEST(KZ4XMLObjectCoreFileTest, LoadFileReadsLocalFilesOnly) {
  kz4test::TempDir dir;
  const std::string good = dir.WriteFile("good.xml", "<a>x</a>").string();
  const std::string words = dir.WriteFile("words.txt", "plain words").string();
  const std::string empty = dir.WriteFile("empty.xml", "").string();
  const std::string dirty = dir.WriteFile("dirty.xml", "junk <a>x & y</a>").string();
  // The explicit length keeps the zero byte and what follows in the file: 8 characters for
  // <a>z</a>, 1 for the zero, 10 for "<b>garbage", 19 in all. Without it the string would end at
  // the zero.
  const std::string zero =
      dir.WriteFile("zero.xml", std::string("<a>z</a>\0<b>garbage", 19)).string();
  // Unlike setXml, loadFile reports success as 0. The failures are graded: -1 for a null or empty
  // path, -2 when no content could be had, an empty file included, and -3 when the content was
  // read but refused as XML.
  const struct {
    const char* name;
    std::string path;
    int result;
    const char* content;
  } rows[] = {
      {"plain path", good, 0, "x"},
      {"file:/// keeps the path's leading '/'", "file://" + good, 0, "x"},
      {"words around the document and a bare '&': not repaired", dirty, -3, "<none>"},
      {"read up to a zero byte", zero, 0, "z"},
      {"plain words", words, -3, "<none>"},
      {"empty file", empty, -2, "<none>"},
      {"missing file", dir.path().string() + "/missing.xml", -2, "<none>"},
      {"folder", dir.path().string(), -2, "<none>"},
      {"file:/// alone names no file", "file:///", -2, "<none>"},
      // "file:///" is a file address in any case of letters, as everywhere else.
      {"FILE:/// in capitals", "FILE://" + good, 0, "x"},
      {"File:/// mixed case", "File://" + good, 0, "x"},
      {"empty path", "", -1, "<none>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XMLObject object;
    EXPECT_EQ(object.loadFile(row.path.c_str()), row.result);
    EXPECT_EQ(RootText(object), row.content);
  }
  KZ4XMLObject object;
  // Checked apart from the table because a std::string path cannot be null.
  EXPECT_EQ(object.loadFile(nullptr), -1);
}

TEST(KZ4XMLObjectCoreFileTest, WebAddressesAreNeverRequested) {
  KZ4_REQUIRE_HTTP(ports);
  // The address points to a document that is really on offer, so the -2 below comes from refusing
  // the address and not from a missing page.
  const kz4test::ServedFile served("doc.xml", "<a>x</a>");
  const std::string address = "http://127.0.0.1:" + std::to_string(ports.http) + served.path();
  KZ4XMLObject object;
  ASSERT_EQ(object.setXml("<old/>", true), 1);
  EXPECT_EQ(object.loadFile(address.c_str()), -2);
  EXPECT_EQ(RootName(object), "old");  // refused before anything is loaded
  // The result alone would not reveal a request whose answer was thrown away; the server's log
  // would.
  EXPECT_FALSE(kz4test::HttpServerLogMentions(served.path()));
}

TEST(KZ4XMLObjectCoreSerializeTest, NodesSerialiseCompletely) {
  std::string big = "<r>";
  for (int i = 0; i < 20000; ++i) {
    // Each element has 13 fixed characters plus the digits of its number: 260000 and 88890, with
    // the root's tags 348897 characters in all.
    big += "<e n=\"" + std::to_string(i) + "\">t</e>";
  }
  big += "</r>";
  ASSERT_GT(big.size(), 300000u);  // beyond the first buffer and its first doubling
  const struct {
    const char* name;
    std::string text;
    std::string xml;
  } rows[] = {
      {"document", "<a v='1'><b>x</b><c/></a>", kDeclaration + "<a v=\"1\"><b>x</b><c/></a>"},
      {"no pretty printing", "<a>\n  <b/>\n</a>", kDeclaration + "<a>\n  <b/>\n</a>"},
      {"escaped characters", "<a v='&quot;&lt;'>&lt;&amp;&gt;</a>",
       kDeclaration + "<a v=\"&quot;&lt;\">&lt;&amp;&gt;</a>"},
      // Bytes of the document's own encoding, not converted.
      {"declared encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\xA3</a>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-2\" standalone=\"no\" ?><a>\xA3</a>"},
      {"larger than the first buffer", big, kDeclaration + big},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XMLObject object;
    ASSERT_EQ(object.setXml(row.text.c_str(), true), 1);
    EXPECT_EQ(object.getXml(), row.xml);
    // The free function and the method must agree for a whole document, declaration included.
    EXPECT_EQ(SerializeNode(object.getDoc()), row.xml);
  }
  KZ4XMLObject object;
  ASSERT_EQ(object.setXml("<a><b v='1'>x</b></a>", true), 1);
  // An element below the root is written without the declaration, and its attribute comes out in
  // double quotes although it was read in single ones.
  EXPECT_EQ(SerializeNode(Root(object)->getFirstChild()), "<b v=\"1\">x</b>");
  EXPECT_EQ(SerializeNode(nullptr), "");
}

// Bytes are given as int because values above 0x7F would be a narrowing error in a list of signed
// char. Separate numbers also avoid a trap of string literals: in "\xC5A" the letter would be read
// as a further hex digit.
std::string Chars(std::initializer_list<int> bytes) {
  std::string text;
  for (const int b : bytes) {
    text.push_back(static_cast<char>(b));
  }
  return text;
}

TEST(KZ4XMLObjectCoreTextTest, Utf8ToAnsiText) {
  // The replacement is per sequence, not per byte: F0 9F 98 80 gives one '?', and so does the
  // cut-off E2 82. A continuation byte with no lead is dropped, which is why F8 88 80 80 80 41
  // ends as "?A". A letter that breaks a sequence is kept: C5 41 gives "?A". The lone surrogate is
  // the exception and becomes U+FFFD, the bytes EF BF BD.
  const struct {
    const char* name;
    std::string utf8;
    std::string narrow;
  } rows[] = {
      {"byte order mark", Chars({0xEF, 0xBB, 0xBF, 0x41}), "A"},
      {"mark alone", Chars({0xEF, 0xBB, 0xBF}), ""},
      {"empty", "", ""},
      {"two-byte letter", Chars({0xC5, 0x81}), "\xC5\x81"},
      {"three-byte letter", Chars({0x41, 0xE2, 0x82, 0xAC, 0x42}), "A\u20ACB"},
      {"beyond the basic plane", Chars({0xF0, 0x9F, 0x98, 0x80}), "?"},
      {"beyond the basic plane between letters", Chars({0x41, 0xF0, 0x9F, 0x98, 0x80, 0x42}),
       "A?B"},
      {"lead byte F8", Chars({0xF8, 0x88, 0x80, 0x80, 0x80, 0x41}), "?A"},
      {"lead byte FF", Chars({0xFF, 0x41}), "?A"},
      {"two bytes cut short", Chars({0x41, 0xC5}), "A?"},
      {"three bytes cut short", Chars({0xE2, 0x82}), "?"},
      {"mark cut short", Chars({0xEF, 0xBB}), "?"},
      {"sequence broken by a letter", Chars({0xC5, 0x41}), "?A"},
      {"stray continuation byte", Chars({0x80, 0x41}), "A"},
      {"lone surrogate", Chars({0xED, 0xA0, 0x80}), "\xEF\xBF\xBD"},
      {"stops at a zero byte", std::string("A\0B", 3), "A"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8ToAnsiText(row.utf8), row.narrow);
  }
}

TEST(KZ4XMLObjectCoreTextTest, TextToXmlString) {
  // For example C5 BC carries the bits 00101 and 111100, together 0x17C. Null is accepted and
  // gives the same empty string as "".
  const struct {
    const char* name;
    const char* text;
    std::u16string xml;
  } rows[] = {
      {"ASCII", "Id", u"Id"},
      {"Polish letters", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", u"za\u017C\u00F3\u0142\u0107"},
      {"empty", "", u""},
      {"null", nullptr, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TextToXmlString(row.text), row.xml);
  }
  // The result serves DOM calls directly.
  KZ4XMLObject object;
  ASSERT_EQ(object.setXml("<a za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87='1'/>", true), 1);
  const std::u16string name = TextToXmlString("za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
  // getAttribute answers with an empty string for an unknown name, so the "1" proves that the
  // converted name matches, unit for unit, the one the parser decoded from the same UTF-8 bytes.
  EXPECT_EQ(FromXml(Root(object)->getAttribute(kz4::xml::XmlPtr(name))), "1");
}

}  // namespace
