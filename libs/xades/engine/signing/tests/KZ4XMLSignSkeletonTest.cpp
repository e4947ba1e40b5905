// The signature builder's skeleton, Id scheme and Reference elements, read back from the DOM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signing/KZ4XMLSign.h"
#include "tests/KZ4XMLSignTestSupport.h"

namespace {

using namespace signtest;

// Mode 1 declares a namespace on Signature and another on QualifyingProperties, mode 2 only the
// one on Signature, mode 0 neither. A prefix given as "ds:" works like "ds", and an empty one
// makes both declarations a plain xmlns.
TEST(KZ4XMLSignSkeleton, PrefixesAndNamespaceModes) {
  const struct {
    const char* ds;
    const char* xades;
    int32_t mode;
    const char* signatureName;
    const char* declaration;       // on Signature; "" none
    const char* xadesDeclaration;  // on QualifyingProperties; "" none
  } rows[] = {
      {"ds", "xades", 1, "ds:Signature", "xmlns:ds", "xmlns:xades"},
      {"ds:", "xades:", 1, "ds:Signature", "xmlns:ds", "xmlns:xades"},
      {"", "", 1, "Signature", "xmlns", "xmlns"},
      {"ds", "xades", 2, "ds:Signature", "xmlns:ds", ""},
      {"ds", "xades", 0, "ds:Signature", "", ""},
  };
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.ds) + "/" + row.xades + " mode " + std::to_string(row.mode));
    Built b({}, row.ds, row.xades);
    // Set before CreateSignature, which already makes the Signature element that may carry a
    // declaration.
    b.sign.m_namespaceMode = row.mode;
    ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
    ASSERT_EQ(b.sign.MakeXades(nullptr, 0), 0);
    xercesc::DOMElement* signature = b.Signature();
    EXPECT_EQ(FromXml(signature->getTagName()), row.signatureName);
    // The expected prefix is read off the expected tag name, so the "ds:" row too expects a single
    // colon.
    const std::string prefix = std::string(row.signatureName) == "Signature" ? "" : "ds:";
    EXPECT_EQ(ChildNames(signature),
              (std::vector<std::string>{prefix + "SignedInfo", prefix + "SignatureValue",
                                        prefix + "KeyInfo", prefix + "Object"}));
    // Id is the one attribute left when nothing is declared; a declaration counts as an attribute
    // in the DOM and makes it two. The count thus also catches a declaration that should not be
    // there.
    EXPECT_EQ(signature->getAttributes()->getLength(), row.declaration[0] == '\0' ? 1u : 2u);
    if (row.declaration[0] != '\0') {
      EXPECT_EQ(Attr(signature, row.declaration), kDsigNs);
    }
    xercesc::DOMElement* qualifying = b.sign.element(KZ4XMLSign::kQualifyingProperties);
    // The same count as on Signature, one higher: two attributes without a declaration, three with
    // it.
    EXPECT_EQ(qualifying->getAttributes()->getLength(), row.xadesDeclaration[0] == '\0' ? 2u : 3u);
    if (row.xadesDeclaration[0] != '\0') {
      EXPECT_EQ(Attr(qualifying, row.xadesDeclaration), kXadesNs);
    }
    // The Target is the signature's Id as a fragment, so "ZOLM-Signature-Id-1" is expected as
    // "#ZOLM-Signature-Id-1".
    EXPECT_EQ(Attr(qualifying, "Target"), "#" + b.sign.m_signatureId);
  }
}

