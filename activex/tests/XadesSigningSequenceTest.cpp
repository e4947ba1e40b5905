// A script's signing sequence through the XAdES control, against the test signer and the
// loopback time-stamp authority; the signed document is checked by the engine and by xmlsec1.
// Also the control's own rules around the library calls: descriptions cut at 399 bytes, the
// status words of the verification members and the refused parsed-document stamping mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ControlTestSupport.h"
#include "SignedDocumentChecks.h"
#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "SignerFixture.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "TrustedTestPki.h"
#include "Utf.h"

namespace {

using namespace activextest;
namespace dsp = kz4::dispatch;

constexpr char kDocument[] = "<faktura nr=\"7/2026\"><kwota>99.50</kwota><nabywca>Łódź</nabywca></faktura>";

class XadesSigningSequence : public SignerFixture {
 protected:
  void SetUp() override {
    SignerFixture::SetUp();
    m_control = MakeControl(kXadesClass);
  }

  // Sets the document and the signer and signs (enveloping): the control's result.
  HRESULT SignDocument() {
    EXPECT_EQ(Call(*m_control, "SetXMLToSign", {Short(1), Null(), Text(kDocument)}).result, dsp::S_OK)
        << ErrorDescription(*m_control);
    EXPECT_EQ(Call(*m_control, "SetCertificateSHA1", {Text(m_store->Sha1("signer.der"))}).result, dsp::S_OK);
    return Call(*m_control, "Sign", {Short(0)}).result;
  }

