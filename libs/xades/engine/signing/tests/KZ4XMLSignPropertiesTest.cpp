// The signature builder's qualifying properties, data object formats and embedded objects, read
// back from the DOM.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "signing/KZ4XMLSign.h"
#include "tests/KZ4XMLSignTestSupport.h"

namespace {

using namespace signtest;

// Walks through the policy kinds. Kinds 0 and 1 write no policy although a URI and a notice are
// supplied, kind 2 writes the explicit policy with whichever qualifiers are not empty, and kind 4
// writes only the implied marker and ignores the other arguments.
TEST(KZ4XMLSignProperties, PolicyKinds) {
  const struct {
    const char* name;
    int kind;
    const char* uri;
    const char* notice;
    std::vector<std::string> policyChildren;  // of SignaturePolicyIdentifier; empty: none
    std::vector<std::string> qualifier;       // children of SigPolicyQualifier
  } rows[] = {
      {"BES", 0, "http://p", "n", {}, {}},
      {"kind 1", 1, "http://p", "n", {}, {}},
      {"explicit, both qualifiers",
       2,
       "http://p/x.pdf",
       "Tekst",
       {"xades:SignaturePolicyId"},
       {"xades:SPURI", "xades:SPUserNotice"}},
      {"explicit, URI only", 2, "http://p/x.pdf", "", {"xades:SignaturePolicyId"}, {"xades:SPURI"}},
      {"explicit, no qualifier", 2, "", "", {"xades:SignaturePolicyId"}, {}},
      {"implied", 4, "http://p", "n", {"xades:SignaturePolicyImplied"}, {}},
  };
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Built b({});
    ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
    // The digest is handed over as finished base64 text. The builder does not compute it, and the
    // test expects the same characters in DigestValue.
    ASSERT_EQ(b.sign.MakeQualifyingProperties(nullptr, row.kind, "oid:/1.2.3", "cG9saWN5", row.uri,
                                              row.notice),
              0);
    const xercesc::DOMElement* ssp = b.sign.element(KZ4XMLSign::kSignedSignatureProperties);
    const xercesc::DOMElement* identifier = Find(ssp, "xades:SignaturePolicyIdentifier");
    if (row.policyChildren.empty()) {
      EXPECT_EQ(identifier, nullptr);
      // The comparison covers the full list of children, so it also fails if a policy element
      // turns up under another name.
      EXPECT_EQ(ChildNames(ssp),
                (std::vector<std::string>{"xades:SigningTime", "xades:SigningCertificate"}));
      continue;
    }
    ASSERT_NE(identifier, nullptr);
    EXPECT_EQ(ChildNames(identifier), row.policyChildren);
    if (row.kind == 4) {
      const xercesc::DOMElement* implied = Find(identifier, "xades:SignaturePolicyImplied");
      // The xsi:type attribute and its value "xs:string" use two prefixes, and the element
      // declares both itself, so it does not depend on declarations further up in the document.
      EXPECT_EQ(Attr(implied, "xsi:type"), "xs:string");
      EXPECT_EQ(Attr(implied, "xmlns:xs"), "http://www.w3.org/2001/XMLSchema");
      EXPECT_EQ(Attr(implied, "xmlns:xsi"), "http://www.w3.org/2001/XMLSchema-instance");
      EXPECT_EQ(ChildNames(implied), std::vector<std::string>{});
      continue;
    }
    const xercesc::DOMElement* policyId = Find(identifier, "xades:Identifier");
    EXPECT_EQ(Text(policyId), "oid:/1.2.3");
    EXPECT_EQ(Attr(policyId, "Qualifier"), "OIDAsURI");
    EXPECT_EQ(Text(Find(identifier, "ds:DigestValue")), "cG9saWN5");
    // The algorithm follows the SHA-1 choice made at the top of the test.
    EXPECT_EQ(Attr(Find(identifier, "ds:DigestMethod"), "Algorithm"),
              "http://www.w3.org/2000/09/xmldsig#sha1");
    const xercesc::DOMElement* qualifier = Find(identifier, "xades:SigPolicyQualifier");
    // With neither URI nor notice, the surrounding SigPolicyQualifiers must be missing too, not
    // merely empty.
    if (row.qualifier.empty()) {
      EXPECT_EQ(Find(identifier, "xades:SigPolicyQualifiers"), nullptr);
    } else {
      EXPECT_EQ(ChildNames(qualifier), row.qualifier);
      EXPECT_EQ(Text(Find(qualifier, "xades:SPURI")), row.uri);
    }
    // The notice text sits one level deeper, in ExplicitText inside SPUserNotice. When the notice
    // is empty, the list of children above has already shown that SPUserNotice is absent.
    if (row.notice[0] != '\0') {
      EXPECT_EQ(Text(Find(qualifier, "xades:ExplicitText")), row.notice);
    }
  }
}

