// Countersignatures end to end: made with the test signer for each hash, verified by the engine
// and by xmlsec1 as signatures of their own, the countersigned signature still verifying in
// xmlsec1, xadesjs and VerifySignature; nesting, the readers and the members' failures.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "common/Base64Text.h"
#include "tests/CountersignFixture.h"
#include "tests/KZ4XAdESTestAccess.h"

namespace {

using countersign::Between;
using countersign::Countersigning;
using countersign::ErrorText;
using countersign::ReplaceFirst;
using countersign::Signed;

// Exit code of the xadesjs run when the package is not installed; the test then leaves out that
// one check and keeps the others.
constexpr int kXadesjsMissing = 77;

// The Id of the first Signature element of the document.
std::string FirstSignatureId(const std::string& document) {
  // A document without the tag gives an empty Id, which the callers' assertions catch. The second
  // cut looks only within the start tag, so the Id of a later element is not taken.
  return Between(document, "<ds:Signature ", ">").empty()
             ? std::string()
             : Between(Between(document, "<ds:Signature ", ">"), "Id=\"", "\"");
}

// A hash and the SignatureMethod URI a countersignature made with it must carry.
struct HashCase {
  const char* name;
  uint32_t hash;
  const char* signatureMethod;
};

// The URIs are written out because they do not follow one pattern: rsa-sha1 is in the xmldsig
// namespace, the two others are in xmldsig-more.
const HashCase kHashes[] = {
    {"SHA-1", KZ4XADES_HASH_SHA1, "http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
    {"SHA-256", KZ4XADES_HASH_SHA256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"},
    {"SHA-512", KZ4XADES_HASH_SHA512, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"},
};

TEST_F(Countersigning, EachHashVerifiesHereInXmlsecAndKeepsTheSignatureValid) {
  for (const HashCase& c : kHashes) {
    SCOPED_TRACE(c.name);
    const std::string signedText = SignDocument(c.hash);
    const std::string topId = FirstSignatureId(signedText);
    ASSERT_FALSE(topId.empty()) << signedText;
    std::string counterId;
    // The countersignature uses the same hash as the signature below it; the nesting test mixes
    // two hashes.
    const std::string countersigned = Countersign(signedText, topId, c.hash, counterId);
    ASSERT_FALSE(counterId.empty());
    // The two signatures share a document, so equal Ids would leave it open which one the lookups
    // below mean.
    ASSERT_NE(counterId, topId);

    // Written with the signature's own prefixes, the SignatureMethod of the hash, the reference
    // of the countersigned type over the countersigned SignatureValue.
    const std::string counter =
        Between(countersigned, "<xades:CounterSignature>", "</xades:CounterSignature>");
    ASSERT_FALSE(counter.empty()) << countersigned;
    EXPECT_NE(counter.find(c.signatureMethod), std::string::npos) << counter;
    // The first SignatureValue in the document is the countersigned one, since the
    // countersignature is nested in the Object that follows it.
    const std::string valueId =
        Between(Between(countersigned, "<ds:SignatureValue ", ">"), "Id=\"", "\"");
    // Compared as written text, so the order of the attributes counts too: Type directly before
    // URI.
    EXPECT_NE(counter.find("Type=\"http://uri.etsi.org/01903#CountersignedSignature\" URI=\"#" +
                           valueId + "\""),
              std::string::npos)
        << counter;

    EXPECT_EQ(VerifyIn(countersigned, counterId), 1);
    // Checked again after countersigning: the addition must not change anything the first
    // signature covers. The xmlsec1 check of topId below asks the same of a second implementation.
    EXPECT_TRUE(VerifySignatureIn(countersigned, 0));
    const auto counterCheck = Xmlsec(countersigned, counterId);
    EXPECT_EQ(counterCheck.exitCode, 0) << counterCheck.err;
    const auto topCheck = Xmlsec(countersigned, topId);
    EXPECT_EQ(topCheck.exitCode, 0) << topCheck.err;

    // xadesjs checks the countersigned signature (it resolves no reference to a SignatureValue,
    // so the countersignature itself is xmlsec1's to check).
    const auto xadesjs = Xadesjs(countersigned);
    // When xadesjs did run, its verdict is read from the output, where a line made of the Id and
    // "valid" must stand for this signature.
    if (xadesjs.exitCode != kXadesjsMissing) {
      EXPECT_NE(xadesjs.out.find(topId + " valid\n"), std::string::npos)
          << xadesjs.out << xadesjs.err;
    }
  }
}

TEST_F(Countersigning, WrittenWithTheCountersignedSignaturesPrefixes) {
  struct PrefixCase {
    const char* name;
    const char* ds;
    const char* xades;
    // 1 goes with the prefixes given, 2 with both prefixes empty.
    uint32_t options;
    const char* signatureTag;  // the countersignature's start tag begins so
    const char* counterTag;
  };
  // The tags expected in the output have the same prefixes as those given to SignEx; Countersign
  // is passed none, so it has to read them from the document.
  const PrefixCase cases[] = {
      {"own prefixes", "dsig", "xa", 1, "<dsig:Signature ", "<xa:CounterSignature>"},
      {"no prefixes", "", "", 2, "<Signature ", "<CounterSignature>"},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetXMLToSign(1, "", "<a>1</a>"));
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(x.SignEx(0, c.ds, c.xades, c.options, 0, 2)) << ErrorText(x);
    const std::string signedText = Signed(x);
    // At this point the document holds one signature, so the first match of the tag is the one to
    // countersign.
    const std::string topId = Between(Between(signedText, c.signatureTag, ">"), "Id=\"", "\"");
    ASSERT_FALSE(topId.empty()) << signedText;
    std::string counterId;
    const std::string countersigned =
        Countersign(signedText, topId, KZ4XADES_HASH_SHA256, counterId);
    const size_t counter = countersigned.find(c.counterTag);
    ASSERT_NE(counter, std::string::npos) << countersigned;
    // The Signature must follow the CounterSignature start tag with nothing between them:
    // "<xa:CounterSignature>" has 21 characters, so it is expected 21 after the tag's position.
    // The search begins at that tag, which passes over the countersigned signature.
    EXPECT_EQ(countersigned.find(c.signatureTag, counter), counter + strlen(c.counterTag))
        << countersigned;
    EXPECT_EQ(VerifyIn(countersigned, counterId), 1);
    EXPECT_TRUE(VerifySignatureIn(countersigned, 0));
    // xmlsec1 checks both, because a wrong or undeclared prefix would show up in the canonical
    // text that is digested.
    for (const std::string& id : {topId, counterId}) {
      const auto check = Xmlsec(countersigned, id);
      EXPECT_EQ(check.exitCode, 0) << id << ": " << check.err;
    }
  }
}

TEST_F(Countersigning, CountersignatureOfACountersignatureNests) {
  const std::string signedText = SignDocument(KZ4XADES_HASH_SHA256);
  const std::string topId = FirstSignatureId(signedText);
  std::string firstId;
  const std::string once = Countersign(signedText, topId, KZ4XADES_HASH_SHA256, firstId);
  std::string secondId;
  // Countersigns the countersignature by its own Id, and with SHA-1 over a SHA-256 one: the hash
  // of a countersignature does not depend on that of the signature below it.
  const std::string twice = Countersign(once, firstId, KZ4XADES_HASH_SHA1, secondId);
  ASSERT_FALSE(secondId.empty());

  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, twice.c_str()));
  // Only direct countersignatures count: the top signature holds two below it but answers 1, the
  // inner one belonging to firstId.
  EXPECT_EQ(x.GetCountersignedChildren(topId.c_str(), 0), 1);
  EXPECT_EQ(x.GetCountersignedChildren(firstId.c_str(), 0), 1);
  // 0 means the signature exists and has no countersignature, which is not an error; -1 is the
  // answer for a signature that is not found.
  EXPECT_EQ(x.GetCountersignedChildren(secondId.c_str(), 0), 0);
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(x.VerifyCountersigned(firstId.c_str()), 1) << ErrorText(x);
  EXPECT_EQ(x.VerifyCountersigned(secondId.c_str()), 1) << ErrorText(x);
  EXPECT_TRUE(x.VerifySignature(0, nullptr)) << ErrorText(x);
  // Each level must still verify after the one below it was added, so the new element may only go
  // into properties that no signature covers.
  for (const std::string& id : {topId, firstId, secondId}) {
    const auto check = Xmlsec(twice, id);
    EXPECT_EQ(check.exitCode, 0) << id << ": " << check.err;
  }
  // The inner countersignature sits in the first one's own unsigned properties.
  const size_t first = twice.find("Id=\"" + firstId + "\"");
  const size_t second = twice.find("Id=\"" + secondId + "\"");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(
      twice.find("<xades:CounterSignature>", twice.find("<xades:CounterSignature>") + 1) < second,
      true);
}

TEST_F(Countersigning, TwoCountersignaturesAreCountedAndNamedInOrder) {
  const std::string signedText = SignDocument(KZ4XADES_HASH_SHA1);
  const std::string topId = FirstSignatureId(signedText);
  std::string firstId;
  std::string secondId;
  // The text with the first countersignature is the input of the second call. Both name topId, so
  // the two end up side by side and not one inside the other.
  const std::string twice = Countersign(Countersign(signedText, topId, KZ4XADES_HASH_SHA1, firstId),
                                        topId, KZ4XADES_HASH_SHA1, secondId);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, twice.c_str()));
  EXPECT_EQ(x.GetCountersignedChildren(topId.c_str(), 0), 2);
  // By position: the top signature is the document element.
  EXPECT_EQ(x.GetCountersignedChildren("", 0), 2);
  // The document has three Signature elements, yet there is none at position 1: countersignatures
  // are not counted as positions.
  EXPECT_EQ(x.GetCountersignedChildren("", 1), -1);
  // The index starts at 0 and follows the order in which the countersignatures were added.
  EXPECT_STREQ(x.GetCountersignedIdChild(topId.c_str(), 0, 0), firstId.c_str());
  EXPECT_STREQ(x.GetCountersignedIdChild(topId.c_str(), 1, 0), secondId.c_str());
  // With two countersignatures the valid indexes are 0 and 1. Index 2 gives a null pointer with
  // KZ4ER_INVALID_ARGUMENT, and the lines below pin the code and the text.
  EXPECT_EQ(x.GetCountersignedIdChild(topId.c_str(), 2, 0), nullptr);
  EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  // The message is compared exactly as the engine writes it, spelling included, so changing it in
  // the engine breaks this test.
  EXPECT_EQ(ErrorText(x), "Countersigned isnt't found");
  EXPECT_EQ(VerifyIn(twice, firstId), 1);
  EXPECT_EQ(VerifyIn(twice, secondId), 1);
}

