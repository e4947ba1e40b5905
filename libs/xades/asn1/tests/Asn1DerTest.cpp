// The DER reader, the XML form it writes and the way back from an XML document to DER, on small
// hand-made inputs: each row names the exact tree, text and bytes expected.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "Asn1Node.h"
#include "Asn1TestSupport.h"
#include "Asn1Xml.h"
#include "XmlParserSafety.h"

namespace {

using asn1test::Hex;
using asn1test::XmlToDer;

// For every test of this binary. KZ4XML starts the parser when it is loaded, but the linker
// leaves it out of a binary that calls none of its functions; Xerces-C counts initialisations.
class XercesEnvironment : public testing::Environment {
 public:
  void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
  // Balances the Initialize call in SetUp. The count kept by Xerces-C drops by one here, so an
  // initialisation made elsewhere in the process stays in force.
  void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }
};
// The call runs during static initialisation, before any test starts, which is what registers the
// environment. GoogleTest takes ownership of the object and deletes it, so nothing here may delete
// it. The variable exists only to give the call a place to run.
const auto* const g_xerces = testing::AddGlobalTestEnvironment(new XercesEnvironment);

// There is no line break after the declaration: the root element follows at once, so the expected
// text is this string with the row's xml appended.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" ?>";

// The back field differs from der wherever the XML form drops something: the indefinite length,
// longer length forms, the application or private class, or the constructed bit. An empty back
// means that the document yields no DER at all.
struct DerRow {
  const char* name;
  const char* der;
  const char* xml;    // what follows the declaration
  uint32_t consumed;  // of the root
  const char* back;   // DER of the written document
};

