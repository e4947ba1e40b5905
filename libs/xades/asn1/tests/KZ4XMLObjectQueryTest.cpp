// Slash-path queries, Id and name searches, and the two lookups of the ASN.1 form, on hand-written
// documents and on certificates, OCSP requests and answers made by the openssl command. Hashes,
// serial numbers and statuses are read back from openssl's own printout.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "Asn1Text.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLObjectTestSupport.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

using kz4::xml::FromXml;
using namespace xmlobjecttest;

std::string NameOf(const xercesc::DOMNode* node) {
  return node == nullptr ? "(none)" : FromXml(node->getNodeName());
}

// Names compared after upper-casing a to z only, prefixes, mixed content, ".." and ".".
constexpr const char* kPathDocument =
    "<root><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\">"
    "<ds:SignedInfo>si</ds:SignedInfo></ds:Signature>"
    "<\xC3\xA9>small</\xC3\xA9><\xC3\x89>capital</\xC3\x89>"
    "<mixed><!--c-->text1<b>inner</b>text2</mixed><cdata><![CDATA[cd]]>after</cdata>"
    "<A><A><B>inner-b</B></A><B>outer-b</B></A><x y=\"1\"> blank </x></root>";

struct PathRow {
  const char* path;
  int index;
  const char* name;  // of the matched element; "(none)" when nothing matches
  const char* value;
};

const PathRow kPathRows[] = {
    {"ROOT/DS:SIGNATURE/ds:signedinfo", 0, "ds:SignedInfo", "si"},
    {"root/Signature", 0, "(none)", ""},  // the prefix is part of the name
    {"/root//A/", 0, "A", ""},            // empty steps dropped; constructed: no value
    {"root/\xC3\xA9", 0, "\xC3\xA9", "small"},
    {"root/\xC3\xA9", 1, "(none)", ""},  // upper-casing leaves é alone, so É is no match
    {"ROOT/\xC3\x89", 0, "\xC3\x89", "capital"},
    {"root/mixed", 0, "mixed", "text1"},  // first text child, after a comment
    {"root/cdata", 0, "cdata", "after"},  // a CDATA section is not a text child
    {"root/x", 0, "x", " blank "},
    {"root/ x", 0, "(none)", ""},  // a blank is part of the step
    {"./.", 0, "ds:Signature", ""},
    {"./.", 6, "x", " blank "},
    {"root/A/.", 1, "B", "outer-b"},
    // The index counts over the whole search: SignedInfo, b, A, B.
    {"root/./.", 1, "b", "inner"},
    {"root/./.", 3, "B", "outer-b"},
    {"root/./.", 4, "(none)", ""},
    {"../B", 0, "b", "inner"},  // any depth; b upper-cases to B
    {"../B", 2, "B", "outer-b"},
    // Matches below a candidate come before those of a deeper expansion of "..".
    {"../A/B", 0, "B", "outer-b"},
    {"../A/B", 1, "B", "inner-b"},
    // inner-b is reached twice: ".." spanning the inner A, and the inner A itself.
    {"../A/../B", 0, "B", "inner-b"},
    {"../A/../B", 1, "B", "outer-b"},
    {"../A/../B", 2, "B", "inner-b"},
    {"../ROOT", 0, "root", ""},  // the document element itself
    {"root/..", 0, "(none)", ""},
    {"root/../../B", 0, "(none)", ""},
    {"root/A", 1, "(none)", ""},
    {"root/A", -1, "(none)", ""},
    {"root/A/A/B", -5, "(none)", ""},
};

TEST(KZ4XMLObjectQueryTest, PathRules) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml(kPathDocument, true), 1);
  for (const PathRow& row : kPathRows) {
    SCOPED_TRACE(std::string(row.path) + " #" + std::to_string(row.index));
    const xercesc::DOMNode* node = document.findNode(row.path, row.index);
    EXPECT_EQ(NameOf(node), row.name);
    EXPECT_EQ(document.getValue(row.path, row.index), row.value);
    EXPECT_EQ(document.getElement(row.path, row.index),
              node == nullptr ? std::string() : SerializeNode(node));
  }
}

