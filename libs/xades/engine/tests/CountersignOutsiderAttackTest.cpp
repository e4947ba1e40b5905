// A genuine countersignature edited by an outsider without a key: VerifyCountersigned refuses
// each edit, and the readers do not report a signer, time or place that the verified
// countersignature does not cover.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base64Text.h"
#include "CountersignFixture.h"
#include "KZ4XMLCodes.h"

namespace {

using countersign::Between;
using countersign::Countersigning;
using countersign::ReplaceFirst;

// Each test gets a freshly signed and countersigned document from SetUp and edits copies of it, so
// an expected code is the result of that edit alone.
class CountersignOutsiderAttack : public Countersigning {
 protected:
  void SetUp() override {
    Countersigning::SetUp();
    // A skip raised in the base SetUp only ends that function, so it has to be asked for here
    // before anything is signed.
    if (IsSkipped()) {
      return;
    }
    const std::string signedText = SignDocument(KZ4XADES_HASH_SHA256);
    // Narrowed in two steps: first the attributes of the first signature's start tag, then the Id
    // among them, so an Id further on in the document cannot be picked up.
    m_signatureId = Between(signedText, "<ds:Signature ", ">");
    m_signatureId = Between(m_signatureId, "Id=\"", "\"");
    ASSERT_FALSE(m_signatureId.empty()) << signedText;
    m_genuine = Countersign(signedText, m_signatureId, KZ4XADES_HASH_SHA256, m_counterId);
    // Result 1 is the valid verdict; without it a refusal in the tests could come from the
    // starting document instead of the edit.
    ASSERT_EQ(VerifyIn(m_genuine, m_counterId), 1);
    m_counterAt = m_genuine.find("Id=\"" + m_counterId + "\"");
    ASSERT_NE(m_counterAt, std::string::npos);
  }

  // What the readers report of the countersignature in the document.
  struct Reported {
    std::string certificate;
    std::string signer;
    std::string date;
  };
  // Only loads the document and never verifies it, so the readers are also asked about documents
  // that VerifyCountersigned refuses.
  Reported Read(const std::string& document) const {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
    // Null becomes an empty string, and the text is copied before x goes out of scope.
    const auto text = [](const char* value) { return value == nullptr ? std::string() : value; };
    Reported reported;
    reported.certificate = text(x.GetCountersignedCert(m_counterId.c_str()));
    reported.signer = text(x.GetCountersignedName(m_counterId.c_str()));
    reported.date = text(x.GetCountersignedDate(m_counterId.c_str()));
    return reported;
  }

