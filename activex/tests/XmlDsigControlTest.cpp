// The XML-DSig control's sign and verify round trip through the dispatch layer, with the test
// signer: an enveloped signature that xmlsec1 verifies, read back by a second control, the
// signer's certificate judged at dates, and an edited copy that does not verify.
#include <gtest/gtest.h>

#include "CertContext.h"
#include "ControlTestSupport.h"
#include "FolderStore.h"
#include "SignedDocumentChecks.h"
#include "SignerFixture.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using namespace activextest;
namespace dsp = kz4::dispatch;

// The tests look for pieces of this text in the signed output: "Spółka Zoo" shows that two-byte
// UTF-8 letters come through the control intact, and "1500" is the amount the edit test replaces.
// Change the text and those searches together.
constexpr char kDocument[] = "<umowa><strona>Spółka Zoo</strona><kwota>1500</kwota></umowa>";

class XmlDsigControl : public SignerFixture {
 protected:
  // An enveloped signature over the document, made through the control.
  std::string SignedThroughTheControl() {
    // The signing control lives only for this call, so a test gets nothing from it but the
    // returned text, and a reader made later starts without its state.
    const ControlPtr control = MakeControl(kXmlDsigClass);
    // These checks are EXPECT because a fatal gtest assertion returns without a value, which does
    // not compile in a function returning std::string. After a failed step the later calls still
    // run.
    EXPECT_EQ(Call(*control, "SetSignatureFile", {Short(1), Text(kDocument)}).result, dsp::S_OK);
    EXPECT_EQ(Call(*control, "SetCertificateSHA1", {Text(m_store->Sha1("signer.der"))}).result, dsp::S_OK);
    EXPECT_EQ(Call(*control, "Sign", {Short(1)}).result, dsp::S_OK) << ErrorCode(*control);
    const Called signedText = Call(*control, "GetSigned", {OutText()});
    EXPECT_EQ(signedText.result, dsp::S_OK);
    return signedText.TextAt(0);
  }
};

TEST_F(XmlDsigControl, SignedDocumentVerifiesThroughASecondControlAndXmlsec) {
  const std::string document = SignedThroughTheControl();
  ASSERT_NE(document.find("Spółka Zoo"), std::string::npos);
  const std::string id = SignatureId(document);
  // xmlsec1 gets the root as its trust anchor and the intermediate only as material for building
  // the chain, so the intermediate cannot vouch for the signer by itself.
  const kz4test::ProcessResult xmlsec =
      kz4test::RunProcess({"xmlsec1", "--verify", "--trusted-pem", (m_pki / "root.crt").string(), "--untrusted-pem",
                           (m_pki / "intermediate.crt").string(), m_dir.WriteFile("signed.xml", document).string()});
  // The signature's id takes no part in the check; it is only printed after xmlsec1's error text
  // on failure.
  EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err << id;

  const ControlPtr reader = MakeControl(kXmlDsigClass);
  // This reader is loaded through SetXMLToVerifyU, while the other tests use SetXMLToVerify, so
  // both loading members are exercised.
  ASSERT_EQ(Call(*reader, "SetXMLToVerifyU", {Short(1), Text(document)}).result, dsp::S_OK);
  const Called count = Call(*reader, "GetNumberOfSignatures", {OutLong()});
  EXPECT_EQ(count.result, dsp::S_OK);
  EXPECT_EQ(count.LongAt(0), 1);
  const Called verified = Call(*reader, "VerifySignature", {Short(0), OutLong()});
  EXPECT_EQ(verified.result, dsp::S_OK);
  EXPECT_EQ(verified.LongAt(1), 1);
  const Called certificate = Call(*reader, "GetCertificate", {Short(0), OutText()});
  EXPECT_EQ(certificate.result, dsp::S_OK);
  // DER certificates of this size start with the bytes 30 82, a SEQUENCE with a two-byte length.
  // Base64 turns them into "MI", and the third letter is "I" while the length is below 0x4000. The
  // prefix therefore also shows that no PEM header precedes the data.
  EXPECT_EQ(certificate.TextAt(1).substr(0, 3), "MII");
  EXPECT_EQ(ErrorDescription(*reader), "OK!");
}