TEST(KZ4XMLObjectQueryTest, Counts) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml(kPathDocument, true), 1);
  const struct {
    const char* path;
    int count;
  } rows[] = {
      {"ROOT", 1},         {"root/./.", 4},       {"../B", 3}, {"../A/B", 2},
      {"../A/../B", 3},    {"../.", 13},          {"..", 0},   {"root/..", 0},
      {"root/../../B", 0}, {"root/Signature", 0}, {"", -1},    {"///", -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(document.getCount(row.path), row.count);
  }
}

TEST(KZ4XMLObjectQueryTest, EmptyPathAndNoDocument) {
  KZ4XMLObject empty;
  EXPECT_EQ(empty.getValue("a", 0), "");
  EXPECT_EQ(empty.getValue("", 0), "");
  EXPECT_EQ(empty.getElement("a", 0), "");
  EXPECT_EQ(empty.findNode("a", 0), nullptr);
  EXPECT_EQ(empty.getCount("a"), 0);
  EXPECT_EQ(empty.getCount(""), -1);
  EXPECT_EQ(empty.getAttribute("", "ID", 0), "");
  EXPECT_EQ(empty.getValueById("a"), "");
  EXPECT_EQ(empty.findNodeById("a"), nullptr);
  EXPECT_EQ(empty.checkId({"a"}), -1);
  EXPECT_TRUE(empty.getElementsByName("a").empty());
  std::string output = "kept";
  EXPECT_EQ(empty.findNamespacePrefix("", "v", 0, output), -1);
  EXPECT_EQ(output, "kept");
  EXPECT_TRUE(empty.WalkTopElements());

  KZ4XMLObject document;
  ASSERT_EQ(document.setXml("<r>top<a>v</a></r>", true), 1);
  EXPECT_EQ(document.getValue("", 0), "");  // the document node has no text child
  EXPECT_EQ(document.getElement("", 0), "");
  EXPECT_EQ(document.findNode("", 0), nullptr);
  // Attached to an element, paths count from it and the empty path reads its own value.
  KZ4XMLObject attached;
  attached.setDoc(document.findNode("r", 0));
  EXPECT_EQ(attached.getValue("", 0), "top");
  EXPECT_EQ(attached.getValue("A", 0), "v");
  EXPECT_EQ(attached.getCount("r"), 0);
}

// The Id attribute is named ID in any case, never xml:id; an empty value takes no part.
constexpr const char* kIdDocument =
    "<r><a Id=\"one\">va</a><b ID=\"Two\">vb</b><c id=\"three\" xml:id=\"four\">vc</c>"
    "<d Id=\"\">vd</d><e iD=\"five\"><f Id=\"six\">vf</f></e><g Id=\"x\" ID=\"x\">vg</g></r>";

TEST(KZ4XMLObjectQueryTest, IdSearches) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml(kIdDocument, true), 1);
  const struct {
    const char* ids;
    const char* value;
    const char* element;
  } rows[] = {
      {"one", "va", "<a Id=\"one\">va</a>"},
      {"two", "", ""},  // exact: case counts
      {"Two", "vb", "<b ID=\"Two\">vb</b>"},
      {"four", "", ""},
      {"six/three", "vc", "<c id=\"three\" xml:id=\"four\">vc</c>"},  // first in the document
      {"/five//", "", "<e iD=\"five\"><f Id=\"six\">vf</f></e>"},
      {"six", "vf", "<f Id=\"six\">vf</f>"},
      {"", "", ""},
      {"/", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ids);
    EXPECT_EQ(document.getValueById(row.ids), row.value);
    EXPECT_EQ(document.getElementById(row.ids), row.element);
    EXPECT_EQ(SerializeNode(document.findNodeById(row.ids)), row.element);
  }
  const struct {
    std::vector<std::string> texts;
    int result;
  } checks[] = {
      {{"TWO"}, 1}, {{"nothing", "SiX"}, 1}, {{"four"}, -1}, {{""}, -1}, {{}, -1},
  };
  for (const auto& row : checks) {
    SCOPED_TRACE(row.texts.empty() ? "(no texts)" : row.texts[0]);
    EXPECT_EQ(document.checkId(row.texts), row.result);
  }
}