// In "30 80 02 01 01 00 00" the end marker becomes a no_object element and counts in the 7 bytes
// consumed; the way back leaves it out and writes the definite length 3. For "9E 01 00" the order
// is 9E & 1F = 30, and it returns as A0 | 1E = BE. In the row about what ends the indefinite form,
// 80 00, 40 00 and 20 00 are ordinary children, because their class or constructed bit is set;
// only the final 00 00 closes the sequence.
const DerRow kDerRows[] = {
    {"sequence with explicit [0]", "30 08 02 01 05 A0 03 01 01 FF",
     "<SEQUENCE><INTEGER>05</INTEGER><Context-Specific order=\"0\"><BOOLEAN>ff</BOOLEAN>"
     "</Context-Specific></SEQUENCE>",
     10, "30 08 02 01 05 A0 03 01 01 FF"},
    {"NULL", "05 00", "<NULL />", 2, "05 00"},
    {"empty sequence", "30 00", "<SEQUENCE></SEQUENCE>", 2, "30 00"},
    {"indefinite sequence keeps its end marker", "30 80 02 01 01 00 00",
     "<SEQUENCE><INTEGER>01</INTEGER><no_object></no_object></SEQUENCE>", 7, "30 03 02 01 01"},
    {"nested indefinite", "30 80 30 80 00 00 00 00",
     "<SEQUENCE><SEQUENCE><no_object></no_object></SEQUENCE><no_object></no_object></SEQUENCE>", 8,
     "30 02 30 00"},
    {"indefinite inside definite", "30 04 30 80 00 00",
     "<SEQUENCE><SEQUENCE><no_object></no_object></SEQUENCE></SEQUENCE>", 6, "30 02 30 00"},
    {"constructed [1]", "A1 03 02 01 05",
     "<Context-Specific order=\"1\"><INTEGER>05</INTEGER></Context-Specific>", 5, "A1 03 02 01 05"},
    {"primitive [0] comes back constructed", "80 02 AB CD",
     "<Context-Specific order=\"0\">abcd</Context-Specific>", 4, "A0 02 AB CD"},
    {"largest order", "9E 01 00", "<Context-Specific order=\"30\">00</Context-Specific>", 3,
     "BE 01 00"},
    {"application class is named as universal", "41 01 05", "<BOOLEAN>05</BOOLEAN>", 3, "01 01 05"},
    {"constructed application class", "61 03 02 01 05", "<BOOLEAN><INTEGER>05</INTEGER></BOOLEAN>",
     5, "01 03 02 01 05"},
    {"private class has no order", "C2 01 05", "<Context-Specific>05</Context-Specific>", 3,
     "A0 01 05"},
    {"constructed private class", "E1 03 02 01 05",
     "<Context-Specific><INTEGER>05</INTEGER></Context-Specific>", 5, "A0 03 02 01 05"},
    {"primitive octet string is not opened", "04 02 30 00", "<OCTET_STRING>3000</OCTET_STRING>", 4,
     "04 02 30 00"},
    {"constructed octet string (BER)", "24 80 04 01 AA 00 00",
     "<OCTET_STRING><OCTET_STRING>aa</OCTET_STRING><no_object></no_object></OCTET_STRING>", 7,
     "04 03 04 01 AA"},
    {"BMPString is no_object and left out", "1E 02 00 41", "<no_object>0041</no_object>", 4, ""},
    {"only a universal primitive 00 ends the indefinite form", "30 80 80 00 40 00 20 00 00 00",
     "<SEQUENCE><Context-Specific order=\"0\"></Context-Specific><no_object></no_object>"
     "<no_object></no_object><no_object></no_object></SEQUENCE>",
     10, "30 02 A0 00"},
    {"end marker in a definite sequence", "30 02 00 00",
     "<SEQUENCE><no_object></no_object></SEQUENCE>", 4, "30 00"},
    {"trailing bytes ignored", "02 01 05 FF FF", "<INTEGER>05</INTEGER>", 3, "02 01 05"},
    {"primitive indefinite reads no contents", "04 80", "<OCTET_STRING></OCTET_STRING>", 2,
     "04 00"},
    {"long form, one byte", "04 81 01 AA", "<OCTET_STRING>aa</OCTET_STRING>", 4, "04 01 AA"},
    {"long form with leading zero bytes", "04 88 00 00 00 00 00 00 00 01 AA",
     "<OCTET_STRING>aa</OCTET_STRING>", 11, "04 01 AA"},
    {"constructed NULL", "25 00", "<NULL />", 2, "05 00"},
    {"set with a bit string", "31 04 03 02 07 80", "<SET><BIT_STRING>0780</BIT_STRING></SET>", 6,
     "31 04 03 02 07 80"},
};

// Takes each row the full way round: bytes to tree, tree to text, text to bytes. The tree must
// parse before its text is worth comparing, hence the ASSERT on the first step.
TEST(Asn1DerTest, DerToXmlAndBack) {
  for (const DerRow& row : kDerRows) {
    SCOPED_TRACE(row.name);
    const auto der = Hex(row.der);
    Asn1Node root;
    ASSERT_EQ(Asn1ParseDer(root, der), 0);
    EXPECT_EQ(root.Consumed(), row.consumed);
    const std::string xml = Asn1TreeToXml(root);
    EXPECT_EQ(xml, std::string(kDeclaration) + row.xml);
    EXPECT_EQ(XmlToDer(xml), Hex(row.back));
  }
}

struct RangeRow {
  const char* der;
  std::vector<std::pair<size_t, uint32_t>> ranges;  // offset and consumed, in document order
};

// Adds the node before its children, so the list has the order in which the start tags appear in
// the XML text. The expected ranges in the rows rely on that order.
void CollectRanges(const Asn1Node& node, std::vector<std::pair<size_t, uint32_t>>& out) {
  out.emplace_back(node.Offset(), node.Consumed());
  for (const auto& child : node.Children()) {
    CollectRanges(*child, out);
  }
}

