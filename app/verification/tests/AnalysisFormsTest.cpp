// Loading and reading signature documents made by the engine, xadesjs and xmlsec1: form codes,
// counts, certificates, signing time, commitment, policy outcome, prefixes and texts.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "SignedFixtures.h"
#include "ShownLocalTime.h"
#include "TextConversions.h"

namespace {

using verifytest::SignedFixtures;
using Bytes = std::vector<uint8_t>;

// Gives what stands between the first `from` and the next `to` after it, or an empty string when
// either is missing. Searching from "SigningTime>" finds the value under whatever prefix the
// producer wrote, since its first match ends the opening tag.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  const size_t end = start == std::string::npos ? start : text.find(to, start + from.size());
  return end == std::string::npos ? std::string()
                                  : text.substr(start + from.size(), end - start - from.size());
}

// An enveloped signature's document with the signature element taken out.
std::string WithoutSignature(std::string document) {
  // The blank after the name keeps the search from stopping at SignatureValue or SignatureMethod;
  // only an element without a prefix and with an attribute matches.
  const size_t start = document.find("<Signature ");
  const size_t end = document.find("</Signature>");
  // 12 is the length of the closing tag, so that goes as well. A missing tag gives an empty
  // string, which fails the Dokument check in FormCodes.
  return start == std::string::npos || end == std::string::npos
             ? std::string()
             : document.erase(start, end + 12 - start);
}

// Unlike WithoutSignature, it hands back the document unchanged when KeyInfo is not found; the row
// that expects -1 would then get the whole signature's form and fail.
std::string WithoutKeyInfo(std::string document) {
  const size_t start = document.find("<KeyInfo>");
  const size_t end = document.find("</KeyInfo>");
  return start == std::string::npos || end == std::string::npos
             ? document
             : document.erase(start, end + 10 - start);
}

class AnalysisFormsTest : public SignedFixtures {
 protected:
  // The log is read back through these folders, so they have to live as long as the test body.
  frametest::FrameFolders m_folders;
};

// Every row is asked twice, after SetSign and through the constructor, and both ways must give the
// same code: 0 for what did not load as XML, 1 for XML without a signature, 2 for the plain
// xmlsec1 signature, 3 for the XAdES ones, -1 for a signature whose KeyInfo is gone.
TEST_F(AnalysisFormsTest, FormCodes) {
  const std::string xadesjs = XadesjsSigned();
  // xmlsec1's signed document, well-formed without its signature.
  const std::string emptied = WithoutSignature(XmlsecSigned());
  ASSERT_NE(emptied.find("<Dokument>"), std::string::npos) << emptied;
  ASSERT_EQ(emptied.find("Signature"), std::string::npos) << emptied;
  // xmllint reads the text from standard input and ends with 0 only when it is well-formed;
  // otherwise the rows below would ask for 1 from a broken document.
  EXPECT_EQ(kz4test::RunProcess({"xmllint", "--noout", "-"}, emptied).exitCode, 0);
  struct Row {
    const char* name;
    // Mode 1 takes the document's text in source, mode 0 the address of a file.
    int mode;
    std::string source;
    int form;
  };
  std::vector<Row> rows = {
      {"xmlsec1", 1, XmlsecSigned(), 2},
      {"engine BES", 1, EngineSigned({}), 3},
      {"engine EPES", 1, EngineSigned({}, 4, 1), 3},
      {"two signatures", 1, TwoEngineSignatures(), 3},
      {"XML without signature", 1, "<?xml version=\"1.0\"?>\n<Faktura><a/></Faktura>", 1},
      // A document whose signature element was taken out is an XML document without signature.
      {"signature document without its signature", 1, emptied, 1},
      {"XML file without signature", 0, "file:///" + m_dir.WriteFile("faktura.xml", emptied).string(), 1},
      {"signed file", 0, "file:///" + m_dir.WriteFile("podpisany.xml", XmlsecSigned()).string(), 2},
      // What cannot be read, or is no XML, is no XML document: callers embed only what answers 1.
      {"missing file", 0, "file:///" + (m_dir.path() / "brak.xml").string(), 0},
      {"file that is no XML", 0, "file:///" + m_dir.WriteFile("umowa.pdf", "%PDF-1.4\n\x01\x02").string(), 0},
      {"not XML", 1, "to nie jest XML <", 0},
      // A source mode the document object does not know.
      {"unknown mode", 7, "<a/>", 0},
      {"signature without a certificate", 1, WithoutKeyInfo(XmlsecSigned()), -1},
  };
  // Without an xadesjs document its row is left out and the others still run.
  if (!xadesjs.empty()) {
    rows.push_back({"xadesjs BES", 1, xadesjs, 3});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AnalizeSign analysis;
    // The result is not checked, because some rows cannot load and GetXadesType must still answer
    // for them.
    analysis.SetSign(row.mode, WideFromNarrow(row.source));
    EXPECT_EQ(analysis.GetXadesType(), row.form);
    // An object that never loaded asks with a new engine object of its own.
    AnalizeSign fresh(row.mode, WideFromNarrow(row.source));
    EXPECT_EQ(fresh.GetXadesType(), row.form);
  }
}