TEST(KZ4XMLObjectQueryTest, Attributes) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml(kIdDocument, true), 1);
  const struct {
    const char* path;
    const char* name;
    int index;
    const char* value;
  } rows[] = {
      {"r/a", "ID", 0, "one"},   {"r/a", "Id", 0, ""},  // the name must be given upper-cased
      {"r/.", "ID", 2, "three"}, {"r/d", "ID", 0, ""},
      {"r/zz", "ID", 0, ""},     {"", "ID", 0, ""},  // the document node has no attributes
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + row.name);
    EXPECT_EQ(document.getAttribute(row.path, row.name, row.index), row.value);
  }
  const struct {
    const char* path;
    const char* value;
    int n;
    const char* element;
  } byAttribute[] = {
      {"r/.", "Two", 0, "<b ID=\"Two\">vb</b>"},
      {"r/.", "two", 0, ""},
      {"r/.", "Two", 1, ""},
      // Each counting attribute counts (the DOM keeps attributes in its own order).
      {"r/.", "x", 1, "<g ID=\"x\" Id=\"x\">vg</g>"},
      {"r/.", "x", 2, ""},
      {"r/.", "", 0, ""},  // an empty value never counts
      {"../.", "six", 0, "<f Id=\"six\">vf</f>"},
      {"", "one", 0, ""},
  };
  for (const auto& row : byAttribute) {
    SCOPED_TRACE(std::string(row.path) + " " + row.value + " " + std::to_string(row.n));
    EXPECT_EQ(document.getElementByAttribute(row.path, "ID", row.value, row.n), row.element);
  }
}

TEST(KZ4XMLObjectQueryTest, NamespacePrefixes) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
                            "xmlns=\"urn:x\" Id=\"S\"><ds:SignedInfo/></ds:Signature>",
                            true),
            1);
  const struct {
    const char* path;
    const char* value;
    int result;
    const char* name;
  } rows[] = {
      {"ds:signature", "http://www.w3.org/2000/09/xmldsig#", 0, "XMLNS:DS"},
      {"/DS:SIGNATURE", "urn:x", 0, "XMLNS"},
      {"DS:SIGNATURE", "S", 0, "ID"},
      {"DS:SIGNATURE", "urn:X", -11, ""},
      {"DS:SIGNATURE", "", -11, ""},
      {"DS:SIGNATURE/ds:SignedInfo", "urn:x", -11, ""},
      {"Signature", "urn:x", -1, ""},
      {"", "urn:x", -11, ""},  // the document node itself has no attributes
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + row.value);
    std::string output = "kept";
    EXPECT_EQ(document.findNamespacePrefix(row.path, row.value, 0, output), row.result);
    EXPECT_EQ(output, row.result == 0 ? row.name : "kept");
    EXPECT_EQ(document.findNamespacePrefixAt(row.path, row.value, 0), row.name);
  }
}

TEST(KZ4XMLObjectQueryTest, WalkTopElementsChangesNothing) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml(kIdDocument, true), 1);
  const std::string before = document.getXml();
  EXPECT_TRUE(document.WalkTopElements());
  EXPECT_EQ(document.getXml(), before);
}