TEST(Asn1DerTest, EveryNodeKeepsItsOriginalByteRange) {
  // In "30 81 07 04 83 00 00 00 05 00" the root has a three-byte header and 7 bytes of contents,
  // giving {0, 10}. The octet string at 3 is all header, 04 83 00 00 00 with length zero, giving
  // {3, 5}, and the NULL follows at 8. In the last row the FF after the end marker belongs to no
  // node, so the root stops at 7 of 8 bytes.
  const RangeRow rows[] = {
      {"30 08 02 01 05 A0 03 01 01 FF", {{0, 10}, {2, 3}, {5, 5}, {7, 3}}},
      {"30 80 02 01 01 00 00", {{0, 7}, {2, 3}, {5, 2}}},
      {"30 81 07 04 83 00 00 00 05 00", {{0, 10}, {3, 5}, {8, 2}}},
      {"24 80 04 01 AA 00 00 FF", {{0, 7}, {2, 3}, {5, 2}}},
  };
  for (const RangeRow& row : rows) {
    SCOPED_TRACE(row.der);
    Asn1Node root;
    ASSERT_EQ(Asn1ParseDer(root, Hex(row.der)), 0);
    std::vector<std::pair<size_t, uint32_t>> ranges;
    CollectRanges(root, ranges);
    EXPECT_EQ(ranges, row.ranges);
  }
}

// The position matters as much as the failure: it shows that the reader refused at the first byte
// that could not be right, not somewhere later by luck.
struct FailRow {
  const char* name;
  const char* der;
  size_t stoppedAt;  // read position when the reader gave up
};

// A length that does not fit is refused before the contents are touched: "30 05 02 01 05" stops at
// 2, since 5 bytes are claimed and 3 remain. A child is held to its parent's end, not the input's:
// in "30 03 02 02 05 05" the parent ends at 5, so the INTEGER needing 2 bytes from position 4
// fails. The nine-byte length stops at 7, after 01 00 00 00 00 has already passed 32 bits; a
// 64-bit value allowed to run on would wrap round to 1 and accept the AA.
const FailRow kFailRows[] = {
    {"empty input", "", 0},
    {"identifier only", "30", 1},
    {"cut short", "30 05 02 01 05", 2},
    {"long-form length cut", "04 82 01", 3},
    {"huge primitive length", "04 84 FF FF FF FF", 6},
    {"huge constructed length", "30 84 FF FF FF FF 02 01 05", 6},
    {"length beyond 32 bits", "04 85 01 00 00 00 00 AA", 7},
    {"length pushed past 64 bits", "04 89 01 00 00 00 00 00 00 00 01 AA", 7},
    {"child overruns its parent though the input holds it", "30 03 02 02 05 05", 4},
    {"last child runs past the parent", "30 04 02 01 05 05 00", 6},
    {"end marker past the parent", "30 03 30 80 00 00", 5},
    {"indefinite without end marker", "30 80 02 01 01", 5},
    {"BER string cut", "24 80 04 01 AA", 5},
    {"NULL with contents", "05 01 00", 2},
    {"multi-byte tag form", "1F 01 00", 1},
    {"constructed multi-byte tag form", "3F 81 01 00", 1},
};

// Each input is read twice, because Asn1ParseDer reports only success or failure. The second read
// goes through Asn1ParseNode with a position of its own, which still shows afterwards where
// reading stopped.
TEST(Asn1DerTest, ReaderFailures) {
  for (const FailRow& row : kFailRows) {
    SCOPED_TRACE(row.name);
    const auto der = Hex(row.der);
    Asn1Node root;
    EXPECT_EQ(Asn1ParseDer(root, der), -1);
    Asn1Node node;
    Asn1ReadPosition position{der, 0};
    EXPECT_EQ(Asn1ParseNode(node, position, der.size(), 1), -1);
    EXPECT_EQ(position.next, row.stoppedAt);
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Parses with the address space limited to what the process holds plus 256 MiB, then ends the
// process: 0 when the reader refused the input, 1 when it took it, 2 and 3 when the limit could
// not be set. An allocation of a claimed length of 2 to 4 GiB would end it with bad_alloc.
[[noreturn]] void ParseUnderAddressLimit(const std::vector<unsigned char>& der) {
  long pages = 0;
  // The first number in statm is the total size of the process's address space, counted in pages.
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
    std::_Exit(2);
  }
  std::fclose(statm);
  // The limit has to build on the current size, because RLIMIT_AS covers everything already
  // mapped. The 256 << 20 bytes on top leave room for ordinary work, yet are far below the 2 to 4
  // GiB that the inputs claim.
  const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (256 << 20);
  const rlimit addressSpace{limit, limit};
  if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) {
    std::_Exit(3);
  }
  Asn1Node root;
  // The result travels back as the exit status. _Exit ends the process without running exit
  // handlers or static destructors, which have no business running in a death test's child.
  std::_Exit(Asn1ParseDer(root, der) == -1 ? 0 : 1);
}
#endif