TEST_F(AnalysisFormsTest, ReadersOfAnEngineSignature) {
  // Switched on before the first AnalizeSign exists, since the end of the test looks for the
  // constructor's own log entry.
  kz4test::SwitchFrameLogOn();
  const std::string document = EngineSigned({}, 4, 1);
  AnalizeSign analysis;
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);
  EXPECT_EQ(analysis.GetNumberOfSign(), 1);

  const Bytes signerDer = signtest::ReadBytes(m_pki / "signer.der");
  Bytes der;
  EXPECT_EQ(analysis.GetCertificate(u"", der, 0), 0);
  EXPECT_EQ(der, signerDer);
  // Index 1 is past the only signature: the call fails and empties der, which still held the
  // signer's certificate from the call before.
  EXPECT_EQ(analysis.GetCertificate(u"", der, 1), -1);
  EXPECT_TRUE(der.empty());
  EXPECT_EQ(analysis.ReadCertificate(), signerDer);

  // The signing time written in UTC, shown on the computer's clock with its offset.
  const std::string written = Between(document, "SigningTime>", "<");
  // A UTC time to the second has 20 characters, as in 2024-05-06T07:08:09Z; with a fraction it
  // would not match the strptime format below.
  ASSERT_EQ(written.size(), 20u) << written;
  ASSERT_EQ(written.back(), 'Z');
  std::tm utc{};
  ASSERT_NE(strptime(written.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc), nullptr) << written;
  EXPECT_EQ(NarrowFromWide(analysis.GetSignTime()), kz4test::ShownLocalTime(utc));

  std::u16string identifier;
  EXPECT_EQ(analysis.GetCommitmentType(identifier), 1);
  EXPECT_EQ(NarrowFromWide(identifier), "http://uri.etsi.org/01903/v1.2.2#ProofOfOrigin");

  std::string xadesPrefix;
  std::string dsPrefix;
  EXPECT_GE(analysis.GetPrefix(xadesPrefix, dsPrefix), 0);
  EXPECT_EQ(dsPrefix, "ds");
  EXPECT_EQ(xadesPrefix, "xades");

  EXPECT_EQ(analysis.VerifySignature(0), 0);
  KZ4XAdES independent;
  // A second engine object checks the same document directly. Its policy outcome is read only
  // after its own VerifySignature, just as with analysis.
  ASSERT_TRUE(independent.SetSignatureFile(1, document.c_str()));
  independent.VerifySignature(0, nullptr);
  EXPECT_EQ(analysis.GetEpesVerify(), independent.GetEpesVerify());

  // The document as the engine holds it, and its signature element.
  EXPECT_EQ(NarrowFromWide(analysis.GetSign()), engtest::Signed(independent));
  const std::string signature = analysis.GetXmlSign();
  EXPECT_TRUE(signature.starts_with("<ds:Signature")) << signature.substr(0, 40);
  const std::string held = engtest::Signed(independent);
  // Asked without a buffer, GetSignXml answers the length; the second call fills a buffer that is
  // one byte longer, and resize drops the spare byte.
  const int32_t length = independent.GetSignXml(held.c_str(), nullptr, 0);
  ASSERT_GT(length, 0);
  std::string direct(static_cast<size_t>(length) + 1, '\0');
  independent.GetSignXml(held.c_str(), direct.data(), length);
  direct.resize(static_cast<size_t>(length));
  EXPECT_EQ(signature, direct);

  const std::string log = kz4test::FrameLogText(m_folders);
  EXPECT_NE(log.find("start AnalizeSign::AnalizeSign() 1.103\r\n"), std::string::npos);
  EXPECT_NE(log.find("start AnalizeSign::SetSign 1.144 1\r\n"), std::string::npos);
  EXPECT_NE(log.find("end AnalizeSign::GetNumberOfSign 1.265 1\r\n"), std::string::npos);
}

