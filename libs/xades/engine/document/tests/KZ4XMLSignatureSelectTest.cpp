// Finding, counting and selecting signatures, and telling what kind each element is.
#include <gtest/gtest.h>

#include <string>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "XmlText.h"
#include "document/KZ4XMLSignature.h"
#include "tests/SignatureFixtures.h"

namespace {

using namespace sigfix;

// The Id attribute of the node, "<none>" for no node.
std::string IdOf(const xercesc::DOMNode* node) {
  if (node == nullptr || node->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
    return "<none>";
  }
  return kz4::xml::FromXml(
      static_cast<const xercesc::DOMElement*>(node)->getAttribute(kz4::xml::XmlPtr(u"Id")));
}

// These texts are built at start-up in the order they are written, and the case tables below copy
// them, so they must stay above the tables that use them.
const std::string kXadesBare = XadesSignature("ds:", "xades:", "S1");
// S1 and S2 are direct children of the root, Deep sits one level lower inside wrap. Position 0 is
// therefore S1, position 1 is S2 although other elements stand between them, and position 2 finds
// nothing.
const std::string kList = "<list><other Id=\"O\"/>" + DsigSignature("ds:", "S1") + "<wrap>" +
                          DsigSignature("ds:", "Deep") + "</wrap>" + XadesSignature("", "", "S2") +
                          "<tail/></list>";
// The root is itself a signature here, so CS1 can be reached only by its Id.
const std::string kCounterSigned =
    XadesSignature("ds:", "xades:", "S1",
                   "<xades:CounterSignature>" + XadesSignature("ds:", "xades:", "CS1") +
                       "</xades:CounterSignature>");

// Rows are filled by field order, so a new field must be added to each row at the same place.
struct PositionCase {
  const char* name;
  std::string text;
  int32_t position;
  // 1 is a plain XML-DSig signature, 2 a XAdES one, -1 means nothing was selected.
  int32_t kind;       // signatureKind after construction
  // 1 once the children of the root were searched, even if none was a signature; 0 when the root
  // is itself the signature or has no element children.
  int32_t inList;     // inSignatureList
  // -1, not 0, when no node is selected.
  int32_t count;      // Count()
  const char* id;     // Id of the selected node, "<none>" when none
  const char* ds;     // GetDsPrefix
  // Empty both for XAdES without a prefix and for no XAdES at all; only the kind tells them apart.
  const char* xades;  // GetXadesPrefix
};

// A negative position behaves as 0: -7 expects the same values as the first row. The last row
// mixes ds and DS, both bound to one namespace, and upper and lower case in the element names, yet
// is still kind 1, so names are matched without regard to case.
const PositionCase kPositionCases[] = {
    {"bare XAdES signature", kXadesBare, 0, 2, 0, 1, "S1", "ds", "xades"},
    {"bare signature, position 1 is beyond it", kXadesBare, 1, -1, 0, -1, "<none>", "", ""},
    {"negative position counts as 0", kXadesBare, -7, 2, 0, 1, "S1", "ds", "xades"},
    {"list: first signature, other elements skipped", kList, 0, 1, 1, 2, "S1", "ds", ""},
    {"list: second signature, unprefixed XAdES", kList, 1, 2, 1, 2, "S2", "", ""},
    {"list: nested signature is not reached by position", kList, 2, -1, 1, -1, "<none>", "", ""},
    {"countersignature is not reached by position", kCounterSigned, 1, -1, 0, -1, "<none>", "", ""},
    // No XML reader takes text around the root: nothing is selected, never a repaired reading.
    {"text before and after the XML",
     "Content-Type: text/xml\r\n\r\n" + DsigSignature("ds:", "S1") + "\r\n--end--\r\n", 0, -1, 0,
     -1, "<none>", "", ""},
    {"document element without element children", "<root>text</root>", 0, -1, 0, -1, "<none>", "",
     ""},
    {"list without signatures", "<root><a/><b/></root>", 0, -1, 1, -1, "<none>", "", ""},
    {"not XML", "no markup at all", 0, -1, 0, -1, "<none>", "", ""},
    {"other-case element names",
     "<ds:Signature xmlns:ds=\"" + std::string(kDsig) + "\" xmlns:DS=\"" + kDsig +
         "\" Id=\"S1\"><DS:SIGNEDINFO><ds:canonicalizationmethod/><DS:SignatureMethod/>"
         "<ds:REFERENCE URI=\"\"><ds:DigestMethod/><ds:digestvalue>AA==</ds:digestvalue>"
         "</ds:REFERENCE></DS:SIGNEDINFO><DS:signaturevalue>AA==</DS:signaturevalue>"
         "</ds:Signature>",
     0, 1, 0, 1, "S1", "ds", ""},
};

TEST(KZ4XAdESSignatureReaderSelect, ByPositionAtConstruction) {
  for (const PositionCase& c : kPositionCases) {
    SCOPED_TRACE(c.name);
    // The constructor both parses and selects, so everything below is read without a further call.
    KZ4XMLSignature reader(c.text.c_str(), c.position);
    EXPECT_EQ(reader.signatureKind, c.kind);
    EXPECT_EQ(reader.inSignatureList, c.inList);
    EXPECT_EQ(reader.Count(), c.count);
    EXPECT_EQ(IdOf(reader.GetSignatureNode()), c.id);
    // The document is given out only with a selected signature: the list without signatures is
    // well-formed XML, yet its row expects null.
    EXPECT_EQ(reader.GetDocument() != nullptr, c.kind > 0);
    EXPECT_EQ(reader.GetDsPrefix(), c.ds);
    EXPECT_EQ(reader.GetXadesPrefix(), c.xades);
    EXPECT_EQ(reader.replacementList, nullptr);
  }
}

// A failed selection resets only the kind. The node stays at the last good one, so a caller has to
// look at signatureKind before using the node.
TEST(KZ4XAdESSignatureReaderSelect, ByIndexKeepsTheEarlierNodeOnFailure) {
  KZ4XMLSignature reader(kList.c_str(), 1);
  ASSERT_EQ(reader.signatureKind, 2);
  reader.SelectByIndex(0);
  EXPECT_EQ(reader.signatureKind, 1);
  EXPECT_EQ(IdOf(reader.GetSignatureNode()), "S1");
  EXPECT_EQ(reader.GetDsPrefix(), "ds");
  // The list has indexes 0 and 1 only, so 5 is past its end; S1 from the call before must survive.
  reader.SelectByIndex(5);
  EXPECT_EQ(reader.signatureKind, -1);
  EXPECT_EQ(IdOf(reader.GetSignatureNode()), "S1");
  EXPECT_NE(reader.GetDocument(), nullptr);
}

// Position 9 is past the two signatures, so construction fails, yet the reader can still select
// from the parsed text afterwards.
TEST(KZ4XAdESSignatureReaderSelect, FailedConstructionKeepsNoDocumentAfterALaterSelection) {
  KZ4XMLSignature reader(kList.c_str(), 9);
  ASSERT_EQ(reader.signatureKind, -1);
  reader.SelectByIndex(1);
  EXPECT_EQ(reader.signatureKind, 2);
  EXPECT_EQ(IdOf(reader.GetSignatureNode()), "S2");
  // A null document therefore does not mean that no signature is selected.
  EXPECT_EQ(reader.GetDocument(), nullptr);
}

// For a failed lookup the result and the kind are both -1, while the selected Id, the prefixes and
// the count still describe the signature chosen at construction.
struct IdCase {
  const char* name;
  std::string text;
  const char* id;
  int32_t result;
  int32_t kind;
  const char* selected;  // Id of the selected node afterwards
  const char* ds;
  const char* xades;
  int32_t count;
};

// Each signature has its own ds prefix and only A has a XAdES one, so a row shows which prefix
// came from which signature. A is at position 0 and sets "xd" and "xa" before the lookup.
const std::string kMixedList = "<list>" + XadesSignature("xd:", "xa:", "A") +
                               DsigSignature("", "B") + DsigSignature("ds:", "C") + "</list>";

// Choosing B replaces "xd" with an empty ds prefix but leaves "xa", because a plain signature
// writes the ds prefix, even an empty one, and not the XAdES prefix. CS1 has a count of 1, being
// the only signature in its CounterSignature.
const IdCase kIdCases[] = {
    {"countersignature of a bare signature", kCounterSigned, "CS1", 0, 2, "CS1", "ds", "xades", 1},
    {"SignedProperties is no signature", kCounterSigned, "S1-SP", -1, -1, "S1", "ds", "xades", 1},
    {"unknown Id", kCounterSigned, "nothing", -1, -1, "S1", "ds", "xades", 1},
    {"XML-DSig after XAdES keeps the XAdES prefix", kMixedList, "C", 0, 1, "C", "ds", "xa", 3},
    {"unprefixed signature", kMixedList, "B", 0, 1, "B", "", "xa", 3},
    {"signature of the list by Id", kMixedList, "A", 0, 2, "A", "xd", "xa", 3},
};

TEST(KZ4XAdESSignatureReaderSelect, ById) {
  for (const IdCase& c : kIdCases) {
    SCOPED_TRACE(c.name);
    KZ4XMLSignature reader(c.text.c_str(), 0);
    // The failure rows expect the state left by this first selection, so it has to succeed before
    // SelectById runs.
    ASSERT_GT(reader.signatureKind, 0);
    EXPECT_EQ(reader.SelectById(c.id), c.result);
    EXPECT_EQ(reader.signatureKind, c.kind);
    EXPECT_EQ(IdOf(reader.GetSignatureNode()), c.selected);
    EXPECT_EQ(reader.GetDsPrefix(), c.ds);
    EXPECT_EQ(reader.GetXadesPrefix(), c.xades);
    EXPECT_EQ(reader.Count(), c.count);
  }
}

// Count takes the signatures that are siblings of the selected one. With S1 selected these are A
// and S1; the two countersignatures below S1 are not added, which would give 4.
TEST(KZ4XAdESSignatureReaderSelect, CountAfterSelectingACountersignatureInAList) {
  const std::string text =
      "<list>" + DsigSignature("ds:", "A") +
      XadesSignature("ds:", "xades:", "S1",
                     "<xades:CounterSignature>" + DsigSignature("ds:", "CS1") +
                         DsigSignature("ds:", "CS2") + "<x/></xades:CounterSignature>") +
      "</list>";
  KZ4XMLSignature reader(text.c_str(), 1);
  ASSERT_EQ(IdOf(reader.GetSignatureNode()), "S1");
  EXPECT_EQ(reader.Count(), 2);
  // The selection moves one level down, where CS1 and CS2 are siblings and the x element between
  // the tags is not counted.
  ASSERT_EQ(reader.SelectById("CS2"), 0);
  EXPECT_EQ(reader.Count(), 2);  // the signatures beside it inside CounterSignature
}

// Q1 and Q2 lie in separate Objects with an unrelated Object between them, so the search must go
// on past the first match and past an Object without a match.
TEST(KZ4XAdESSignatureReaderSelect, LocateGivesTheLastQualifyingProperties) {
  const std::string two = Signature("ds:", " Id=\"S1\"", SignedPropertiesReference("ds:", "P2"),
                                    QualifyingObject("ds:", "xades:", "P1", {}, " Id=\"Q1\"") +
                                        "<ds:Object><x/></ds:Object>" +
                                        QualifyingObject("ds:", "xades:", "P2", {}, " Id=\"Q2\""));
  KZ4XMLSignature reader(two.c_str(), 0);
  ASSERT_EQ(reader.signatureKind, 2);
  // Starting from "keep" shows whether Locate wrote a prefix or left it alone.
  std::string ds = "keep";
  std::string xades = "keep";
  xercesc::DOMNode* signature = nullptr;
  xercesc::DOMNode* qualifying = nullptr;
  EXPECT_EQ(reader.Locate(ds, xades, signature, &qualifying), 0);
  EXPECT_EQ(ds, "ds");
  EXPECT_EQ(xades, "xades");
  EXPECT_EQ(IdOf(signature), "S1");
  EXPECT_EQ(IdOf(qualifying), "Q2");

  KZ4XMLSignature plain(DsigSignature("ds:", "D").c_str(), 0);
  ASSERT_EQ(plain.signatureKind, 1);
  xades = "keep";
  // The copy has to be taken before the call, which overwrites signature. It points into the tree
  // of the first reader, so that reader must still be alive when its Id is read below.
  xercesc::DOMNode* sentinel = signature;  // any node the caller put there
  EXPECT_EQ(plain.Locate(ds, xades, signature, &sentinel), 0);
  EXPECT_EQ(xades, "keep");  // only a XAdES signature writes the XAdES prefix
  EXPECT_EQ(IdOf(signature), "D");
  EXPECT_EQ(IdOf(sentinel), "S1");  // no QualifyingProperties: the caller's value stays
}

// The two failures have different codes: -1 when the text gave no tree, -2 when it parsed but
// holds no signature. The same variables go through both calls, so the checks at the end cover
// both.
TEST(KZ4XAdESSignatureReaderSelect, LocateWithoutDocumentOrSignature) {
  KZ4XMLSignature unparsed("not xml", 0);
  std::string ds = "keep";
  std::string xades = "keep";
  xercesc::DOMNode* node = nullptr;
  EXPECT_EQ(unparsed.Locate(ds, xades, node, nullptr), -1);
  KZ4XMLSignature empty("<root/>", 0);
  EXPECT_EQ(empty.Locate(ds, xades, node, nullptr), -2);
  EXPECT_EQ(empty.signatureKind, -1);
  EXPECT_EQ(ds, "keep");
  EXPECT_EQ(node, nullptr);
}

// The prefix columns are compared only in rows whose kind is above 0.
struct KindCase {
  const char* name;
  std::string signature;  // the document element judged
  int32_t kind;
  const char* ds;
  const char* xades;  // "-" when the output must stay untouched
};

// Binds a second prefix to the namespace that ds already has, for the row where parent and
// children differ in prefix only.
const std::string kOther = " xmlns:dsig=\"" + std::string(kDsig) + "\"";

// Children must have the prefix of their Signature: another prefix for the same namespace gives
// -1, while a foreign namespace with matching names gives 1. One Reference with a DigestValue is
// enough, even an empty one. Kind 2 also needs a Reference with the exact Type, case included, and
// a URI naming a target; otherwise the signature falls back to 1. In the last row P1 sets "xq" and
// the unprefixed P2 does not clear it.
const KindCase kKindCases[] = {
    {"unprefixed XML-DSig", DsigSignature("", "A"), 1, "", "-"},
    {"unprefixed XAdES", XadesSignature("", "", "A"), 2, "", ""},
    {"XAdES with xades:SignedProperties", XadesSignature("ds:", "xades:", "A"), 2, "ds", "xades"},
    {"XAdES with unprefixed SignedProperties", XadesSignature("ds:", "", "A"), 2, "ds", ""},
    {"prefixed signature, children in the default namespace",
     "<ds:Signature xmlns:ds=\"" + std::string(kDsig) + "\"><SignedInfo xmlns=\"" + kDsig +
         "\"><CanonicalizationMethod/><SignatureMethod/><Reference><DigestMethod/>"
         "<DigestValue>AA==</DigestValue></Reference></SignedInfo><SignatureValue xmlns=\"" +
         kDsig + "\">AA==</SignatureValue></ds:Signature>",
     -1, "-", "-"},
    {"prefixed signature, children with another prefix of the same namespace",
     "<ds:Signature xmlns:ds=\"" + std::string(kDsig) + "\"" + kOther +
         "><dsig:SignedInfo><dsig:CanonicalizationMethod/><dsig:SignatureMethod/>"
         "<dsig:Reference><dsig:DigestMethod/><dsig:DigestValue>AA==</dsig:DigestValue>"
         "</dsig:Reference></dsig:SignedInfo><dsig:SignatureValue>AA==</dsig:SignatureValue>"
         "</ds:Signature>",
     -1, "-", "-"},
    {"no SignatureValue",
     "<Signature><SignedInfo><CanonicalizationMethod/><SignatureMethod/><Reference>"
     "<DigestMethod/><DigestValue>AA==</DigestValue></Reference></SignedInfo></Signature>",
     -1, "-", "-"},
    {"no Reference has a DigestValue",
     "<Signature><SignedInfo><CanonicalizationMethod/><SignatureMethod/><Reference>"
     "<DigestMethod/></Reference><Reference><DigestMethod/></Reference></SignedInfo>"
     "<SignatureValue/></Signature>",
     -1, "-", "-"},
    {"DigestValue in the second Reference only",
     "<Signature><SignedInfo><CanonicalizationMethod/><SignatureMethod/><Reference>"
     "<DigestMethod/></Reference><Reference><DigestValue/></Reference></SignedInfo>"
     "<SignatureValue/></Signature>",
     1, "", "-"},
    {"no CanonicalizationMethod",
     "<Signature><SignedInfo><SignatureMethod/><Reference><DigestMethod/><DigestValue/>"
     "</Reference></SignedInfo><SignatureValue/></Signature>",
     -1, "-", "-"},
    {"SignedProperties reference with URI \"#\" only",
     Signature("ds:", "",
               Reference("ds:", " URI=\"#\" Type=\"" + std::string(kSignedPropertiesType) + "\""),
               QualifyingObject("ds:", "xades:", "P")),
     1, "ds", "-"},
    {"Type in another case",
     Signature("ds:", "",
               Reference("ds:", " URI=\"#P\" Type=\"http://uri.etsi.org/01903#signedproperties\""),
               QualifyingObject("ds:", "xades:", "P")),
     1, "ds", "-"},
    {"Type of another namespace version",
     Signature(
         "ds:", "",
         Reference("ds:", " URI=\"#P\" Type=\"http://uri.etsi.org/01903/v1.3.2#SignedProperties\""),
         QualifyingObject("ds:", "xades:", "P")),
     1, "ds", "-"},
    {"names in any namespace",
     "<Signature xmlns=\"urn:not-dsig\"><SignedInfo><CanonicalizationMethod/><SignatureMethod/>"
     "<Reference><DigestMethod/><DigestValue/></Reference></SignedInfo><SignatureValue/>"
     "</Signature>",
     1, "", "-"},
    {"a later SignedProperties target without prefix keeps the earlier prefix",
     Signature("ds:", "",
               SignedPropertiesReference("ds:", "P1") + SignedPropertiesReference("ds:", "P2"),
               QualifyingObject("ds:", "xq:", "P1") + QualifyingObject("ds:", "", "P2")),
     2, "ds", "xq"},
};

TEST(KZ4XAdESSignatureReaderIdentify, KindAndPrefixes) {
  for (const KindCase& c : kKindCases) {
    SCOPED_TRACE(c.name);
    // The element is judged as a list member, so that a failed test still leaves the document.
    const std::string text = "<list><marker/>" + c.signature + "</list>";
    KZ4XMLSignature reader(text.c_str(), 0);
    EXPECT_EQ(reader.signatureKind, c.kind);
    // Stops before the node is used if the document and the expected kind disagree.
    ASSERT_NE(reader.GetDocument() == nullptr, c.kind > 0);
    if (c.kind > 0) {
      // No XML prefix can begin with a hyphen, so "-" still being there proves that nothing was
      // written, as opposed to an empty prefix being written.
      std::string ds = "-";
      std::string xades = "-";
      // The static call judges the node alone, so its answer must match the kind the reader found
      // by itself.
      EXPECT_EQ(KZ4XMLSignature::IdentifySignature(reader.GetSignatureNode(), &ds, &xades), c.kind);
      EXPECT_EQ(ds, c.ds);
      EXPECT_EQ(xades, c.xades);
    }
  }
}

// The list holds a real signature because the reader gives out its document only after selecting
// one. The root is then judged, and a signature among its children does not make it one.
TEST(KZ4XAdESSignatureReaderIdentify, NonSignatureLeavesOutputsUntouched) {
  const std::string text = "<list>" + DsigSignature("ds:", "A") + "</list>";
  KZ4XMLSignature reader(text.c_str(), 0);
  ASSERT_NE(reader.GetDocument(), nullptr);
  std::string ds = "untouched";
  std::string xades = "untouched";
  EXPECT_EQ(
      KZ4XMLSignature::IdentifySignature(reader.GetDocument()->getDocumentElement(), &ds, &xades),
      -1);
  // A null node is answered with -1 as well, again without touching the outputs.
  EXPECT_EQ(KZ4XMLSignature::IdentifySignature(nullptr, &ds, &xades), -1);
  EXPECT_EQ(ds, "untouched");
  EXPECT_EQ(xades, "untouched");
}

// The Id OUT exists in the document, but on a sibling of the signature. The target is looked for
// only inside the signature, so the kind stays 1 instead of 2 and no XAdES prefix is set.
TEST(KZ4XAdESSignatureReaderIdentify, SignedPropertiesOutsideTheSignatureIsNotResolved) {
  const std::string text = "<list>" +
                           Signature("ds:", "", SignedPropertiesReference("ds:", "OUT")) +
                           "<x Id=\"OUT\"/></list>";
  KZ4XMLSignature reader(text.c_str(), 0);
  EXPECT_EQ(reader.signatureKind, 1);
  EXPECT_EQ(reader.GetXadesPrefix(), "");
}

}  // namespace