// A reader that reserved memory from the claimed length, before comparing it with the bytes
// present, would fail here.
TEST(Asn1DerTest, HugeClaimedLengthsAllocateNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit would allow";
#else
  // The third input claims 7FFFFFFF bytes, the largest length that is still positive as a signed
  // 32-bit number, while only 8 bytes follow. The other two claim FFFFFFFF.
  for (const char* der : {"04 84 FF FF FF FF", "30 84 FF FF FF FF 02 01 05",
                          "04 84 7F FF FF FF 00 00 00 00 00 00 00 00"}) {
    SCOPED_TRACE(der);
    // EXPECT_EXIT runs the call in a child process, so the lowered limit does not reach the other
    // tests. The empty pattern accepts whatever the child writes to stderr.
    EXPECT_EXIT(ParseUnderAddressLimit(Hex(der)), testing::ExitedWithCode(0), "");
  }
#endif
}

TEST(Asn1DerTest, ReadByteStopsAtTheGivenEndAndAtTheInputEnd) {
  const auto bytes = Hex("AA BB");
  Asn1Node node;
  Asn1ReadPosition position{bytes, 0};
  unsigned char byte = 0;
  EXPECT_EQ(Asn1ReadByte(node, position, 1, byte), 0);
  EXPECT_EQ(byte, 0xAA);
  // The position is now 1, equal to the given end, so the read fails although BB is still there in
  // the input.
  EXPECT_EQ(Asn1ReadByte(node, position, 1, byte), -1);
  // An end beyond the input does not let the reader past it.
  EXPECT_EQ(Asn1ReadByte(node, position, 10, byte), 0);
  EXPECT_EQ(byte, 0xBB);
  EXPECT_EQ(Asn1ReadByte(node, position, 10, byte), -1);
  // Four calls were made and two succeeded. The failed ones moved neither the position nor the
  // node's consumed count.
  EXPECT_EQ(position.next, 2u);
  EXPECT_EQ(node.Consumed(), 2u);
}

// The first input leaves 8 consumed bytes and two INTEGER children in the root. Anything carried
// over into the second parse would show up as a count above 5 or as extra elements.
TEST(Asn1DerTest, ReusedRootStartsAfresh) {
  Asn1Node root;
  ASSERT_EQ(Asn1ParseDer(root, Hex("30 06 02 01 01 02 01 02")), 0);
  ASSERT_EQ(Asn1ParseDer(root, Hex("30 03 02 01 07")), 0);
  EXPECT_EQ(root.Consumed(), 5u);
  EXPECT_EQ(Asn1TreeToXml(root),
            std::string(kDeclaration) + "<SEQUENCE><INTEGER>07</INTEGER></SEQUENCE>");
}