TEST(KZ4XMLObjectQueryTest, OcspTemplatePaths) {
  KZ4XMLObject request;
  ASSERT_EQ(request.setXml(kOcspTemplate, true), 1);
  const struct {
    const char* path;
    int index;
    const char* value;
  } rows[] = {
      {kCertIdOctets, 0, "0102"},
      {kCertIdOctets, 1, "0304"},
      {kCertIdOctets, 2, ""},
      {"SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/INTEGER", 0, "05"},
      {"SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/OBJECT_IDENTIFIER", 0, "2b0e03021a"},
      {"SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/OBJECT_IDENTIFIER", 1, ""},
      {"SEQUENCE/SEQUENCE/Context-Specific/SEQUENCE/SEQUENCE/OCTET_STRING/OCTET_STRING", 0,
       "0000000000000000"},
      {"sequence/sequence/../OCTET_STRING", 0, "0102"},
      {"sequence/sequence/../OCTET_STRING", 1, "0304"},
      {"sequence/sequence/../OCTET_STRING", 2, ""},  // the extension value holds an element
      {"sequence/sequence/../OCTET_STRING", 3, "0000000000000000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " #" + std::to_string(row.index));
    EXPECT_EQ(request.getValue(row.path, row.index), row.value);
  }
  EXPECT_EQ(request.getCount(kCertIdOctets), 2);
  EXPECT_EQ(request.getCount("SEQUENCE"), 1);
  EXPECT_EQ(request.getCount("sequence/sequence/../OCTET_STRING"), 4);
  EXPECT_EQ(request.getCount(""), -1);
  EXPECT_EQ(request.getElement("sequence/sequence/../OCTET_STRING", 2),
            "<OCTET_STRING><OCTET_STRING>0000000000000000</OCTET_STRING></OCTET_STRING>");
  EXPECT_TRUE(request.getElementsByName("object_identifier").empty());
  EXPECT_EQ(request.getElementsByName("OBJECT_IDENTIFIER").size(), 2u);
}

TEST(KZ4XMLObjectQueryTest, CertificateOfTheTestPki) {
  KZ4_REQUIRE_PKI(pki);
  const std::string der = kz4test::ReadFileBytes(pki / "signer.der");
  KZ4XMLObject certificate;
  ASSERT_EQ(certificate.setBer(Bytes(der)), 1);

  // The serial: positive with the high bit set, so DER carries a leading zero byte.
  std::string serial =
      RunOpenssl({"x509", "-in", (pki / "signer.crt").string(), "-noout", "-serial"});
  serial = serial.substr(serial.find('=') + 1);  // "serial=HEX\n"
  serial.erase(serial.find_last_not_of("\r\n") + 1);
  EXPECT_EQ(certificate.getValue("SEQUENCE/SEQUENCE/INTEGER", 0), "00" + Lower(serial));
  // Version [0] and extensions [3].
  EXPECT_EQ(certificate.getCount("SEQUENCE/SEQUENCE/Context-Specific"), 2);
  // No SEQUENCE of a certificate holds a SEQUENCE five levels down that holds an OCTET STRING.
  EXPECT_EQ(certificate.getCount(kCertIdOctets), 0);
  // One object identifier per "OBJECT" line of asn1parse.
  const std::string parsed =
      kz4test::RunProcess({"openssl", "asn1parse", "-inform", "DER"}, der).out;
  size_t objects = 0;
  for (size_t at = parsed.find("prim: OBJECT"); at != std::string::npos;
       at = parsed.find("prim: OBJECT", at + 1)) {
    ++objects;
  }
  EXPECT_EQ(certificate.getElementsByName("OBJECT_IDENTIFIER").size(), objects);

  // Issuer (index 1) and subject (index 3) Names, read again in objects of their own: C, O, CN.
  const struct {
    int index;
    const char* commonName;
  } names[] = {{1, "KZ4 Test Intermediate CA"}, {3, "Jan Kowalski"}};
  for (const auto& row : names) {
    SCOPED_TRACE(row.commonName);
    KZ4XMLObject name;
    ASSERT_EQ(
        name.setXml(certificate.getElement("SEQUENCE/SEQUENCE/SEQUENCE", row.index).c_str(), true),
        1);
    const std::string cn(row.commonName);
    const struct {
      int index;
      std::string value;
    } attributes[] = {{0, "550406"},
                      {1, "504c"},
                      {4, "550403"},
                      {5, Lower(BytesToHexText(std::vector<unsigned char>(cn.begin(), cn.end())))},
                      {6, ""}};
    for (const auto& attribute : attributes) {
      EXPECT_EQ(name.getValue("sequence/set/sequence/.", attribute.index), attribute.value)
          << attribute.index;
    }
    // The common name's RDN on its own.
    KZ4XMLObject rdn;
    ASSERT_EQ(rdn.setXml(name.getElement("sequence/set", 2).c_str(), true), 1);
    EXPECT_EQ(rdn.getValue("SET/SEQUENCE/.", 1), attributes[3].value);
  }
}

TEST(KZ4XMLObjectQueryTest, OcspRequestMadeByOpenssl) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::TempDir dir;
  const std::string requestFile = (dir.path() / "req.der").string();
  RunOpenssl({"ocsp", "-issuer", (pki / "intermediate.crt").string(), "-cert",
              (pki / "signer.crt").string(), "-reqout", requestFile});
  const std::string text = RunOpenssl({"ocsp", "-reqin", requestFile, "-req_text"});
  const std::string nonce = PrintedNonceExtension(text);

  KZ4XMLObject request;
  ASSERT_EQ(request.setBer(Bytes(kz4test::ReadFileBytes(requestFile))), 1);
  const struct {
    const char* path;
    int index;
    std::string value;
  } rows[] = {
      {kCertIdOctets, 0, Lower(PrintedField(text, "Issuer Name Hash"))},
      {kCertIdOctets, 1, Lower(PrintedField(text, "Issuer Key Hash"))},
      {kSerialPath, 0, "00" + Lower(PrintedField(text, "Serial Number"))},  // high bit set
      // The extension value is a primitive octet string: written as hex, never opened.
      {"SEQUENCE/SEQUENCE/Context-Specific/SEQUENCE/SEQUENCE/OCTET_STRING", 0, Lower(nonce)},
      {kNoncePath, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " #" + std::to_string(row.index));
    EXPECT_EQ(request.getValue(row.path, row.index), row.value);
  }
  EXPECT_EQ(nonce.substr(0, 4), "0410");
  EXPECT_EQ(request.getCount("sequence/sequence/../OCTET_STRING"), 3);
}