TEST_F(Countersigning, ReadersGiveTheCountersignersCertificateNamesTimeAndTexts) {
  const std::string signedText = SignDocument(KZ4XADES_HASH_SHA256);
  const std::string topId = FirstSignatureId(signedText);
  std::string counterId;
  const std::string countersigned =
      Countersign(signedText, topId, KZ4XADES_HASH_SHA256, counterId, 3);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, countersigned.c_str()));

  const char* certificate = x.GetCountersignedCert(counterId.c_str());
  ASSERT_NE(certificate, nullptr);
  // Decoded before comparing, so that the certificate's bytes count and not how the base64 is laid
  // out.
  EXPECT_EQ(Base64TextToBytes(certificate), signtest::ReadBytes(m_pki / "signer.der"));
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);

  // Each text is copied before the next call frees its block.
  const auto OpensslName = [&](const char* which) {
    // Openssl prints the name in the RFC 2253 form, the one the readers are expected to give; the
    // default form of openssl would not compare equal.
    return signtest::RunOk({"openssl", "x509", "-inform", "DER", "-in",
                            (m_pki / "signer.der").string(), "-noout", which, "-nameopt",
                            "RFC2253"});
  };
  const char* name = x.GetCountersignedName(counterId.c_str());
  ASSERT_NE(name, nullptr);
  const std::string subjectName = name;
  // The label and the final line break come from openssl and are added to the reader's text for
  // the comparison.
  EXPECT_EQ(OpensslName("-subject"), "subject=" + subjectName + "\n");
  const char* issuer = x.GetCountersignedIssuerName(counterId.c_str());
  ASSERT_NE(issuer, nullptr);
  EXPECT_EQ(OpensslName("-issuer"), "issuer=" + std::string(issuer) + "\n");

  const char* date = x.GetCountersignedDate(counterId.c_str());
  ASSERT_NE(date, nullptr);
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << date;
  // The inner cut starts at the countersignature's Id, so the signing time of the countersigned
  // signature is passed over. A time 2024-05-06T07:08:09Z is cut before the Z and, with T replaced
  // by a blank, must read 2024-05-06 07:08:09: it stays in UTC.
  const std::string written =
      Between(Between(countersigned, "Id=\"" + counterId + "\"", "</xades:SigningTime>"),
              "<xades:SigningTime>", "Z");
  EXPECT_EQ(std::string(date), ReplaceFirst(written, "T", " "));

  const char* value = x.GetCountersignedSign(topId.c_str());
  ASSERT_NE(value, nullptr);
  // Finding the text at position 0 means it begins so. The namespace declaration has to be in the
  // start tag because the element is given out without the ancestors that may declare the prefix.
  EXPECT_EQ(std::string(value).rfind("<ds:SignatureValue xmlns:ds=", 0), 0u) << value;

  // The countersignature as a document of its own: a XAdES signature for GetXadesType.
  const char* file = x.GetCountersignedFile(counterId.c_str(), 0);
  ASSERT_NE(file, nullptr);
  // Copied because the text is used again after the call to the other object.
  const std::string fileText = file;
  KZ4XAdES form;
  EXPECT_EQ(form.GetXadesType(1, fileText.c_str(), 0), 1);
  // The commitment type given (3, proof of delivery) is in its signed properties.
  EXPECT_NE(fileText.find("#ProofOfDelivery<"), std::string::npos) << fileText;
}