// `levels` SEQUENCEs nested in one another around a NULL, definite or indefinite.
std::vector<unsigned char> NestedSequences(size_t levels, bool indefinite) {
  // The indefinite form takes 4 bytes a level and the definite one 6, with 2 more for the NULL.
  // For 100000 levels that makes 400002 and 600002 bytes.
  std::vector<unsigned char> der;
  if (indefinite) {
    for (size_t i = 0; i < levels; ++i) {
      der.insert(der.end(), {0x30, 0x80});
    }
    der.insert(der.end(), {0x05, 0x00});
    for (size_t i = 0; i < levels; ++i) {
      der.insert(der.end(), {0x00, 0x00});
    }
    return der;
  }
  // Four length bytes at every level, so the lengths can be written from the outside in.
  for (size_t i = 0; i < levels; ++i) {
    // The length covers the inner headers of 6 bytes each plus the 2 bytes of the NULL. With 3
    // levels the lengths are 14, 8 and 2 from the outside in, and the whole is 6 + 14 = 20 bytes.
    const auto length = static_cast<uint32_t>(6 * (levels - 1 - i) + 2);
    der.insert(der.end(),
               {0x30, 0x84, static_cast<unsigned char>(length >> 24),
                static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 8),
                static_cast<unsigned char>(length)});
  }
  der.insert(der.end(), {0x05, 0x00});
  return der;
}

// The rows sit on both sides of the limit. kAsn1MaxDepth - 1 SEQUENCEs and the NULL make exactly
// kAsn1MaxDepth levels, which is accepted; one SEQUENCE more is refused. Both length forms are
// tried, so neither can get round the count.
TEST(Asn1DerTest, NestingDepthIsBounded) {
  const struct {
    size_t levels;  // SEQUENCEs; the NULL inside adds one more level
    int result;
  } rows[] = {{kAsn1MaxDepth - 2, 0}, {kAsn1MaxDepth - 1, 0}, {kAsn1MaxDepth, -1}};
  for (const auto& row : rows) {
    for (const bool indefinite : {false, true}) {
      SCOPED_TRACE(std::to_string(row.levels) + (indefinite ? " indefinite" : " definite"));
      const auto der = NestedSequences(row.levels, indefinite);
      Asn1Node root;
      EXPECT_EQ(Asn1ParseDer(root, der), row.result);
      if (row.result == 0) {
        EXPECT_EQ(root.Consumed(), der.size());
      }
    }
  }
}

// At this depth, recursion without a bound could exhaust the stack and crash the test binary
// instead of returning -1.
TEST(Asn1DerTest, NestingBombIsRefused) {
  for (const bool indefinite : {true, false}) {
    SCOPED_TRACE(indefinite ? "100000 x 30 80" : "100000 x 30 84 ...");
    const auto der = NestedSequences(100000, indefinite);
    Asn1Node root;
    EXPECT_EQ(Asn1ParseDer(root, der), -1);
  }
}

