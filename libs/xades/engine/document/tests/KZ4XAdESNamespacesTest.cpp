// Namespace prefixes of signature documents, the splice of an edited document and the namespace
// declarations in scope of a node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/XMLString.hpp>

#include "KZ4XAdES.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "KZ4XMLCodes.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

// Reaches the protected prefix members.
class KZ4XAdESNamespacesAccess : public KZ4XAdES {
 public:
  using KZ4XAdES::FindPrefixRec;
  using KZ4XAdES::GetPrefix;
  using KZ4XAdES::KZ4SetDomToSign;
};

namespace {

using kz4::xml::FromXml;

constexpr char kDs[] = "http://www.w3.org/2000/09/xmldsig#";

// A parsed document with namespace processing on.
class Parsed {
 public:
  // Parse errors count as a test failure but do not stop the test, since GoogleTest's fatal
  // assertions cannot be used in a constructor. A test that goes on then works with whatever the
  // parser built.
  explicit Parsed(const std::string& text) : m_parser(kz4::xml::CreateSafeDomParser()) {
    m_parser->setDoNamespaces(true);
    // The last argument tells Xerces not to take ownership of the bytes. They need to live only
    // until parse returns, as the input source is local too.
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()),
                                           text.size(), "test", false);
    m_parser->parse(input);
    EXPECT_EQ(m_parser->getErrorCount(), 0u) << text;
  }
  // The document stays the property of the parser, so neither it nor a node from it may be used
  // after this object is gone.
  xercesc::DOMDocument* doc() const { return m_parser->getDocument(); }
  // The first element (document order) carrying Id="id".
  xercesc::DOMNode* ById(const std::string& id) const { return Find(doc(), id); }

 private:
  // Searches depth first: an element is tested before its children, and its whole subtree before
  // its next sibling, which gives document order. The starting node itself is not tested, which
  // suits a call with the document node.
  static xercesc::DOMNode* Find(xercesc::DOMNode* node, const std::string& id) {
    for (xercesc::DOMNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
      if (c->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
        auto* e = static_cast<xercesc::DOMElement*>(c);
        // The attribute is compared by its name "Id" alone; no DTD has to declare it as an ID. An
        // element without it yields an empty string and so does not match "target".
        if (FromXml(e->getAttribute(kz4::xml::XmlPtr(kz4::xml::ToXml("Id")))) == id) {
          return c;
        }
        if (xercesc::DOMNode* found = Find(c, id)) {
          return found;
        }
      }
    }
    return nullptr;
  }
  kz4::xml::DomParserPtr m_parser;
};

// Keeps the order of the list, so a comparison of the resulting strings also checks the sorting.
// An empty list gives an empty string.
std::string Names(const std::vector<NamespaceDeclaration>& list) {
  std::string out;
  for (const NamespaceDeclaration& d : list) {
    out += d.name + "=" + d.value + ";";
  }
  return out;
}

// The element as the DOM serialiser writes it.
std::string SerializeTarget(const xercesc::DOMNode* node) {
  // XMLCh is a 16-bit character type here, which lets a u"" literal name the wanted feature, load
  // and save.
  auto* impl = xercesc::DOMImplementationRegistry::getDOMImplementation(u"LS");
  xercesc::DOMLSSerializer* serializer = impl->createLSSerializer();
  XMLCh* raw = serializer->writeToString(node);
  std::string text = FromXml(raw);
  // The caller owns the string from writeToString, so it is released once it has been converted,
  // and the serialiser after it.
  xercesc::XMLString::release(&raw);
  serializer->release();
  return text;
}

// In the two prefix fields "-" means that the output was left as it was, while an empty string
// means that the element was found and uses the default namespace.
struct PrefixCase {
  const char* what;
  const char* xml;
  int32_t count;
  const char* ds;
  const char* xades;
};