TEST_F(Countersigning, MembersWithoutDocumentOrSignatureFail) {
  KZ4XAdES empty;
  // Without a document the answer is -1, as for an unknown Id; the error code and the text tell
  // the two apart.
  EXPECT_EQ(empty.GetCountersignedChildren("x", 0), -1);
  EXPECT_EQ(empty.GetLastError(), KZ4ER_BAD_DATA);
  EXPECT_EQ(ErrorText(empty), "File with sign isn't added");
  EXPECT_EQ(empty.GetCountersignedCert("x"), nullptr);
  EXPECT_EQ(empty.GetCountersignedFile("x", 0), nullptr);
  EXPECT_EQ(empty.SignCountersigned("x", 0, m_thumbprint.c_str(), 0), -1);
  EXPECT_EQ(ErrorText(empty), "File with sign isn't added");
  EXPECT_EQ(empty.VerifyCountersigned("x"), -1);
  // Verification has its own message for a missing document, different from the one the other
  // members give.
  EXPECT_EQ(ErrorText(empty), "Brak dokumentu z podpisem");

  const std::string signedText = SignDocument(KZ4XADES_HASH_SHA1);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, signedText.c_str()));
  // Taken before the failing calls, to compare with the document after the refused signing at the
  // end of the test.
  const std::string before = Signed(x);
  EXPECT_EQ(x.GetCountersignedChildren("no-such-id", 0), -1);
  EXPECT_EQ(ErrorText(x), "Countersigned isnt't found");
  // The same call with a known Id gives 0 and sets the last error back to KZ4ER_OK after the
  // failure just before.
  EXPECT_EQ(x.GetCountersignedChildren(FirstSignatureId(signedText).c_str(), 0), 0);
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);

  // A failing reader leaves the previous result block in place.
  const char* kept = x.GetCountersignedCert(FirstSignatureId(signedText).c_str());
  ASSERT_NE(kept, nullptr);
  // The expected text is copied here, because after the failing call the pointer itself is what is
  // being tested.
  const std::string keptText = kept;
  EXPECT_EQ(x.GetCountersignedCert("no-such-id"), nullptr);
  EXPECT_EQ(ErrorText(x), "Certificate isnt't found");
  EXPECT_EQ(std::string(kept), keptText);
  // Each reader has its own message, so a caller can tell which item was missing although each
  // answers with a null pointer.
  EXPECT_EQ(x.GetCountersignedName("no-such-id"), nullptr);
  EXPECT_EQ(ErrorText(x), "Subject isnt't found");
  EXPECT_EQ(x.GetCountersignedIssuerName("no-such-id"), nullptr);
  EXPECT_EQ(ErrorText(x), "Issuer isnt't found");
  EXPECT_EQ(x.GetCountersignedDate("no-such-id"), nullptr);
  EXPECT_EQ(ErrorText(x), "Date isnt't found");
  EXPECT_EQ(x.GetCountersignedSign("no-such-id"), nullptr);
  EXPECT_EQ(ErrorText(x), "Signature isnt't found");
  EXPECT_EQ(x.GetCountersignedFile("no-such-id", 0), nullptr);
  EXPECT_EQ(ErrorText(x), "File isnt't found");

  // An unknown Id: nothing signed, the document as it was, the PFX consumed.
  const std::string pfx = kz4test::ReadFileBytes(m_pki / "signer.pfx");
  ASSERT_EQ(x.SetCertStorePFX(3, reinterpret_cast<const unsigned char*>(pfx.data()),
                              static_cast<uint32_t>(pfx.size()), "test1234", ""),
            0)
      << ErrorText(x);
  // The empty thumbprint leaves the choice of certificate to the PFX set above.
  EXPECT_EQ(x.SignCountersigned("no-such-id", 0, "", 0), -1);
  EXPECT_EQ(x.GetLastError(), KZ4ER_INTERNAL_ERROR);
  // Compares the whole document, so even a change made before the signature was looked up would be
  // noticed.
  EXPECT_EQ(Signed(x), before);
  // The PFX is dropped on failure as well as on success: the private key does not stay in the
  // object, and a new attempt has to set it again.
  EXPECT_TRUE(KZ4XAdESTestAccess::PfxData(x).empty());
}