TEST_F(AnalysisFormsTest, ReadersOfOtherProducersAndTwoSignatures) {
  const std::string two = TwoEngineSignatures();
  AnalizeSign analysis;
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(two)), 0);
  EXPECT_EQ(analysis.GetNumberOfSign(), 2);
  Bytes der;
  for (int n : {0, 1}) {
    EXPECT_EQ(analysis.GetCertificate(u"", der, n), 0);
    EXPECT_EQ(der, signtest::ReadBytes(m_pki / "signer.der"));
    EXPECT_EQ(analysis.VerifySignature(n), 0);
  }
  // Filled beforehand, so that the empty string below shows that the call cleared it.
  std::u16string identifier = u"x";
  EXPECT_EQ(analysis.GetCommitmentType(identifier), 0);
  EXPECT_TRUE(identifier.empty());

  AnalizeSign plain;
  ASSERT_EQ(plain.SetSign(1, WideFromNarrow(XmlsecSigned())), 0);
  EXPECT_EQ(plain.GetNumberOfSign(), 1);
  EXPECT_EQ(plain.ReadCertificate(), signtest::ReadBytes(m_pki / "signer.der"));
  EXPECT_TRUE(plain.GetSignTime().empty());
  EXPECT_EQ(plain.VerifySignature(0), 0);

  const std::string xadesjs = XadesjsSigned();
  if (!xadesjs.empty()) {
    AnalizeSign other;
    ASSERT_EQ(other.SetSign(1, WideFromNarrow(xadesjs)), 0);
    EXPECT_EQ(other.GetNumberOfSign(), 1);
    EXPECT_EQ(other.ReadCertificate(), signtest::ReadBytes(m_pki / "signer.der"));
    // xadesjs writes milliseconds in UTC: shown on the computer's clock, the fraction of the
    // second after it, its trailing zeros left out.
    const std::string written = Between(xadesjs, "SigningTime>", "<");
    const std::string shown = NarrowFromWide(other.GetSignTime());
    // Keeps index 19 and the substring from 20 within the text when the fraction is taken apart
    // below.
    ASSERT_GE(written.size(), 20u) << xadesjs;
    EXPECT_TRUE(std::regex_match(shown, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d*[1-9])? UTC.*)")))
        << written << " shown as " << shown;
    std::tm utc{};
    // Only the 19 characters up to the seconds are parsed, because the format has no place for a
    // fraction.
    ASSERT_NE(strptime(written.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &utc), nullptr) << written;
    const std::string clock = kz4test::ShownLocalTime(utc);
    EXPECT_EQ(shown.substr(0, 19), clock.substr(0, 19));
    // clock has no fraction, so its zone starts at 19; in shown the zone starts wherever " UTC" is
    // found.
    EXPECT_EQ(shown.substr(shown.find(" UTC")), clock.substr(19));
    std::string kept;
    if (written[19] == '.') {
      // For 2024-05-06T07:08:09.120Z the digits are 120 and kept becomes ".12". For .000Z
      // find_last_not_of finds nothing, npos + 1 wraps to 0, and no fraction is expected.
      const std::string digits = written.substr(20, written.find_first_not_of("0123456789", 20) - 20);
      kept = digits.substr(0, digits.find_last_not_of('0') + 1);
      kept = kept.empty() ? kept : "." + kept;
    }
    EXPECT_EQ(shown.substr(19, shown.find(" UTC") - 19), kept) << written;
    EXPECT_EQ(other.VerifySignature(0), 0);
  }
}

TEST_F(AnalysisFormsTest, MissingFileAndReloading) {
  AnalizeSign analysis;
  // Nothing loaded: the empty object asks a new engine object of its own.
  EXPECT_EQ(analysis.GetXadesType(), 0);
  EXPECT_EQ(analysis.SetSign(0, WideFromNarrow("file:///" + (m_dir.path() / "brak.xml").string())),
            -1);
  // A failed load leaves no document behind, and the readers answer -1 as they do after Clear.
  EXPECT_EQ(analysis.GetNumberOfSign(), -1);
  Bytes der;
  EXPECT_EQ(analysis.GetCertificate(u"", der, 0), -1);

  // Load, clear, load another: nothing of the first document is left.
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(TwoEngineSignatures())), 0);
  EXPECT_FALSE(analysis.ReadCertificate().empty());
  analysis.Clear();
  EXPECT_EQ(analysis.GetNumberOfSign(), -1);
  EXPECT_TRUE(analysis.ReadCertificate().empty());
  // The same object takes a further document after Clear; one signature and form 2 can only come
  // from the xmlsec1 document, as the first had two signatures.
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(XmlsecSigned())), 0);
  EXPECT_EQ(analysis.GetNumberOfSign(), 1);
  EXPECT_EQ(analysis.GetXadesType(), 2);
}

}  // namespace