// <a><a>...<a>x</a>...</a></a>, `depth` elements deep.
std::string Nested(const char* name, size_t depth) {
  std::string xml;
  for (size_t i = 0; i < depth; ++i) {
    xml += std::string("<") + name + ">";
  }
  xml += "x";
  for (size_t i = 0; i < depth; ++i) {
    xml += std::string("</") + name + ">";
  }
  return xml;
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

TEST(KZ4XMLObjectQueryTest, EveryAssignmentOfDescendingStepsCounts) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml(Nested("A", 20).c_str(), true), 1);
  // Each choice of k nested A elements out of 20 is one match: 20 over k.
  EXPECT_EQ(document.getCount("../A"), 20);
  EXPECT_EQ(document.getCount("../A/../A"), 190);
  EXPECT_EQ(document.getCount("../A/../A/../A"), 1140);
  // Pairs in search order: (1, 2) .. (1, 20), then (2, 3) ..; only the innermost A has a value.
  EXPECT_EQ(document.getValue("../A/../A", 17), "");
  EXPECT_EQ(document.getValue("../A/../A", 18), "x");
  EXPECT_EQ(document.getValue("../A/../A", 189), "x");
  EXPECT_EQ(document.findNode("../A/../A", 190), nullptr);
}

// Hostile documents and paths: deep nesting does not reach the call stack, and a search whose
// ways through ".." steps explode is cut off, answering as one that found nothing.
TEST(KZ4XMLObjectQueryTest, DeepDocumentsAndLongPathsFinishQuickly) {
  constexpr size_t kDepth = kz4::xml::kMaxElementDepth;
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml(Nested("a", kDepth).c_str(), true), 1);
  const struct {
    std::string path;
    int count;
  } rows[] = {
      {"../A", static_cast<int>(kDepth)},
      {Repeated("a/", kDepth) + "a", 0},
      {Repeated("./", kDepth - 1) + ".", 1},
      {Repeated("../", 5000) + "a", 0},         // ".." after ".." is a name and matches nothing
      {"../" + Repeated("./", 5000) + "a", 0},  // deeper than the document
      // No match either way, through exponentially many ways of spanning levels.
      {Repeated("../a/", 40) + "x", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.substr(0, 40));
    EXPECT_EQ(document.getCount(row.path.c_str()), row.count);
    EXPECT_EQ(document.findNode(row.path.c_str(), row.count - 1) != nullptr, row.count > 0);
  }
  EXPECT_EQ(document.getValue("../A", kDepth - 1), "x");
  EXPECT_EQ(document.getElementsByName("a").size(), kDepth);
  EXPECT_EQ(document.checkId({"none"}), -1);
}