// Values 1 to 6 select the ETSI commitment identifiers. Zero and negative values switch the
// commitment off, while a value above the range, 7 here, still writes the elements but leaves the
// identifier empty.
TEST(KZ4XMLSignProperties, CommitmentTypes) {
  const struct {
    int32_t commitment;
    const char* identifier;  // nullptr: no commitment elements
  } rows[] = {
      {-1, nullptr},
      {0, nullptr},
      {1, "http://uri.etsi.org/01903/v1.2.2#ProofOfOrigin"},
      {2, "http://uri.etsi.org/01903/v1.2.2#ProofOfReceipt"},
      {3, "http://uri.etsi.org/01903/v1.2.2#ProofOfDelivery"},
      {4, "http://uri.etsi.org/01903/v1.2.2#ProofOfSender"},
      {5, "http://uri.etsi.org/01903/v1.2.2#ProofOfApproval"},
      {6, "http://uri.etsi.org/01903/v1.2.2#ProofOfCreation"},
      {7, ""},
  };
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.commitment);
    Built b({});
    // Must be set before MakeXades, which is the call that writes the commitment elements.
    b.sign.m_commitment = row.commitment;
    ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
    ASSERT_EQ(b.sign.MakeXades(nullptr, 0), 0);
    const xercesc::DOMElement* properties = b.sign.element(KZ4XMLSign::kSignedProperties);
    const xercesc::DOMElement* sdop = Find(properties, "xades:SignedDataObjectProperties");
    if (row.identifier == nullptr) {
      // With no commitment and no data objects the whole SignedDataObjectProperties element is
      // left out, so no empty container is written.
      EXPECT_EQ(sdop, nullptr);
      continue;
    }
    ASSERT_NE(sdop, nullptr);
    EXPECT_EQ(Attr(sdop, "Id"), "ZOLM-SignedDataObjectProperties-Id-1");
    EXPECT_EQ(ChildNames(sdop), std::vector<std::string>{"xades:CommitmentTypeIndication"});
    const xercesc::DOMElement* indication = Find(sdop, "xades:CommitmentTypeIndication");
    // The commitment is declared for the signature as a whole, through AllSignedDataObjects, and
    // not for single References.
    EXPECT_EQ(ChildNames(indication),
              (std::vector<std::string>{"xades:CommitmentTypeId", "xades:AllSignedDataObjects"}));
    EXPECT_EQ(Text(Find(indication, "xades:Identifier")), row.identifier);
  }
}