  std::string m_genuine;
  std::string m_signatureId;
  std::string m_counterId;
  // Offset into m_genuine of the countersignature's Id attribute. Searches starting here pass over
  // the outer signature's own start tag and SignedInfo; in an edited copy it holds only if nothing
  // before it changed.
  size_t m_counterAt = 0;
};

TEST_F(CountersignOutsiderAttack, EditsAreRefused) {
  const std::string& g = m_genuine;
  // A countersignature of another document whose signature has the same Ids, in place of ours.
  std::string foreignId;
  const std::string foreign =
      Countersign(SignDocument(KZ4XADES_HASH_SHA256, "<b>2</b>"), m_signatureId,
                  KZ4XADES_HASH_SHA256, foreignId);
  // The swapped block must answer to the Id that is verified below, or the case would test a
  // missing Id instead of foreign content.
  ASSERT_EQ(foreignId, m_counterId);
  const auto counterSignatureBlock = [](const std::string& text) {
    return Between(text, "<xades:CounterSignature>", "</xades:CounterSignature>");
  };
  ASSERT_FALSE(counterSignatureBlock(foreign).empty());
  ASSERT_NE(counterSignatureBlock(foreign), counterSignatureBlock(g));
  const size_t at = m_counterAt;
  const std::string method = Between(g, "<ds:SignatureMethod Algorithm=\"", "\"", at);
  ASSERT_FALSE(method.empty());
  const std::string counterElementStart = "<xades:CounterSignature";
  // Searching backwards from the Id finds the nearest start tag before it, that of the element
  // holding the countersignature.
  const size_t counterElement = g.rfind(counterElementStart, at);
  ASSERT_NE(counterElement, std::string::npos);
  // The first SignatureValue in the document is the outer signature's, the one being
  // countersigned. Its start tag may carry attributes, so the content is taken to begin after the
  // next '>'.
  const size_t valueAt = g.find("<ds:SignatureValue");
  const size_t valueContent = g.find('>', valueAt) + 1;

  struct Case {
    const char* name;
    std::string document;
    int32_t expected;
  };
  // No row expects 99, which VerifyIn returns for a document that does not load, so each edit has
  // to get past loading and be refused by the verification. The line break leaves the decoded
  // base64 value the same and is still expected to give -8. The CDATA row inserts the closing mark
  // first, because inserting at valueContent first would shift the later offset.
  const Case cases[] = {
      {"SignatureMethod named HMAC-SHA1",
       ReplaceFirst(g, method, "http://www.w3.org/2000/09/xmldsig#hmac-sha1", at), -15},
      {"SignatureMethod named RSA-SHA1",
       ReplaceFirst(g, method, "http://www.w3.org/2000/09/xmldsig#rsa-sha1", at), 0},
      {"SignatureMethod unknown", ReplaceFirst(g, method, "urn:kz4:unknown", at), -15},
      {"CounterSignature bound to another namespace",
       std::string(g).insert(counterElement + counterElementStart.size(),
                             " xmlns:xades=\"urn:kz4:decoy\""),
       -4},
      {"line break in the countersigned value",
       std::string(g).insert(valueContent + 10, "\n"), -8},
      {"countersignature of another document with the same Ids",
       ReplaceFirst(g, counterSignatureBlock(g), counterSignatureBlock(foreign)), -8},
      {"countersignature moved into a further, unsigned QualifyingProperties",
       [&] {
         // Between drops both markers, so the tags are put back to match the exact text removed
         // next. The longer end marker accepts only a closing tag directly followed by the end of
         // QualifyingProperties.
         const std::string block = "<xades:UnsignedProperties>" +
                                   Between(g, "<xades:UnsignedProperties>",
                                           "</xades:UnsignedProperties></xades:Qualifying") +
                                   "</xades:UnsignedProperties>";
         std::string t = ReplaceFirst(g, block, "");
         // Searched in t after the removal, since offsets from g no longer fit. The last closing
         // tag is the outer signature's, as the nested countersignature closes earlier.
         const size_t signatureEnd = t.rfind("</ds:Signature>");
         return t.insert(signatureEnd,
                         "<ds:Object><xades:QualifyingProperties xmlns:xades=\"" +
                             std::string(signtest::kXadesNs) + "\" Target=\"#" +
                             m_signatureId + "\">" + block +
                             "</xades:QualifyingProperties></ds:Object>");
       }(),
       -6},
      {"countersigned value in a CDATA section",
       std::string(g)
           .insert(g.find("</ds:SignatureValue>", valueContent), "]]>")
           .insert(valueContent, "<![CDATA["),
       -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerifyIn(c.document, m_counterId), c.expected);
  }
}

// Another genuine certificate placed in front of the countersigner's in its KeyInfo: the signed
// SigningCertificate picks the countersigner's, and the readers report that one.
TEST_F(CountersignOutsiderAttack, OtherCertificateInKeyInfo) {
  const std::string mine =
      Between(m_genuine, "<ds:X509Certificate>", "</ds:X509Certificate>", m_counterAt);
  ASSERT_FALSE(mine.empty());
  const std::string other = BytesToBase64Text(signtest::ReadBytes(m_pki / "signer-revoked.der"));
  // The replacement closes the other certificate's element and opens a new one for the genuine
  // certificate, which the closing tag already in the text then ends.
  const std::string edited = ReplaceFirst(
      m_genuine, "<ds:X509Certificate>" + mine,
      "<ds:X509Certificate>" + other + "</ds:X509Certificate><ds:X509Certificate>" + mine,
      m_counterAt);
  // The edit leaves the verdict at 1, so what the readers report is all that could give the wrong
  // signer away.
  EXPECT_EQ(VerifyIn(edited, m_counterId), 1);
  const Reported genuine = Read(m_genuine);
  const Reported reported = Read(edited);
  // Two empty strings would compare equal, so the genuine value must be present for the comparison
  // to prove anything.
  ASSERT_FALSE(genuine.certificate.empty());
  EXPECT_EQ(reported.certificate, genuine.certificate);
  EXPECT_EQ(reported.signer, genuine.signer);
}

// A second, uncovered QualifyingProperties with another signing time in front of the signed one.
TEST_F(CountersignOutsiderAttack, UncoveredPropertiesInFront) {
  const Reported genuine = Read(m_genuine);
  ASSERT_FALSE(genuine.date.empty());
  // Starting at the countersignature's Id, this finds the first Object after it, so the decoy
  // comes before the signed properties in document order.
  const size_t object = m_genuine.find("<ds:Object", m_counterAt);
  ASSERT_NE(object, std::string::npos);
  // The xades prefix is not declared here; it is inherited from the elements around the insertion
  // point.
  const std::string decoy =
      "<ds:Object><xades:QualifyingProperties Target=\"#" + m_counterId +
      "\"><xades:SignedProperties Id=\"decoy-properties\"><xades:SignedSignatureProperties>"
      "<xades:SigningTime>2001-01-01T00:00:00Z</xades:SigningTime>"
      "</xades:SignedSignatureProperties></xades:SignedProperties>"
      "</xades:QualifyingProperties></ds:Object>";
  const std::string edited = std::string(m_genuine).insert(object, decoy);
  EXPECT_EQ(VerifyIn(edited, m_counterId), -2);
  // Although the document is refused with -2, the reader must still give the signed time; one
  // taking the first SigningTime would report 2001-01-01.
  EXPECT_EQ(Read(edited).date, genuine.date);
}

}  // namespace