// --- lookups of the ASN.1 form ---

TEST(KZ4XMLObjectLookupTest, ValueAfterBasicConstraints) {
  kz4test::TempDir dir;
  const struct {
    const char* name;
    const char* extension;
  } certificates[] = {{"critical", "basicConstraints=critical,CA:FALSE"},
                      {"plain", "basicConstraints=CA:FALSE"}};
  for (const auto& certificate : certificates) {
    RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", (dir.path() / "key.pem").string(), "-subj", "/CN=KZ4 Lookup", "-days",
                "1", "-addext", certificate.extension, "-outform", "DER", "-out",
                (dir.path() / (std::string(certificate.name) + ".der")).string()});
  }
  const struct {
    const char* certificate;
    const char* oid;
    const char* value;
    unsigned char tag;
  } rows[] = {
      // With the critical flag the BOOLEAN follows the identifier, not the extension value.
      {"critical", "551D13", "ff", 1},
      {"critical", "551d13", "ff", 1},
      // CA:FALSE is the default, so the value is an empty SEQUENCE.
      {"plain", "551D13", "3000", 4},
      {"plain", "551d13", "3000", 4},
      {"plain", "2B0601050507010C", "", 255},  // not in the certificate
      {"plain", "551D", "", 255},              // the whole value must match
      {"plain", "", "", 255},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.certificate) + " " + row.oid);
    KZ4XMLObject document;
    ASSERT_EQ(document.setBer(Bytes(
                  kz4test::ReadFileBytes(dir.path() / (std::string(row.certificate) + ".der")))),
              1);
    std::string value = "stale";
    unsigned char tag = 0;
    EXPECT_EQ(document.getValueAfterOid(value, row.oid, &tag), row.value);
    EXPECT_EQ(value, row.value);
    EXPECT_EQ(tag, row.tag);
  }
}

TEST(KZ4XMLObjectLookupTest, FirstIdentifierWithAnElementAfterItWins) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml("<SEQUENCE><SEQUENCE><OBJECT_IDENTIFIER>2a03</OBJECT_IDENTIFIER>"
                            "</SEQUENCE><SEQUENCE><OBJECT_IDENTIFIER>2a03</OBJECT_IDENTIFIER>"
                            "<!--c--><INTEGER>07</INTEGER></SEQUENCE><SEQUENCE>"
                            "<OBJECT_IDENTIFIER>2A03</OBJECT_IDENTIFIER><BOOLEAN>ff</BOOLEAN>"
                            "</SEQUENCE><SEQUENCE><OBJECT_IDENTIFIER>2a04</OBJECT_IDENTIFIER>"
                            "<Context-Specific order=\"1\">0a</Context-Specific>"
                            "<OBJECT_IDENTIFIER>2a05</OBJECT_IDENTIFIER><Other>0b</Other>"
                            "<OBJECT_IDENTIFIER>2a06</OBJECT_IDENTIFIER><SET></SET>"
                            "<object_identifier>2a07</object_identifier><NULL/></SEQUENCE>"
                            "</SEQUENCE>",
                            true),
            1);
  const struct {
    const char* oid;
    const char* value;
    unsigned char tag;
  } rows[] = {
      {"2A03", "07", 2},  // the first 2a03 has nothing after it; the comment is passed over
      {"2a04", "0a", 128}, {"2A05", "0b", 255},  // a name outside the type table
      {"2A06", "", 17},                          // a constructed element has no value
      {"2A07", "", 255},                         // names are compared with regard to case
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.oid);
    std::string value;
    unsigned char tag = 0;
    EXPECT_EQ(document.getValueAfterOid(value, row.oid, &tag), row.value);
    EXPECT_EQ(tag, row.tag);
  }
  KZ4XMLObject empty;
  std::string value = "stale";
  unsigned char tag = 0;
  EXPECT_EQ(empty.getValueAfterOid(value, "2A03", &tag), "");
  EXPECT_EQ(value, "");
  EXPECT_EQ(tag, 255);
}