  ControlPtr m_control;
};

TEST_F(XadesSigningSequence, SignedAndTimeStampedDocumentVerifiesWithTheEngineAndXmlsec) {
  const auto tsa = kz4test::ResponderPort("tsa");
  if (!tsa) {
    GTEST_SKIP() << "loopback time-stamp server not running";
  }
  // The stores trust the authority: SignXadesT keeps only such a stamp.
  kz4test::TrustTestPki(m_pki);
  ASSERT_EQ(SignDocument(), dsp::S_OK) << ErrorDescription(*m_control);
  EXPECT_EQ(ErrorCode(*m_control), 0x20000000u);
  const std::string server = "http://127.0.0.1:" + std::to_string(*tsa) + "/tsa/activex-sequence";
  const Called stamped = Call(*m_control, "SignXadesT", {Short(0x20), Null(), Text(server), Null(), Null()});
  ASSERT_EQ(stamped.result, dsp::S_OK) << ErrorDescription(*m_control);
  const Called signedText = Call(*m_control, "GetSigned", {OutText()});
  ASSERT_EQ(signedText.result, dsp::S_OK);
  const std::string document = signedText.TextAt(0);
  EXPECT_NE(document.find("SignatureTimeStamp"), std::string::npos);
  EXPECT_NE(document.find("Łódź"), std::string::npos);

  KZ4XAdES engine;
  ASSERT_TRUE(engine.SetSignatureFile(1, document.c_str()));
  bool valid = false;
  EXPECT_TRUE(engine.VerifySignature(0, &valid));
  EXPECT_TRUE(valid);
  EXPECT_EQ(engine.VerifyXadesT(-1), 0);

  const std::string id = SignatureId(document);
  ASSERT_FALSE(id.empty());
  const kz4test::ProcessResult xmlsec = XmlsecVerify(m_pki, m_dir.WriteFile("signed.xml", document), id);
  EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;

  // The same control reads it back as a script would.
  const ControlPtr reader = MakeControl(kXadesClass);
  EXPECT_EQ(Call(*reader, "SetXMLToVerify", {Short(1), Text(document)}).result, dsp::S_OK);
  const Called count = Call(*reader, "GetNumberOfSignatures", {OutLong()});
  EXPECT_EQ(count.result, dsp::S_OK);
  EXPECT_EQ(count.LongAt(0), 1);
  const Called verified = Call(*reader, "VerifySignature", {Short(0), OutLong()});
  EXPECT_EQ(verified.result, dsp::S_OK);
  EXPECT_EQ(verified.LongAt(1), 1);
  const Called date = Call(*reader, "GetTSDate", {Short(-1), OutText()});
  EXPECT_EQ(date.result, dsp::S_OK);
  EXPECT_FALSE(date.TextAt(1).empty());
  const Called authority = Call(*reader, "GetTSCertificate", {Short(-1), OutText()});
  EXPECT_EQ(authority.result, dsp::S_OK);
  EXPECT_NE(authority.TextAt(1).find("MII"), std::string::npos);
  const Called certificate = Call(*reader, "GetCertificate", {Short(0), OutText()});
  EXPECT_EQ(certificate.result, dsp::S_OK);
  EXPECT_EQ(certificate.TextAt(1).substr(0, 3), "MII");
}

TEST_F(XadesSigningSequence, Base64FormIsTheDocumentByteForByte) {
  ASSERT_EQ(SignDocument(), dsp::S_OK) << ErrorDescription(*m_control);
  const std::string document = Call(*m_control, "GetSigned", {OutText()}).TextAt(0);
  const Called base64 = Call(*m_control, "GetBase64Signed", {OutText()});
  EXPECT_EQ(base64.result, dsp::S_OK);
  const kz4test::ProcessResult decoded = kz4test::RunProcess({"base64", "--decode", "--ignore-garbage"}, base64.TextAt(0));
  EXPECT_EQ(decoded.exitCode, 0);
  EXPECT_EQ(decoded.out, document);
}

TEST_F(XadesSigningSequence, TamperedDocumentFailsWithStatusZero) {
  ASSERT_EQ(SignDocument(), dsp::S_OK);
  std::string document = Call(*m_control, "GetSigned", {OutText()}).TextAt(0);
  const size_t amount = document.find("99.50");
  ASSERT_NE(amount, std::string::npos);
  document.replace(amount, 5, "19.50");
  const ControlPtr reader = MakeControl(kXadesClass);
  ASSERT_EQ(Call(*reader, "SetXMLToVerify", {Short(1), Text(document)}).result, dsp::S_OK);
  // The incoming status 1 must not survive a signature that does not verify.
  const Called verified = Call(*reader, "VerifySignature", {Short(0), OutLong(1)});
  EXPECT_EQ(verified.LongAt(1), 0);
  const Called beyond = Call(*reader, "VerifySignature", {Short(5), OutLong(1)});
  EXPECT_EQ(beyond.result, dsp::S_FALSE);
  EXPECT_EQ(beyond.LongAt(1), 0);
}

TEST_F(XadesSigningSequence, GettersOnAnEmptyControlAnswerEmptyTexts) {
  struct Case {
    const char* member;
    std::vector<DispatchVariant> arguments;
    size_t out;
  };
  const Case cases[] = {
      {"GetSigned", {OutText()}, 0},
      {"GetBase64Signed", {OutText()}, 0},
      {"GetTSDate", {Short(-1), OutText()}, 1},
      {"GetTSCertificate", {Short(-1), OutText()}, 1},
      {"GetCertificate", {Short(0), OutText()}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const Called called = Call(*m_control, c.member, c.arguments);
    EXPECT_EQ(called.result, dsp::S_FALSE);
    EXPECT_EQ(called.arguments[c.out].Kind(), kz4::dispatch::VariantKind::Text);
    EXPECT_EQ(called.TextAt(c.out), "");
  }
}

TEST_F(XadesSigningSequence, StampingModeForParsedDocumentsIsRefused) {
  ASSERT_EQ(SignDocument(), dsp::S_OK);
  const std::string before = Call(*m_control, "GetSigned", {OutText()}).TextAt(0);
  // A text handed over as a parsed document object would be read as one.
  const Called refused =
      Call(*m_control, "SignXadesT", {Short(0x80), Text(before), Text("http://127.0.0.1:9/tsa"), Null(), Null()});
  EXPECT_EQ(refused.result, dsp::S_FALSE);
  EXPECT_EQ(ErrorCode(*m_control), 0xA0000002u);
  EXPECT_EQ(Call(*m_control, "GetSigned", {OutText()}).TextAt(0), before);
}

TEST(XadesControlErrors, LongLibraryDescriptionIsCutAt399BytesOnACharacterBoundary) {
  std::string folder;
  for (int i = 0; i < 300; ++i) {
    folder += "ą";
  }
  // The engine's own description of the failure, whole; the address's ASCII part is chosen so
  // that byte 399 falls inside a two-byte letter.
  std::string address;
  std::string whole;
  uint32_t code = 0;
  for (const char* start : {"file:///nonexistent-", "file:///nonexistent-x"}) {
    address = std::string(start) + folder + "/x.xml";
    KZ4XAdES engine;
    EXPECT_FALSE(engine.SetXMLToSign(0, "x.xml", address.c_str()));
    uint32_t size = 0;
    engine.GetLastErrorDescription(&size, nullptr);
    whole.assign(size, '\0');
    engine.GetLastErrorDescription(&size, whole.data());
    whole.resize(std::strlen(whole.c_str()));
    code = engine.GetLastError();
    if ((399 - whole.find("ą")) % 2 == 1) {
      break;
    }
  }
  ASSERT_GT(whole.size(), 500u);
  const ControlPtr control = MakeControl(kXadesClass);
  EXPECT_EQ(Call(*control, "SetXMLToSign", {Short(0), Text("x.xml"), Text(address)}).result, dsp::S_FALSE);
  ASSERT_EQ(ErrorCode(*control), code);

  const std::string cut = ErrorDescription(*control);
  // The letter cut through is left out whole.
  const size_t prefix = whole.find("ą");
  const size_t expected = prefix + 2 * ((399 - prefix) / 2);
  ASSERT_LT(expected, 399u);
  EXPECT_EQ(cut, whole.substr(0, expected));
  std::u16string wide;
  EXPECT_TRUE(kz4::text::Utf8ToUtf16(cut, wide));
}

TEST(XadesControlErrors, VerifyCertificateWritesItsFlagWhateverTheOutcome) {
  const ControlPtr control = MakeControl(kXadesClass);
  // No signature document: the check fails, and the incoming 1 comes back as 0.
  const Called checked = Call(*control, "VerifyCertificate", {Short(0), Text(""), OutLong(1)});
  EXPECT_EQ(checked.result, dsp::S_FALSE);
  EXPECT_EQ(checked.LongAt(2), 0);
  EXPECT_NE(ErrorCode(*control), 0x20000000u);
}

}  // namespace