TEST_F(Countersigning, PfxSetBeforeSignsOnce) {
  const std::string signedText = SignDocument(KZ4XADES_HASH_SHA1);
  const std::string topId = FirstSignatureId(signedText);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, signedText.c_str()));
  // The bytes are held in a string, which can contain zero bytes; the length is therefore passed
  // separately.
  const std::string pfx = kz4test::ReadFileBytes(m_pki / "signer.pfx");
  ASSERT_EQ(x.SetCertStorePFX(3, reinterpret_cast<const unsigned char*>(pfx.data()),
                              static_cast<uint32_t>(pfx.size()), "test1234", ""),
            0)
      << ErrorText(x);
  ASSERT_EQ(x.SignCountersigned(topId.c_str(), 0, "", 0), 0) << ErrorText(x);
  // Emptied by the signing: a further countersignature needs SetCertStorePFX again, or a
  // thumbprint.
  EXPECT_TRUE(KZ4XAdESTestAccess::PfxData(x).empty());
  const char* counterId = x.GetCountersignedIdChild(topId.c_str(), 0, 0);
  ASSERT_NE(counterId, nullptr);
  EXPECT_EQ(x.VerifyCountersigned(counterId), 1) << ErrorText(x);
}

TEST_F(Countersigning, TimeStampedValueWithoutIdIsRefused) {
  // A signature time stamp covers the SignatureValue element as it stands: giving it an Id would
  // break the stamp, so such a signature is not countersigned.
  std::string stamped = SignDocument(KZ4XADES_HASH_SHA1);
  // Rebuilds the complete start tag, attributes included, so that it can be replaced by one
  // without an Id. No reference covers the SignatureValue of a signature that has not been
  // countersigned.
  const std::string valueTag =
      "<ds:SignatureValue " + Between(stamped, "<ds:SignatureValue ", ">") + ">";
  stamped = ReplaceFirst(stamped, valueTag, "<ds:SignatureValue>");
  // The UnsignedProperties goes directly after the SignedProperties, where XAdES puts it. AAAA is
  // valid base64 but no time stamp, so the refusal rests on the element being there and not on its
  // content.
  stamped = ReplaceFirst(stamped, "</xades:SignedProperties>",
                         "</xades:SignedProperties><xades:UnsignedProperties>"
                         "<xades:UnsignedSignatureProperties><xades:SignatureTimeStamp>"
                         "<xades:EncapsulatedTimeStamp>AAAA</xades:EncapsulatedTimeStamp>"
                         "</xades:SignatureTimeStamp></xades:UnsignedSignatureProperties>"
                         "</xades:UnsignedProperties>");
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, stamped.c_str()));
  // Shows below that the refusal comes before any change: a SignatureValue that had already been
  // given its Id would make the texts differ.
  const std::string before = Signed(x);
  EXPECT_EQ(x.SignCountersigned(FirstSignatureId(stamped).c_str(), 0, m_thumbprint.c_str(), 0),
            -46);
  EXPECT_EQ(x.GetLastError(), KZ4ER_INTERNAL_ERROR);
  EXPECT_EQ(Signed(x), before);

  // Without the stamp the same signature gets its Id and the countersignature.
  KZ4XAdES plain;
  // Between the two end tags there is only the block inserted above, so removing it takes the
  // stamp away again. The SignatureValue still has no Id, which makes the stamp the only
  // difference between the two attempts.
  const std::string unstamped = ReplaceFirst(
      stamped, Between(stamped, "</xades:SignedProperties>", "</xades:QualifyingProperties>"), "");
  ASSERT_TRUE(plain.SetSignatureFile(1, unstamped.c_str()));
  ASSERT_EQ(plain.SignCountersigned(FirstSignatureId(stamped).c_str(), 0, m_thumbprint.c_str(), 0),
            0)
      << ErrorText(plain);
  const std::string out = Signed(plain);
  // The reference needs an Id to point at, so the engine makes one up with its own prefix and
  // writes it into the start tag.
  EXPECT_NE(out.find("<ds:SignatureValue Id=\"ZOLM-SignatureValue-Id-"), std::string::npos) << out;
  const char* counterId = plain.GetCountersignedIdChild(FirstSignatureId(stamped).c_str(), 0, 0);
  ASSERT_NE(counterId, nullptr);
  // The new Id must be in place before the reference digest is computed, since the attribute is
  // part of the digested element; otherwise this would fail.
  EXPECT_EQ(plain.VerifyCountersigned(counterId), 1);
}

}  // namespace