// Element names match whatever their case, but the signature namespace has to match exactly:
// without its "#" nothing is found. In the nested case the prefix comes from Q and not X, because
// X:QualifyingProperties sits one level deeper inside an x element, while Q is a direct child of
// its Object. The namespace of that element is not compared, as "u" is accepted. The count there
// is 2, for S and t, without the countersignature s.
const PrefixCase kPrefixCases[] = {
    {"usual prefixes",
     "<ds:Signature xmlns:ds='http://www.w3.org/2000/09/xmldsig#'><ds:Object><xades:"
     "QualifyingProperties xmlns:xades='http://uri.etsi.org/01903/v1.3.2#'/></ds:Object>"
     "</ds:Signature>",
     2, "ds", "xades"},
    {"default namespaces",
     "<Signature xmlns='http://www.w3.org/2000/09/xmldsig#'><Object><QualifyingProperties "
     "xmlns='http://uri.etsi.org/01903/v1.3.2#'/></Object></Signature>",
     2, "", ""},
    {"mixed case names", "<DS:signature xmlns:DS='http://www.w3.org/2000/09/xmldsig#'/>", 1, "DS",
     "-"},
    {"uri without #", "<ds:Signature xmlns:ds='http://www.w3.org/2000/09/xmldsig'/>", 0, "-", "-"},
    {"declared on an ancestor",
     "<r xmlns:ds='http://www.w3.org/2000/09/xmldsig#'><ds:Signature/></r>", 1, "ds", "-"},
    {"countersignature nested, later object",
     "<r><S:Signature xmlns:S='http://www.w3.org/2000/09/xmldsig#'><S:Object><a/></S:Object>"
     "<S:Object><x><X:QualifyingProperties xmlns:X='u'/></x></S:Object><S:Object>text<Q:"
     "QualifyingProperties xmlns:Q='u'><s:Signature xmlns:s='http://www.w3.org/2000/09/"
     "xmldsig#'/></Q:QualifyingProperties></S:Object></S:Signature><t:Signature "
     "xmlns:t='http://www.w3.org/2000/09/xmldsig#'/></r>",
     2, "S", "Q"},
    {"default namespace declared on an ancestor, another namespace's Signature beside it",
     "<r xmlns='http://www.w3.org/2000/09/xmldsig#'><o:Signature xmlns:o='urn:other'/>"
     "<Signature/></r>",
     1, "", "-"},
};

TEST(KZ4XAdESNamespacesPrefix, FindsPrefixesAsTabled) {
  for (const PrefixCase& c : kPrefixCases) {
    SCOPED_TRACE(c.what);
    Parsed parsed(c.xml);
    KZ4XAdESNamespacesAccess x;
    // The start value cannot be a prefix, so it stays visible when GetPrefix does not write to the
    // string.
    std::string ds = "-";
    std::string xades = "-";
    std::vector<xercesc::DOMNode*> nodes;
    EXPECT_EQ(x.GetPrefix(parsed.doc(), ds, xades, nodes), c.count);
    EXPECT_EQ(ds, c.ds);
    EXPECT_EQ(xades, c.xades);
    ASSERT_EQ(nodes.size(), static_cast<size_t>(c.count));
    // The first node has to be an outermost signature, directly below the document or below r, and
    // not a nested one. With a count of 0 there is no first node to look at.
    if (c.count >= 1) {
      EXPECT_EQ(nodes[0]->getParentNode()->getNodeType() == xercesc::DOMNode::DOCUMENT_NODE ||
                    FromXml(nodes[0]->getParentNode()->getNodeName()) == "r",
                true);
    }
  }
}

TEST(KZ4XAdESNamespacesPrefix, FindPrefixRecCountsNestedSignatures) {
  // Index 5 is the nested countersignature case, so inserting a row before it in the table would
  // change what this test examines.
  Parsed parsed(kPrefixCases[5].xml);
  KZ4XAdESNamespacesAccess x;
  std::vector<xercesc::DOMNode*> found;
  std::vector<int32_t> depths;
  std::vector<std::string> prefixes;
  EXPECT_EQ(x.FindPrefixRec(parsed.doc(), found, depths, prefixes, 0), 3);
  // Depth 0 belongs to the children of the node passed in, here r. S is one level down at 1, and
  // the nested s lies below S, its Object and Q, which makes 2, 3 and 4. GetPrefix reports 2 for
  // the same text because it leaves that one out.
  EXPECT_EQ(depths, (std::vector<int32_t>{1, 4, 1}));
  EXPECT_EQ(prefixes, (std::vector<std::string>{"S", "s", "t"}));
}