// Every length form the writer chooses, and the reader taking it back.
TEST(Asn1DerTest, LengthBytesOfTheWriter) {
  // The lengths lie on both sides of each point where the header grows: 127 is the last to fit in
  // the single length byte, 128 needs 81 80, 256 needs two length bytes, 65536 three and 16777216
  // four. 200 and 300 are values in between, such as 300 = 01 2C.
  const struct {
    size_t length;
    const char* header;
  } rows[] = {{0, "04 00"},
              {1, "04 01"},
              {127, "04 7F"},
              {128, "04 81 80"},
              {200, "04 81 C8"},
              {255, "04 81 FF"},
              {256, "04 82 01 00"},
              {300, "04 82 01 2C"},
              {65535, "04 82 FF FF"},
              {65536, "04 83 01 00 00"},
              {16777216, "04 84 01 00 00 00"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    std::vector<unsigned char> contents(row.length);
    for (size_t i = 0; i < contents.size(); ++i) {
      // Since 7 is odd, the pattern repeats only after 256 bytes, so contents that were shifted or
      // cut would not compare equal by chance.
      contents[i] = static_cast<unsigned char>(i * 7);
    }
    std::vector<unsigned char> der = {0xEE};  // the writer appends
    EXPECT_EQ(WriteDerElement(der, "OCTET_STRING", "", contents), 0x04);
    auto expected = Hex(row.header);
    expected.insert(expected.begin(), 0xEE);
    expected.insert(expected.end(), contents.begin(), contents.end());
    ASSERT_EQ(der, expected);

    Asn1Node root;
    // The view skips the EE placed before the element, which is also why the consumed count is one
    // less than the size of der.
    ASSERT_EQ(Asn1ParseDer(root, std::span(der).subspan(1)), 0);
    EXPECT_EQ(root.Value(), contents);
    EXPECT_EQ(root.Consumed(), der.size() - 1);
  }
}

struct WriteRow {
  const char* name;
  const char* order;
  unsigned char identifier;  // kAsn1NoMatch: nothing written
};

// The order counts only for Context-Specific, where the identifier is A0 plus the order: 3 gives
// A3 and 30 gives BE. Text that is not wholly a decimal number counts as 0, so "2x" gives A0 and
// not A2, while "007" reads as 7. 31 would set all five number bits, which in DER announces a
// multi-byte tag, so nothing is written; a number too large to hold is refused likewise and does
// not fall back to 0.
TEST(Asn1DerTest, IdentifierBytesOfTheWriter) {
  const WriteRow rows[] = {
      {"SEQUENCE", "", 0x30},
      {"SET", "", 0x31},
      {"INTEGER", "", 0x02},
      {"EXTERNAL", "", 0x08},
      {"CharacterString", "", 0x1C},
      {"NULL", "", 0x05},
      {"INTEGER", "3", 0x02},
      {"Context-Specific", "3", 0xA3},
      {"Context-Specific", "", 0xA0},
      {"Context-Specific", "x", 0xA0},
      {"Context-Specific", "-1", 0xA0},
      {"Context-Specific", "2x", 0xA0},
      {"Context-Specific", "007", 0xA7},
      {"Context-Specific", "30", 0xBE},
      {"Context-Specific", "31", kAsn1NoMatch},
      {"Context-Specific", "99999999999999999999", kAsn1NoMatch},
      {"no_object", "", kAsn1NoMatch},
      {"sequence", "", kAsn1NoMatch},
      {"BMPString", "", kAsn1NoMatch},
      {"", "", kAsn1NoMatch},
  };
  for (const WriteRow& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " order " + row.order);
    std::vector<unsigned char> out;
    const auto contents = Hex("AB");
    EXPECT_EQ(WriteDerElement(out, row.name, row.order, contents), row.identifier);
    if (row.identifier == kAsn1NoMatch) {
      // A refused name or order must leave the output untouched, with no stray identifier or
      // length byte, since the writer appends to what its caller has already gathered.
      EXPECT_TRUE(out.empty());
    } else {
      EXPECT_EQ(out, (std::vector<unsigned char>{row.identifier, 0x01, 0xAB}));
    }
  }
}

TEST(Asn1DerTest, TypeNameTable) {
  const char* const names[32] = {"no_object",         "BOOLEAN",
                                 "INTEGER",           "BIT_STRING",
                                 "OCTET_STRING",      "NULL",
                                 "OBJECT_IDENTIFIER", "ObjectDescriptor",
                                 "EXTERNAL",          "REAL",
                                 "ENUMERATED",        "no_object",
                                 "UTF8String",        "no_object",
                                 "no_object",         "no_object",
                                 "SEQUENCE",          "SET",
                                 "NumericString",     "PrintableString",
                                 "T61String",         "VideotexString",
                                 "IA5String",         "UTCTime",
                                 "GeneralizedTime",   "GraphicString",
                                 "VisibleString",     "GeneralString",
                                 "CharacterString",   "no_object",
                                 "no_object",         "no_object"};
  for (unsigned number = 0; number < 32; ++number) {
    SCOPED_TRACE(number);
    Asn1Node node;
    // The universal and application classes share the table, so 02 and 42 are both named INTEGER.
    for (const unsigned char tagClass : {0x00, 0x40}) {
      node.SetIdentifier(static_cast<unsigned char>(tagClass | number));
      EXPECT_EQ(Asn1NameFromTag(node), names[number]);
    }
    // Once the top bit is set, the number no longer matters for the name. The list holds the
    // context-specific and private classes, each with and without the constructed bit 20.
    for (const unsigned char tagClass : {0x80, 0xC0, 0xA0, 0xE0}) {
      node.SetIdentifier(static_cast<unsigned char>(tagClass | number));
      EXPECT_EQ(Asn1NameFromTag(node), "Context-Specific");
    }
    // The way back is open only to real names. no_object stands for several numbers at once, so it
    // cannot be turned into one of them and gives kAsn1NoMatch.
    const unsigned char expected =
        std::string_view(names[number]) == "no_object" ? kAsn1NoMatch : number;
    EXPECT_EQ(Asn1TagFromName(names[number]), expected);
  }
  // 128 lies outside the numbers 0 to 31 of the table, so it cannot be mistaken for a universal
  // type.
  EXPECT_EQ(Asn1TagFromName("Context-Specific"), 128);
  // Names are compared exactly: a different case or one trailing space is enough to miss.
  for (const char* other :
       {"sequence", "Sequence", "context-specific", "BMPString", "", "SEQUENCE "}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(Asn1TagFromName(other), kAsn1NoMatch);
  }
}