// Looks at the state straight after CreateSignature, before a Reference, an object or a
// certificate is added.
TEST(KZ4XMLSignSkeleton, SkeletonShape) {
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  Built b({});
  ASSERT_EQ(b.sign.CreateSignature(nullptr, 1), 0);
  // The null parent argument falls back on the parent set earlier, here the ZOLMSignedFile
  // element.
  EXPECT_EQ(b.Signature()->getParentNode(), Find(b.doc.Document(), "ZOLMSignedFile"));
  EXPECT_EQ(b.sign.m_signatureId, "ZOLM-Signature-Id-1");
  EXPECT_EQ(Attr(b.Signature(), "Id"), "ZOLM-Signature-Id-1");
  const xercesc::DOMElement* signedInfo = b.sign.element(KZ4XMLSign::kSignedInfo);
  EXPECT_EQ(Attr(signedInfo, "Id"), "ZOLM-SignedInfo-Id-1");
  // Only the two method elements are there yet; References are appended after them later.
  EXPECT_EQ(ChildNames(signedInfo),
            (std::vector<std::string>{"ds:CanonicalizationMethod", "ds:SignatureMethod"}));
  EXPECT_EQ(Attr(Find(signedInfo, "ds:CanonicalizationMethod"), "Algorithm"),
            "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  EXPECT_EQ(Attr(b.sign.element(KZ4XMLSign::kSignatureValue), "Id"), "ZOLM-SignatureValue-Id-1");
  EXPECT_EQ(Attr(b.sign.element(KZ4XMLSign::kKeyInfo), "Id"), "ZOLM-KeyInfo-Id-1");
  EXPECT_EQ(ChildNames(Find(b.Signature(), "ds:X509Data")),
            (std::vector<std::string>{"ds:X509Certificate"}));
  // The element exists from the start but stays empty until a certificate selection signs.
  EXPECT_EQ(Text(b.sign.element(KZ4XMLSign::kSignatureValue)), "");
}

TEST(KZ4XMLSignSkeleton, SignatureMethodFollowsTheHashChoice) {
  const struct {
    uint32_t type;
    const char* algorithm;
  } rows[] = {
      {KZ4XADES_HASH_SHA1, "http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
      {KZ4XADES_HASH_SHA256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"},
      {KZ4XADES_HASH_SHA512, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    // The first value stays SHA-1 while the second changes, which proves that the algorithm comes
    // from the second alone.
    HashChoice hash(KZ4XADES_HASH_SHA1, row.type);
    Built b({});
    ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
    EXPECT_EQ(Attr(b.sign.element(KZ4XMLSign::kSignatureMethod), "Algorithm"), row.algorithm);
  }
}

// The three builders share one document, so the order matters: the failing ones run first and the
// holder must still be empty before the last one adds its Signature.
TEST(KZ4XMLSignSkeleton, CreateSignatureNeedsParentAndDocument) {
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  ParsedDocument doc(ContainerText({}));
  xercesc::DOMElement* holder = Find(doc.Document(), "ZOLMSignedFile");

  KZ4XMLSign noParent("ds", "xades");
  noParent.setDoc(doc.Document());
  EXPECT_EQ(noParent.CreateSignature(nullptr, 0), -1);
  // With no Signature created there is no SignedInfo to add to, and the later steps report -1 as
  // well.
  EXPECT_EQ(noParent.AddReference(nullptr, "", "#x", "AA==", 0, 0, nullptr), -1);
  EXPECT_EQ(noParent.MakeXades(nullptr, 0), -1);

  KZ4XMLSign noDocument("ds", "xades");
  noDocument.setParent(holder);
  EXPECT_EQ(noDocument.CreateSignature(nullptr, 0), -1);
  // A refused call must not leave half a skeleton behind in the parent.
  EXPECT_EQ(ChildNames(holder), std::vector<std::string>{});

  KZ4XMLSign explicitParent("ds", "xades");
  explicitParent.setDoc(doc.Document());
  // A parent passed in the call is enough by itself; setParent is not called on this builder.
  EXPECT_EQ(explicitParent.CreateSignature(holder, 0), 0);
  EXPECT_EQ(ChildNames(holder), std::vector<std::string>{"ds:Signature"});
}

// The smallest number that no element carries, whatever the letter case of its Id attribute.
TEST(KZ4XMLSignSkeleton, IdsTakeTheSmallestFreeNumber) {
  // With 1 and 3 taken the answer is 2, the gap, and not 4, one past the highest. The last row
  // shows that a matching value counts only in an attribute named Id, in whatever case.
  const struct {
    const char* name;
    const char* existing;  // elements placed in ZOLMSignedFile first
    const char* expected;
  } rows[] = {
      {"empty document", "", "ZOLM-Signature-Id-1"},
      {"1 and 3 taken", "<a Id=\"ZOLM-Signature-Id-1\"/><b Id=\"ZOLM-Signature-Id-3\"/>",
       "ZOLM-Signature-Id-2"},
      {"ID in capitals", "<a ID=\"ZOLM-Signature-Id-1\"/>", "ZOLM-Signature-Id-2"},
      {"id in lower case", "<a id=\"ZOLM-Signature-Id-1\"/>", "ZOLM-Signature-Id-2"},
      {"other attribute", "<a Ref=\"ZOLM-Signature-Id-1\"/>", "ZOLM-Signature-Id-1"},
  };
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = ContainerText({});
    // 17 is the length of "<ZOLMSignedFile/>". The empty element is opened up in the text before
    // parsing, so the taken Ids are in the DOM when the builder looks for a free number.
    text.replace(text.find("<ZOLMSignedFile/>"), 17,
                 std::string("<ZOLMSignedFile>") + row.existing + "</ZOLMSignedFile>");
    ParsedDocument doc(text);
    KZ4XMLSign sign("ds", "xades");
    sign.setDoc(doc.Document());
    sign.setParent(Find(doc.Document(), "ZOLMSignedFile"));
    ASSERT_EQ(sign.CreateSignature(nullptr, 0), 0);
    EXPECT_EQ(sign.m_signatureId, row.expected);
  }
}

// All rows add to one signature, so each also checks that the earlier References were counted.
TEST(KZ4XMLSignSkeleton, ReferencesNumberOnAndKeepTheirForm) {
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  Built b({});
  ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
  // Digest types 0, 1 and 3 give SHA-1, SHA-256 and SHA-512, while 2 falls back to SHA-1. In mode
  // 1 a given type is not written, as the "urn:ignored" row shows.
  const struct {
    const char* type;
    const char* uri;
    int32_t digestType;
    int32_t mode;
    const char* digestMethod;
    bool typeWritten;
  } rows[] = {
      {"", "a.pdf", 0, 0, "http://www.w3.org/2000/09/xmldsig#sha1", false},
      {"urn:type", "R&D <1>.pdf", 1, 0, "http://www.w3.org/2001/04/xmlenc#sha256", true},
      {"", "", 3, 0, "http://www.w3.org/2001/04/xmlenc#sha512", false},
      {"", "b", 2, 0, "http://www.w3.org/2000/09/xmldsig#sha1", false},
      {"urn:ignored", "", 1, 1, "http://www.w3.org/2001/04/xmlenc#sha256", false},
  };
  int n = 0;
  for (const auto& row : rows) {
    ++n;
    SCOPED_TRACE(n);
    std::string id;
    // The digest text has a line break in the middle, to show that it is stored as given and
    // neither decoded nor reflowed.
    ASSERT_EQ(b.sign.AddReference(nullptr, row.type, row.uri, "ZGln\r\nZXN0", row.digestType,
                                  row.mode, &id),
              0);
    // References are found by position from 0 while Ids count from 1, hence n - 1.
    const xercesc::DOMElement* reference =
        Find(b.sign.element(KZ4XMLSign::kSignedInfo), "ds:Reference", n - 1);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(id, "ZOLM-Reference-Id-" + std::to_string(n));
    EXPECT_EQ(Attr(reference, "Id"), id);
    // Asked for separately because an empty value reads the same as a missing attribute, and two
    // rows have an empty URI, which must still be written.
    EXPECT_TRUE(reference->hasAttribute(XmlPtr(u"URI")));
    // The DOM holds plain characters, so "R&D <1>.pdf" is compared unescaped.
    EXPECT_EQ(Attr(reference, "URI"), row.uri);
    EXPECT_EQ(reference->hasAttribute(XmlPtr(u"Type")), row.typeWritten);
    if (row.typeWritten) {
      EXPECT_EQ(Attr(reference, "Type"), row.type);
    }
    EXPECT_EQ(Attr(Find(reference, "ds:DigestMethod"), "Algorithm"), row.digestMethod);
    EXPECT_EQ(Text(Find(reference, "ds:DigestValue")), "ZGln\r\nZXN0");
    if (row.mode == 1) {
      EXPECT_EQ(ChildNames(reference),
                (std::vector<std::string>{"ds:Transforms", "ds:DigestMethod", "ds:DigestValue"}));
      // The order of the two is part of the contract: Transforms run in document order, and the
      // Signature has to be taken out before the rest is canonicalised.
      EXPECT_EQ(Attr(Find(reference, "ds:Transform", 0), "Algorithm"),
                "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
      EXPECT_EQ(Attr(Find(reference, "ds:Transform", 1), "Algorithm"),
                "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    } else {
      EXPECT_EQ(ChildNames(reference),
                (std::vector<std::string>{"ds:DigestMethod", "ds:DigestValue"}));
    }
  }
  // A null out-text is allowed; the Id is still written.
  ASSERT_EQ(b.sign.AddReference(nullptr, "", "c", "AA==", 0, 0, nullptr), 0);
  // Index 5 is the sixth Reference, after the five rows above.
  EXPECT_EQ(Attr(Find(b.sign.element(KZ4XMLSign::kSignedInfo), "ds:Reference", 5), "Id"),
            "ZOLM-Reference-Id-6");
}

}  // namespace