// The return value tells which prefixes were copied: 0 for none, 3 for both, and 1 when the xades
// one does not fit. Each size is the room without the terminator on entry and the length of the
// prefix afterwards, so 5 goes with a buffer of 6.
TEST(KZ4XAdESNamespacesPrefixEx, SizesThenBuffers) {
  KZ4XAdES x;
  uint32_t xs = 0;
  uint32_t ds = 0;
  EXPECT_EQ(x.GetPrefixEx(nullptr, &xs, nullptr, &ds, kPrefixCases[0].xml), 0);
  EXPECT_EQ(xs, 5u);
  EXPECT_EQ(ds, 2u);
  char xb[6] = "?????";
  char db[3] = "??";
  EXPECT_EQ(x.GetPrefixEx(xb, &xs, db, &ds, kPrefixCases[0].xml), 3);
  EXPECT_STREQ(xb, "xades");
  EXPECT_STREQ(db, "ds");
  uint32_t small = 1;
  EXPECT_EQ(x.GetPrefixEx(xb, &small, db, &ds, kPrefixCases[0].xml), 1);
  // The size that was too small comes back as the length needed, so the caller can retry with it.
  EXPECT_EQ(small, 5u);
  // Default namespaces: empty texts copied, sizes 0.
  xs = 0;
  ds = 0;
  // A size of 0 is enough for an empty prefix, so the copy succeeds and writes just the
  // terminator. This is why the result is 3 and not 0, as it was with null buffers.
  EXPECT_EQ(x.GetPrefixEx(xb, &xs, db, &ds, kPrefixCases[1].xml), 3);
  EXPECT_STREQ(xb, "");
  EXPECT_EQ(xs, 0u);
}

TEST(KZ4XAdESNamespacesPrefixEx, Failures) {
  KZ4XAdES x;
  uint32_t xs = 0;
  uint32_t ds = 0;
  // Empty input is refused without touching the last error, so the value from before the call is
  // the expectation.
  const uint32_t before = x.GetLastError();
  EXPECT_EQ(x.GetPrefixEx(nullptr, &xs, nullptr, &ds, ""), -1);
  EXPECT_EQ(x.GetLastError(), before);
  EXPECT_EQ(x.GetPrefixEx(nullptr, &xs, nullptr, &ds, "no xml"), -1);
  EXPECT_EQ(x.GetLastError(), KZ4ER_BAD_DATA);
  // This text has a signature but no QualifyingProperties, and one missing prefix is enough to
  // fail the whole call.
  EXPECT_EQ(x.GetPrefixEx(nullptr, &xs, nullptr, &ds, kPrefixCases[2].xml), -1);
  EXPECT_EQ(x.GetLastError(), KZ4ER_XML_NOT_CREATED);
}

TEST(KZ4XAdESNamespacesSplice, KeepsSignedBytes) {
  // The stored text has odd spacing before the end of SignedProperties: it must survive.
  const std::string stored =
      "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Object><xa:"
      "QualifyingProperties xmlns:xa=\"u\"><xa:SignedProperties  a='1' >x</xa:"
      "SignedProperties><xa:UnsignedProperties>old</xa:UnsignedProperties></xa:"
      "QualifyingProperties></ds:Object><ds:Object>tail</ds:Object></ds:Signature>";
  // The DOM is parsed from the same text that is later set as the stored document. The edit below
  // changes the DOM alone, so the two differ just in the unsigned block.
  Parsed parsed(stored);
  // Edit: replace the unsigned block's text.
  xercesc::DOMNode* unsignedProps =
      parsed.doc()->getDocumentElement()->getFirstChild()->getFirstChild()->getLastChild();
  unsignedProps->setTextContent(kz4::xml::XmlPtr(kz4::xml::ToXml("new")));
  KZ4XAdESNamespacesAccess x;
  // The double blank, the single quotes and the blank before ">" in SignedProperties would not
  // survive a serialiser. Finding them here shows that this part was taken from the stored text,
  // while "new" came from the DOM.
  const std::string expected =
      "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Object><xa:"
      "QualifyingProperties xmlns:xa=\"u\"><xa:SignedProperties  a='1' >x</xa:"
      "SignedProperties><xa:UnsignedProperties>new</xa:UnsignedProperties></xa:"
      "QualifyingProperties></ds:Object><ds:Object>tail</ds:Object></ds:Signature>";
  // Prefixes are accepted with or without their colon and give the same result.
  for (const auto& [d, q] : {std::pair<const char*, const char*>{"ds", "xa"}, {"ds:", "xa:"}}) {
    // The text is set directly, because loading it through SetSignatureFile would re-serialise it
    // and remove the odd spacing under test.
    KZ4XAdESTestAccess::SetSignatureDocument(x, stored);
    std::string result = "unchanged";
    EXPECT_EQ(x.KZ4SetDomToSign(parsed.doc(), d, q, result), 0);
    EXPECT_EQ(result, expected);
  }
  std::string result = "unchanged";
  // The prefix "xades" does not occur in this document, so the signed part cannot be located; the
  // call fails and leaves the output alone.
  EXPECT_EQ(x.KZ4SetDomToSign(parsed.doc(), "ds", "xades", result), -1);
  EXPECT_EQ(result, "unchanged");
  // Without a stored text there are no signed bytes to carry over, so the same call that worked
  // above now fails.
  KZ4XAdESTestAccess::SetSignatureDocument(x, "");
  EXPECT_EQ(x.KZ4SetDomToSign(parsed.doc(), "ds", "xa", result), -1);
}