TEST(KZ4XMLObjectLookupTest, OrderOfOcspCertificateStatus) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::TempDir dir;
  const auto at = [&](const char* file) { return (pki / file).string(); };
  const auto out = [&](const char* file) { return (dir.path() / file).string(); };
  const struct {
    const char* name;
    std::vector<std::string> certificate;
    int order;
    int next;  // of the following context-specific element: singleExtensions [1], or none
  } rows[] = {
      {"good", {"-cert", at("signer.crt")}, 0, -1},
      {"revoked", {"-cert", at("signer-revoked.crt")}, 1, -1},
      {"on hold: revoked, with the hold instruction", {"-cert", at("signer-onhold.crt")}, 1, 1},
      {"unknown: serial not issued", {"-serial", "0x1234"}, 2, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> request = {"ocsp",      "-issuer", at("intermediate.crt"),
                                        "-no_nonce", "-reqout", out("req.der")};
    request.insert(request.end(), row.certificate.begin(), row.certificate.end());
    RunOpenssl(request);
    RunOpenssl({"ocsp", "-index", at("ca/index.txt"), "-rsigner", at("ocsp.crt"), "-rkey",
                at("ocsp.key"), "-CA", at("intermediate.crt"), "-reqin", out("req.der"), "-respout",
                out("resp.der")});

    KZ4XMLObject answer;
    ASSERT_EQ(answer.setBer(Bytes(kz4test::ReadFileBytes(out("resp.der")))), 1);
    std::string basicHex = answer.getValue("SEQUENCE/Context-Specific/SEQUENCE/OCTET_STRING", 0);
    KZ4XMLObject basic;
    ASSERT_EQ(basic.setBer(HexTextToBytes(basicHex)), 1);
    // tbsResponseData / responses / the one SingleResponse, read on its own.
    KZ4XMLObject single;
    ASSERT_EQ(
        single.setXml(basic.getElement("SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE", 0).c_str(), true), 1);
    EXPECT_EQ(single.getOrder("SEQUENCE/Context-Specific", 0), row.order);
    EXPECT_EQ(single.getOrder("sequence/context-specific", 0), row.order);
    EXPECT_EQ(single.getOrder("SEQUENCE/SEQUENCE", 0), -1);  // CertID: no order attribute
    EXPECT_EQ(single.getOrder("SEQUENCE/Context-Specific", 1), row.next);
    EXPECT_EQ(single.getOrder("SEQUENCE/Context-Specific", 2), -1);
  }
}

TEST(KZ4XMLObjectLookupTest, OrderEdgeCases) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml("<SEQUENCE><Context-Specific order=\"3\"/>"
                            "<Context-Specific order=\"12abc\"/><Context-Specific order=\"x\"/>"
                            "<Context-Specific order=\"\"/><Context-Specific/>"
                            "<Context-Specific order=\"99999999999\"/></SEQUENCE>",
                            true),
            1);
  const struct {
    int index;
    int order;
  } rows[] = {{0, 3}, {1, 12}, {2, 0}, {3, -1}, {4, -1}, {5, 2147483647}, {6, -1}, {-1, -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(document.getOrder("SEQUENCE/Context-Specific", row.index), row.order);
  }
  EXPECT_EQ(document.getOrder("", 0), -1);  // the document node carries no attribute
  KZ4XMLObject empty;
  EXPECT_EQ(empty.getOrder("SEQUENCE/Context-Specific", 0), -1);
}

TEST(KZ4XMLObjectLookupTest, OrderOfCertificateFields) {
  KZ4_REQUIRE_PKI(pki);
  KZ4XMLObject certificate;
  ASSERT_EQ(certificate.setBer(Bytes(kz4test::ReadFileBytes(pki / "signer.der"))), 1);
  EXPECT_EQ(certificate.getOrder("SEQUENCE/SEQUENCE/Context-Specific", 0), 0);  // version
  EXPECT_EQ(certificate.getOrder("SEQUENCE/SEQUENCE/Context-Specific", 1), 3);  // extensions
  EXPECT_EQ(certificate.getOrder("SEQUENCE/SEQUENCE/Context-Specific", 2), -1);
}

}  // namespace