TEST_F(XmlDsigControl, EditedCopyDoesNotVerify) {
  std::string document = SignedThroughTheControl();
  const size_t amount = document.find("1500");
  ASSERT_NE(amount, std::string::npos);
  // Four digits replace four digits and the XML stays well formed, so loading must still succeed
  // and only the signature check can notice the edit.
  document.replace(amount, 4, "9500");
  const ControlPtr reader = MakeControl(kXmlDsigClass);
  ASSERT_EQ(Call(*reader, "SetXMLToVerify", {Short(1), Text(document)}).result, dsp::S_OK);
  // The status goes in as 1, so reading 0 afterwards proves that the control wrote it.
  const Called verified = Call(*reader, "VerifySignature", {Short(0), OutLong(1)});
  EXPECT_EQ(verified.LongAt(1), 0);
  // The document carries one signature, at index 0, so index 3 is out of range; the status must be
  // cleared there too.
  const Called beyond = Call(*reader, "VerifySignature", {Short(3), OutLong(1)});
  EXPECT_EQ(beyond.result, dsp::S_FALSE);
  EXPECT_EQ(beyond.LongAt(1), 0);
}

TEST_F(XmlDsigControl, CertificateStatusFollowsTheCheck) {
  // The chain is known: root trusted, intermediate a CA, and both CRLs installed through the
  // control (each verified by its issuer).
  auto root = kz4::certstore::FolderStore::Open("ROOT");
  auto ca = kz4::certstore::FolderStore::Open("CA");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(ca, nullptr);
  ASSERT_EQ(root->AddCertificate(kz4::certstore::CertContext::FromDer(m_store->Der("root.der")), nullptr),
            kz4::certstore::StoreResult::Ok);
  ASSERT_EQ(ca->AddCertificate(kz4::certstore::CertContext::FromDer(m_store->Der("intermediate.der")), nullptr),
            kz4::certstore::StoreResult::Ok);
  const ControlPtr reader = MakeControl(kXmlDsigClass);
  for (const char* crl : {"crl-root.crl", "crl-intermediate.crl"}) {
    EXPECT_EQ(Call(*reader, "InstallCRL", {Short(1), Text(kz4test::ReadFileBytes(m_pki / crl))}).result, dsp::S_OK)
        << crl << " " << std::hex << ErrorCode(*reader);
  }
  ASSERT_EQ(Call(*reader, "SetXMLToVerify", {Short(1), Text(SignedThroughTheControl())}).result, dsp::S_OK);
  struct Case {
    const char* date;
    HRESULT result;
    int32_t status;
  };
  // Both rows use the same certificate, stores and CRLs, so the different answers come from the
  // date argument alone.
  const Case cases[] = {{"", dsp::S_OK, 1}, {"2001-01-01", dsp::S_FALSE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    // The status starts at 7, which neither row expects, so a flag left untouched fails in both.
    const Called checked = Call(*reader, "VerifyCertificate", {Short(0), Text(c.date), OutLong(7)});
    EXPECT_EQ(checked.result, c.result) << std::hex << ErrorCode(*reader);
    EXPECT_EQ(checked.LongAt(2), c.status);
  }
}

TEST_F(XmlDsigControl, DatabaseNamedToTheControlLeavesSigningWithTheCertificateItself) {
  const ControlPtr control = MakeControl(kXmlDsigClass);
  // The result is not checked: what matters here is only how the signing that follows behaves.
  Call(*control, "SetCertificateDatabase", {Text("DSN=korvandel-certs"), Text("u"), Text("p")});
  ASSERT_EQ(Call(*control, "SetSignatureFile", {Short(1), Text(kDocument)}).result, dsp::S_OK);
  ASSERT_EQ(Call(*control, "SetCertificateSHA1", {Text(m_store->Sha1("signer.der"))}).result, dsp::S_OK);
  ASSERT_EQ(Call(*control, "Sign", {Short(1)}).result, dsp::S_OK);
  const std::string document = Call(*control, "GetSigned", {OutText()}).TextAt(0);
  // The document's own text contains neither name, so a match can only come from the signature
  // that was added.
  EXPECT_NE(document.find("X509Certificate"), std::string::npos);
  EXPECT_EQ(document.find("KeyName"), std::string::npos);
}

TEST(XmlDsigControlEmpty, GetSignedBeforeSigningAnswersAnEmptyText) {
  const ControlPtr control = MakeControl(kXmlDsigClass);
  const Called signedText = Call(*control, "GetSigned", {OutText()});
  // The answer is S_FALSE, yet the out argument must still come back as a text, so a script can
  // use it without testing its type.
  EXPECT_EQ(signedText.result, dsp::S_FALSE);
  EXPECT_EQ(signedText.arguments[0].Kind(), kz4::dispatch::VariantKind::Text);
  EXPECT_EQ(signedText.TextAt(0), "");
}

}  // namespace