// The independent check: xmlsec1 digests the element with Id="target" through a same-document
// reference, so its pre-digest data (printed with --store-references --print-debug) is the
// inclusive canonical form of that element as a document subset, whose start tag carries every
// namespace declaration and xml: attribute in scope. Those must be what we collect.
const char kTemplate[] =
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
    "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#hmac-sha1\"/>"
    "<ds:Reference URI=\"#target\"><ds:DigestMethod "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue/></ds:Reference>"
    "</ds:SignedInfo><ds:SignatureValue/></ds:Signature>";

// One element whose declarations in scope are determined twice, by CollectNamespaceDeclarations
// and by xmlsec1, and compared with the same expected list.
struct ScopeCase {
  const char* what;
  const char* xml;  // "SIG" stands for the signature template, "TARGET" for the element's name
  // Passed to xmlsec1 as the element name for which "Id" acts as an ID attribute. The third case
  // writes the namespace in front of the name.
  const char* target;
  const char* expected;  // our sorted list
};

// An inner declaration hides an outer one of the same prefix, so p appears once with urn:inner.
// The repeated but identical d declaration is listed once as well. In the sorted lists xml:lang
// stands before xmlns because ":" sorts before "n".
const ScopeCase kScopeCases[] = {
    {"default and prefixed, xml:lang",
     "<root xmlns='urn:root' xmlns:a='urn:a' xml:lang='pl'>SIG<a:x><b:t xmlns:b='urn:b' "
     "Id='target'><b:in/></b:t></a:x></root>",
     "t", "xml:lang=pl;xmlns=urn:root;xmlns:a=urn:a;xmlns:b=urn:b;"},
    {"nearest binding wins",
     "<r xmlns:p='urn:outer' xml:space='preserve'>SIG<p:m xmlns:p='urn:inner'><t "
     "Id='target'/></p:m></r>",
     "t", "xml:space=preserve;xmlns:p=urn:inner;"},
    {"SignatureValue under a ds Signature",
     "<r>SIG<d:Signature xmlns:d='http://www.w3.org/2000/09/xmldsig#' xml:lang='en'>"
     "<d:SignatureValue xmlns:d='http://www.w3.org/2000/09/xmldsig#' Id='target'>AA==</d:"
     "SignatureValue></d:Signature></r>",
     "http://www.w3.org/2000/09/xmldsig#:SignatureValue",
     "xml:lang=en;xmlns:d=http://www.w3.org/2000/09/xmldsig#;"},
    {"no namespace at all", "<r>SIG<t Id='target'>x</t></r>", "t", ""},
};

// The xmlns and xml: attributes of the first start tag of the text, as "name=value;" sorted by
// name.
std::string ApexDeclarations(const std::string& text) {
  // The canonical text is parsed again as a document of its own, which makes the examined element
  // the root. That works because its start tag already carries the declarations it needs.
  Parsed parsed(text);
  std::vector<NamespaceDeclaration> list;
  const xercesc::DOMNamedNodeMap* attributes = parsed.doc()->getDocumentElement()->getAttributes();
  for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
    const std::string name = FromXml(attributes->item(i)->getNodeName());
    // A match of rfind at position 0 means "begins with", so ordinary attributes such as Id are
    // left out.
    if (name == "xmlns" || name.rfind("xmlns:", 0) == 0 || name.rfind("xml:", 0) == 0) {
      // The value comes first in the braces, following the order of the fields in
      // NamespaceDeclaration; swapping the two would compile just as well.
      list.push_back({FromXml(attributes->item(i)->getNodeValue()), name});
    }
  }
  // Sorted by name so that the result can be compared with a list collected in sorted order,
  // whatever order the attribute map has.
  std::sort(
      list.begin(), list.end(),
      [](const NamespaceDeclaration& a, const NamespaceDeclaration& b) { return a.name < b.name; });
  return Names(list);
}