TEST(KZ4XMLSignProperties, SignedPropertiesLayoutAndIds) {
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  Built b({});
  ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
  // The clock is read on both sides of MakeXades because that call writes SigningTime. The written
  // time has to fall between the readings, however slowly the test runs.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(b.sign.MakeXades(nullptr, 0), 0);
  const std::time_t after = std::time(nullptr);
  const xercesc::DOMElement* object = Find(b.Signature(), "ds:Object");
  // The generated Ids are built from the element's name and a number, and a document without
  // earlier signatures starts at 1.
  EXPECT_EQ(Attr(object, "Id"), "ZOLM-Object-Id-1");
  EXPECT_EQ(Attr(b.sign.element(KZ4XMLSign::kQualifyingProperties), "Id"),
            "ZOLM-QualifyingProperties-Id-1");
  EXPECT_EQ(Attr(b.sign.element(KZ4XMLSign::kSignedProperties), "Id"),
            "ZOLM-SignedProperties-Id-1");
  EXPECT_EQ(Attr(b.sign.element(KZ4XMLSign::kSignedSignatureProperties), "Id"),
            "ZOLM-SignedSignatureProperties-Id-1");
  EXPECT_EQ(ChildNames(b.sign.element(KZ4XMLSign::kCert)),
            (std::vector<std::string>{"xades:CertDigest", "xades:IssuerSerial"}));
  EXPECT_EQ(ChildNames(b.sign.element(KZ4XMLSign::kIssuerSerial)),
            (std::vector<std::string>{"ds:X509IssuerName", "ds:X509SerialNumber"}));
  // Different prefixes: the XML-DSig elements inside carry no declaration of their own.
  EXPECT_FALSE(b.sign.element(KZ4XMLSign::kCertDigestValue)->hasAttributes());

  // The time lies between the two readings, in whole seconds, as UTC.
  const std::string time = Text(b.sign.element(KZ4XMLSign::kSigningTime));
  // The pattern is checked before parsing because strptime is more lenient: it also accepts
  // numbers without leading zeros and ignores text after the format.
  ASSERT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << time;
  std::tm parsed{};
  ASSERT_NE(::strptime(time.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parsed), nullptr);
  // timegm reads the fields as UTC. mktime would apply the local time zone and shift the result on
  // machines outside UTC.
  const std::time_t seconds = ::timegm(&parsed);
  EXPECT_LE(before, seconds);
  EXPECT_LE(seconds, after);
}

// Equal prefixes: the four XML-DSig elements of SigningCertificate carry the XML-DSig
// declaration, so that they stay in their namespace under the XAdES default.
TEST(KZ4XMLSignProperties, EqualPrefixesDeclareXmlDsigOnTheCertificateElements) {
  // In mode 1 the declaration follows the prefix: an empty prefix gives "xmlns" and "p" gives
  // "xmlns:p". In mode 2 the same empty prefixes must produce no declaration on these elements.
  const struct {
    const char* prefix;
    int32_t mode;
    const char* declaration;  // "" none
  } rows[] = {{"", 1, "xmlns"}, {"p", 1, "xmlns:p"}, {"", 2, ""}};
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.prefix) + " " + std::to_string(row.mode));
    // The same prefix is passed for XML-DSig and for XAdES. This is the case in which one prefix
    // has to stand for two namespaces.
    Built b({}, row.prefix, row.prefix);
    b.sign.m_namespaceMode = row.mode;
    ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
    // Argument 2 makes the builder write an explicit policy as well, so that the policy's
    // DigestValue exists for the check after the loop.
    ASSERT_EQ(b.sign.MakeXades(nullptr, 2), 0);
    for (auto part : {KZ4XMLSign::kCertDigestMethod, KZ4XMLSign::kCertDigestValue,
                      KZ4XMLSign::kX509IssuerName, KZ4XMLSign::kX509SerialNumber}) {
      const xercesc::DOMElement* element = b.sign.element(part);
      if (row.declaration[0] == '\0') {
        EXPECT_FALSE(element->hasAttribute(XmlPtr(u"xmlns")));
      } else {
        EXPECT_EQ(Attr(element, row.declaration), kDsigNs);
      }
    }
    // The extra declaration is limited to the four certificate elements. The DigestValue of the
    // policy carries no attributes in any of the rows.
    EXPECT_FALSE(b.sign.element(KZ4XMLSign::kPolicyDigestValue)->hasAttributes());
  }
}