struct XmlRow {
  const char* name;
  const char* xml;
  const char* der;
};

// A text that is not made up of whole hex pairs gives empty contents, but the element itself is
// still written: "0a0" becomes 02 00, and "0102zz" loses its good pairs too. The odd characters
// are neighbours of the digit ranges: ':' follows '9' and '`' precedes 'a'. In the mixed row the
// text pieces are taken as bytes in their place among the elements: 05 00, then 02 01 01, then 01
// 01 FF, 8 bytes in all.
const XmlRow kXmlRows[] = {
    {"NULL without space", "<NULL/>", "05 00"},
    {"NULL with space", "<?xml version=\"1.0\" ?><NULL />", "05 00"},
    {"encapsulated octet string",
     "<OCTET_STRING><OCTET_STRING>0000000000000000</OCTET_STRING></OCTET_STRING>",
     "04 0A 04 08 00 00 00 00 00 00 00 00"},
    {"upper-case hex", "<INTEGER>0A</INTEGER>", "02 01 0A"},
    {"lower-case hex", "<INTEGER>0a</INTEGER>", "02 01 0A"},
    {"mixed-case hex", "<OCTET_STRING>aBcDeF</OCTET_STRING>", "04 03 AB CD EF"},
    {"trailing space", "<INTEGER>0a </INTEGER>", "02 00"},
    {"odd digit count", "<INTEGER>0a0</INTEGER>", "02 00"},
    {"pretty-printed value", "<INTEGER>\n  05</INTEGER>", "02 00"},
    {"not a digit below 'F'", "<INTEGER>:0</INTEGER>", "02 00"},
    {"not a digit above 'F'", "<INTEGER>Z0</INTEGER>", "02 00"},
    {"not a digit above 'f'", "<INTEGER>0g</INTEGER>", "02 00"},
    {"grave accent", "<INTEGER>`0</INTEGER>", "02 00"},
    {"bad pair discards earlier pairs", "<OCTET_STRING>0102zz</OCTET_STRING>", "04 00"},
    {"pretty-printed document", "<SEQUENCE>\n  <INTEGER>05</INTEGER>\n</SEQUENCE>\n",
     "30 03 02 01 05"},
    {"text and elements mixed", "<SEQUENCE>0500<INTEGER>01</INTEGER>0101ff</SEQUENCE>",
     "30 08 05 00 02 01 01 01 01 FF"},
    {"lower-case name drops its subtree",
     "<SEQUENCE><sequence><INTEGER>01</INTEGER></sequence><INTEGER>02</INTEGER></SEQUENCE>",
     "30 03 02 01 02"},
    {"no_object is left out", "<SEQUENCE><no_object>00</no_object></SEQUENCE>", "30 00"},
    {"unknown root", "<BMPString>0041</BMPString>", ""},
    {"prefixed name is not in the table", "<a:INTEGER>05</a:INTEGER>", ""},
    {"other attributes ignored", "<INTEGER foo=\"1\" order=\"4\">05</INTEGER>", "02 01 05"},
    {"order", "<Context-Specific order=\"2\"/>", "A2 00"},
    {"no order", "<Context-Specific><INTEGER>05</INTEGER></Context-Specific>", "A0 03 02 01 05"},
    {"order not a number", "<Context-Specific order=\"x\">05</Context-Specific>", "A0 01 05"},
    {"order too large", "<SEQUENCE><Context-Specific order=\"31\">05</Context-Specific></SEQUENCE>",
     "30 00"},
    {"comment, CDATA and processing instruction contribute nothing",
     "<OCTET_STRING><!--0a-->01<![CDATA[02]]><?pi 03?>03</OCTET_STRING>", "04 02 01 03"},
    {"character references", "<INTEGER>&#x30;&#x35;</INTEGER>", "02 01 05"},
};