TEST(KZ4XAdESNamespacesInScope, EqualWhatXmlsec1Digests) {
  kz4test::TempDir dir;
  // An HMAC key is enough here: the test is after the digested data, and no certificate or chain
  // is involved.
  const auto key = dir.WriteFile("hmac.key", "secret");
  for (const ScopeCase& c : kScopeCases) {
    SCOPED_TRACE(c.what);
    std::string xml = c.xml;
    // The signature template takes the place of the three characters "SIG" before parsing, so our
    // code and xmlsec1 see the same document.
    xml.replace(xml.find("SIG"), 3, kTemplate);
    Parsed parsed(xml);
    xercesc::DOMNode* target = parsed.ById("target");
    ASSERT_NE(target, nullptr);
    // The second argument asks for a list sorted by name; 0 keeps the order in which the
    // declarations are found.
    const std::vector<NamespaceDeclaration> ours = CollectNamespaceDeclarations(target, 1);
    EXPECT_EQ(Names(ours), c.expected);

    const auto file = dir.WriteFile("doc.xml", xml);
    // The --id-attr option lets the reference "#target" find the element without a DTD.
    // --store-references keeps the data that goes into the digest and --print-debug writes it out.
    const kz4test::ProcessResult run = kz4test::RunProcess(
        {"xmlsec1", "--sign", "--hmackey", key.string(), std::string("--id-attr:Id"), c.target,
         "--store-references", "--print-debug", file.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Both output streams are joined, so the search does not depend on which of them carries the
    // debug text.
    const std::string all = run.out + run.err;
    const std::string head = "== PreDigest data - start buffer:\n";
    const size_t at = all.find(head);
    ASSERT_NE(at, std::string::npos) << all;
    const size_t from = at + head.size();
    // The text between the two markers is the canonical element. The line break before the closing
    // marker belongs to the debug output, so it is part of the search text and stays out of the
    // result.
    const std::string canonical =
        all.substr(from, all.find("\n== PreDigest data - end buffer", from) - from);
    EXPECT_EQ(ApexDeclarations(canonical), c.expected) << canonical;
    // The text digested for the element is the same canonical form.
    EXPECT_EQ(AddNamespaceDeclarations(target, SerializeTarget(target)), canonical);
  }
}

TEST(KZ4XAdESNamespacesInScope, UnsortedKeepsDiscoveryOrderAndMissingNodeGivesNothing) {
  Parsed parsed(
      "<r xmlns:z='urn:z' xml:lang='pl'><a:e xmlns:a='urn:a' xmlns:b='urn:b' Id='target'/></r>");
  // The search goes outwards: the element's own declarations come first, then those of r. Within
  // r, xml:lang comes before xmlns:z although the source writes them the other way round, so this
  // is not the order of the source text.
  EXPECT_EQ(Names(CollectNamespaceDeclarations(parsed.ById("target"), 0)),
            "xmlns:a=urn:a;xmlns:b=urn:b;xml:lang=pl;xmlns:z=urn:z;");
  // A null node is accepted and gives an empty list.
  EXPECT_TRUE(CollectNamespaceDeclarations(nullptr, 1).empty());
}

// The declarations come from the node and the text from the second argument. Those already in the
// start tag are removed, and the ones in scope of the node are written directly behind the element
// name, so a tag that was already right comes back unchanged.
TEST(KZ4XAdESNamespacesAdd, ReplacesTagDeclarations) {
  Parsed parsed(
      "<d:Signature xmlns:d='http://www.w3.org/2000/09/xmldsig#'><d:SignatureValue "
      "Id='target'>AA==</d:SignatureValue></d:Signature>");
  // The declaration as the last attribute goes, closing quote included.
  EXPECT_EQ(AddNamespaceDeclarations(
                parsed.ById("target"),
                "<d:SignatureValue xmlns:d=\"http://www.w3.org/2000/09/xmldsig#\">AA==</d:"
                "SignatureValue>"),
            "<d:SignatureValue xmlns:d=\"http://www.w3.org/2000/09/xmldsig#\">AA==</d:"
            "SignatureValue>");
  // Here xmlns:x goes because it is not in scope of the node, and xmlns:d comes in from the parent
  // element, in front of Id. The empty tag is also written out as a start and an end tag, as
  // canonical XML requires.
  EXPECT_EQ(AddNamespaceDeclarations(parsed.ById("target"),
                                     "<d:SignatureValue xmlns:x=\"urn:x\" Id=\"target\"/>"),
            "<d:SignatureValue xmlns:d=\"http://www.w3.org/2000/09/xmldsig#\" "
            "Id=\"target\"></d:SignatureValue>");
}

}  // namespace