TEST(KZ4XMLSignProperties, EmbeddedObjectsBecomeObjectsWithReferences) {
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  // Mixes the kinds of entry: XML with an Id of its own, two base64 texts with descriptions, and
  // XML without an Id. Their order decides the numbering and the order of the References checked
  // below.
  Built b({{"<a>1</a>", false, "Document-0"},
           {"QUJD", true, "opis"},
           {"REVG", true, "drugi"},
           {"<b/>", false, ""}});
  b.sign.m_commitment = 3;
  ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
  ASSERT_EQ(b.sign.MakeXades(nullptr, 0), 0);
  // More than there are: stops after the last entry.
  ASSERT_EQ(b.sign.MakeObject(10), 0);

  EXPECT_EQ(ChildNames(b.doc.Root()), std::vector<std::string>{"MyObject1"});
  // The first ds:Object holds the XAdES properties and takes number 1. "Document-0" keeps its own
  // Id and uses up no number, so the next generated one is 2 and not 3.
  const std::vector<std::string> ids = {"ZOLM-Object-Id-1", "Document-0", "ZOLM-Object-Id-2",
                                        "ZOLM-Object-Id-3", "ZOLM-Object-Id-4"};
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Attr(Find(b.Signature(), "ds:Object", static_cast<int>(i)), "Id"), ids[i]);
  }
  // Index 1 is the first embedded entry, because index 0 is the object with the XAdES properties.
  const xercesc::DOMElement* first = Find(b.Signature(), "ds:Object", 1);
  EXPECT_EQ(Attr(first, "MimeType"), "text/xml");
  EXPECT_EQ(ChildNames(first), std::vector<std::string>{"a"});
  const xercesc::DOMElement* base64 = Find(b.Signature(), "ds:Object", 2);
  EXPECT_EQ(Attr(base64, "Encoding"), "http://www.w3.org/2000/09/xmldsig#base64");
  EXPECT_EQ(Text(base64), "QUJD");

  const xercesc::DOMElement* signedInfo = b.sign.element(KZ4XMLSign::kSignedInfo);
  EXPECT_EQ(Attr(Find(signedInfo, "ds:Reference", 0), "URI"), "#Document-0");
  EXPECT_EQ(Attr(Find(signedInfo, "ds:Reference", 1), "URI"), "#ZOLM-Object-Id-2");
  // The base64 objects' References decode before digesting, as the builder did.
  EXPECT_EQ(Attr(Find(Find(signedInfo, "ds:Reference", 1), "ds:Transform"), "Algorithm"),
            "http://www.w3.org/2000/09/xmldsig#base64");
  // An XML object is referenced without any transform, so the Transforms element is absent rather
  // than empty.
  EXPECT_EQ(Find(Find(signedInfo, "ds:Reference", 0), "ds:Transforms"), nullptr);

  const xercesc::DOMElement* sdop =
      Find(b.sign.element(KZ4XMLSign::kSignedProperties), "xades:SignedDataObjectProperties");
  // Four objects give only two formats, both for base64 entries, and the commitment comes after
  // them even though MakeXades ran before MakeObject. The builder therefore has to insert the
  // formats ahead of it.
  EXPECT_EQ(ChildNames(sdop),
            (std::vector<std::string>{"xades:DataObjectFormat", "xades:DataObjectFormat",
                                      "xades:CommitmentTypeIndication"}));
  // The format points at the Reference by its Id and not at the object. The first base64 entry
  // comes second among the objects, hence number 2.
  EXPECT_EQ(Attr(Find(sdop, "xades:DataObjectFormat", 0), "ObjectReference"),
            "#ZOLM-Reference-Id-2");
  EXPECT_EQ(Text(Find(sdop, "xades:Description", 0)), "opis");
  EXPECT_EQ(Text(Find(sdop, "xades:MimeType", 1)), "text/plain");
}

// Two missing preconditions have separate codes: no parent set gives -1, and a parent without an
// enclosing root element gives -2. The second case only shows in MakeObject, since CreateSignature
// still succeeds there.
TEST(KZ4XMLSignProperties, MakeObjectFailuresAndDuplicateIds) {
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  ParsedDocument doc(ContainerText({{"<a/>", false, ""}}));
  KZ4XMLSign noParent("ds", "xades");
  noParent.setDoc(doc.Document());
  EXPECT_EQ(noParent.MakeObject(1), -1);
  KZ4XMLSign noRoot("ds", "xades");
  noRoot.setDoc(doc.Document());
  noRoot.setParent(doc.Root());  // its grandparent is no element
  EXPECT_EQ(noRoot.CreateSignature(nullptr, 0), 0);
  EXPECT_EQ(noRoot.MakeObject(1), -2);

  // An Id that the document already has would make the Reference point at the other element.
  Built b({{"<a/>", false, "ZOLM-Signature-Id-1"}});
  ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
  ASSERT_EQ(b.sign.MakeObject(1), 0);
  // The clashing Id is dropped in favour of a generated one, and the call still reports success.
  EXPECT_EQ(Attr(Find(b.Signature(), "ds:Object"), "Id"), "ZOLM-Object-Id-1");
}