TEST(Asn1DerTest, XmlToDer) {
  for (const XmlRow& row : kXmlRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(XmlToDer(row.xml), Hex(row.der));
  }
}

TEST(Asn1DerTest, XmlNodeToDerOfOtherNodes) {
  EXPECT_TRUE(XmlNodeToDer(nullptr).empty());
  // The parser owns the document, so it has to stay alive for as long as root is used.
  const auto parser = asn1test::ParseXml("<SEQUENCE><INTEGER>05</INTEGER>0101ff</SEQUENCE>");
  const xercesc::DOMElement* root = parser->getDocument()->getDocumentElement();
  // An element gives the DER of its children, not its own.
  EXPECT_EQ(XmlNodeToDer(root), Hex("02 01 05 01 01 FF"));
  EXPECT_TRUE(XmlNodeToDer(root->getLastChild()).empty());  // a text node has no children
}

// `levels` SEQUENCE elements nested around a NULL.
std::string NestedSequenceXml(size_t levels) {
  std::string xml;
  for (size_t i = 0; i < levels; ++i) {
    xml += "<SEQUENCE>";
  }
  xml += "<NULL/>";
  for (size_t i = 0; i < levels; ++i) {
    xml += "</SEQUENCE>";
  }
  return xml;
}

TEST(Asn1DerTest, XmlNestingDepthIsBounded) {
  // What the reader takes, the writer gives back; one level more gives nothing.
  const auto deepest = NestedSequences(kAsn1MaxDepth - 1, true);
  Asn1Node root;
  ASSERT_EQ(Asn1ParseDer(root, deepest), 0);
  // The tree read from the indefinite form also holds the end markers. They are dropped on the way
  // back, which leaves plain definite lengths that the second parse must accept at the same depth.
  const auto back = XmlToDer(Asn1TreeToXml(root));
  Asn1Node again;
  ASSERT_EQ(Asn1ParseDer(again, back), 0);
  EXPECT_EQ(again.Consumed(), back.size());
  // Counts a two-byte header for each SEQUENCE and two bytes for the NULL. This holds only while
  // the outermost contents, 2 * kAsn1MaxDepth - 2 bytes, fit the short length form of at most 127;
  // with a kAsn1MaxDepth above 64 the outer headers would grow and the sum would no longer match.
  EXPECT_EQ(back.size(), 2 * (kAsn1MaxDepth - 1) + 2);

  EXPECT_EQ(XmlToDer(NestedSequenceXml(kAsn1MaxDepth - 1)), back);
  // Too deep a document gives no bytes at all, rather than a tree cut off at the limit that would
  // look like valid DER.
  EXPECT_TRUE(XmlToDer(NestedSequenceXml(kAsn1MaxDepth)).empty());
  // With its NULL this document is kMaxElementDepth elements deep, and the result must still be
  // empty there.
  EXPECT_TRUE(XmlToDer(NestedSequenceXml(kz4::xml::kMaxElementDepth - 1)).empty());
}

}  // namespace