// A base64 object whose text decodes to nothing is digested over its canonical text, with no
// base64 transform.
TEST(KZ4XMLSignProperties, UndecodableBase64ObjectIsDigestedAsText) {
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  // Asterisks are outside the base64 alphabet, so decoding yields no bytes at all.
  Built b({{"***", true, ""}});
  ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
  ASSERT_EQ(b.sign.MakeObject(1), 0);
  const xercesc::DOMElement* reference =
      Find(b.sign.element(KZ4XMLSign::kSignedInfo), "ds:Reference");
  EXPECT_EQ(Find(reference, "ds:Transforms"), nullptr);
  // The object in canonical form, as a verifier would digest it: the namespace declaration comes
  // first, although it is inherited from the Signature element, then the attributes sorted by
  // name, so Encoding stands before Id.
  const std::string canonical =
      "<ds:Object xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
      "Encoding=\"http://www.w3.org/2000/09/xmldsig#base64\" Id=\"ZOLM-Object-Id-1\">***"
      "</ds:Object>";
  // openssl computes the expected digest independently of the builder, from the canonical text on
  // its standard input. With -binary it returns raw bytes, which are then encoded for the
  // comparison.
  const std::string digest = RunOk({"openssl", "dgst", "-sha1", "-binary"}, canonical);
  EXPECT_EQ(Text(Find(reference, "ds:DigestValue")),
            BytesToBase64Text({digest.begin(), digest.end()}));
}

TEST(KZ4XMLSignProperties, CountersignatureFormatGoesFirst) {
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  // The two rows cover both starting points. With commitment 0, MakeXades leaves no
  // SignedDataObjectProperties and the call has to create it; with commitment 2 it exists already
  // and the format must be put in front of the indication.
  const struct {
    int32_t commitment;
    std::vector<std::string> children;
  } rows[] = {
      {0, {"xades:DataObjectFormat"}},
      {2, {"xades:DataObjectFormat", "xades:CommitmentTypeIndication"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.commitment);
    Built b({});
    b.sign.m_commitment = row.commitment;
    // Both early calls fail with -1 and must do no harm: the same builder goes on to succeed, and
    // the list of children below shows only one format.
    EXPECT_EQ(b.sign.AddDataObjectFormat("#target"), -1);  // no SignedInfo yet
    ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
    EXPECT_EQ(b.sign.AddDataObjectFormat("#target"), -1);  // no SignedProperties yet
    ASSERT_EQ(b.sign.MakeXades(nullptr, 0), 0);
    // The ampersand and angle brackets show that the reference is stored as a plain attribute
    // value. It reads back unchanged and is not parsed as markup.
    ASSERT_EQ(b.sign.AddDataObjectFormat("#ZOLM-Signature-Id-7 & <x>"), 0);
    const xercesc::DOMElement* sdop =
        Find(b.sign.element(KZ4XMLSign::kSignedProperties), "xades:SignedDataObjectProperties");
    EXPECT_EQ(ChildNames(sdop), row.children);
    const xercesc::DOMElement* format = Find(sdop, "xades:DataObjectFormat");
    EXPECT_EQ(Attr(format, "ObjectReference"), "#ZOLM-Signature-Id-7 & <x>");
    // Unlike the formats of embedded base64 objects, this one has a fixed description and no
    // MimeType.
    EXPECT_EQ(ChildNames(format), std::vector<std::string>{"xades:Description"});
    EXPECT_EQ(Text(Find(format, "xades:Description")), "XML document");
  }
}

// XadesReference needs the SignedProperties that MakeXades creates. Called too early it returns -1
// and adds nothing, so SignedInfo still has only its two children and no Reference to a missing
// element.
TEST(KZ4XMLSignProperties, XadesReferenceNeedsSignedProperties) {
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  Built b({});
  ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
  EXPECT_EQ(b.sign.XadesReference(), -1);
  EXPECT_EQ(ChildNames(b.sign.element(KZ4XMLSign::kSignedInfo)).size(), 2u);
}

}  // namespace
