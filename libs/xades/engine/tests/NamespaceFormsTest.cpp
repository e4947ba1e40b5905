// Signatures in the namespace forms other producers write: other prefixes, the XAdES namespace as
// default namespace (unprefixed properties), no prefixes at all, and the XML-DSig namespace
// declared on a wrapper instead of on Signature. Each form is signed by the engine and then
// extended by it (time stamp, validation values, archive stamp); at every stage each reading
// member must answer as on the engine's usual ds/xades form, xmlsec1 must accept the signature,
// and every element the engine added must stand in the XAdES namespace. An element with a XAdES
// local name in another namespace is never read as the XAdES one.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>

#include "EngineTestText.h"
#include "common/Base64Text.h"
#include "KZ4XAdES.h"
#include "common/KZ4XAdESCodes.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSignatureChecksSupport.h"
#include "TempDir.h"
#include "TimeStampTestSupport.h"
#include "ValidationDataTestSupport.h"
#include "XmlText.h"

namespace {

namespace fs = std::filesystem;
using engtest::ErrorText;
using engtest::ReplaceFirst;
using engtest::Signed;
using xltest::Bytes;
using xltest::kDsigNs;
using xltest::kXadesNs;

constexpr char kForeignNs[] = "urn:example:not-xades";
constexpr char kXades122Ns[] = "http://uri.etsi.org/01903/v1.2.2#";
constexpr char kXades141Ns[] = "http://uri.etsi.org/01903/v1.4.1#";
constexpr char kProofOfOrigin[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfOrigin";

// What one signature document answers through the reading members.
struct Answers {
  int32_t form = -9;            // GetXadesType
  int32_t signatureStamp = -9;  // VerifyXadesT(-1); not asked before a stamp is there
  int32_t archiveStamp = -9;    // VerifyXadesT(0); not asked before an archive stamp is there
  int32_t validationRead = -9;  // ReadDataXadesXL
  int32_t certificates = -9;    // the three list counts
  int32_t crls = -9;
  int32_t ocspAnswers = -9;
  std::string signingTime;  // GetSignTime
  std::string commitment;   // GetCommitmentValue
  bool valid = false;       // VerifySignature(0)

  bool operator==(const Answers&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answers& a) {
  return out << "{form " << a.form << ", stamp " << a.signatureStamp << ", archive "
             << a.archiveStamp << ", xl " << a.validationRead << " " << a.certificates << "/"
             << a.crls << "/" << a.ocspAnswers << ", time '" << a.signingTime << "', commitment '"
             << a.commitment << "', valid " << a.valid << "}";
}

int32_t ListCount(KZ4XAdES& x,
                  int32_t (KZ4XAdES::*getter)(unsigned char*, int32_t, int32_t, int32_t*)) {
  int32_t count = -1;
  (x.*getter)(nullptr, 0, 0, &count);
  return count;
}

Answers Read(const std::string& text, bool stamped, bool archived) {
  Answers answers;
  KZ4XAdES inspector;
  answers.form = inspector.GetXadesType(1, text.c_str(), 0);
  KZ4XAdES x;
  EXPECT_TRUE(x.SetSignatureFile(1, text.c_str())) << ErrorText(x);
  if (stamped) {
    answers.signatureStamp = x.VerifyXadesT(-1);
  }
  if (archived) {
    answers.archiveStamp = x.VerifyXadesT(0);
  }
  answers.validationRead = x.ReadDataXadesXL();
  answers.certificates = ListCount(x, &KZ4XAdES::GetCertFromXadesXL);
  answers.crls = ListCount(x, &KZ4XAdES::GetCRLFromXadesXL);
  answers.ocspAnswers = ListCount(x, &KZ4XAdES::GetOCSPFromXadesXL);
  answers.signingTime =
      engtest::CopiedText([&](char* buffer, int32_t size) { return x.GetSignTime(buffer, size); });
  const char* commitment = x.GetCommitmentValue();
  answers.commitment = commitment != nullptr ? commitment : "";
  EXPECT_TRUE(x.VerifySignature(0, &answers.valid)) << ErrorText(x);
  return answers;
}

// The namespace-aware reading of the text: per XAdES local name, how many elements of that name
// stand in the XAdES namespace; an element with such a name in no namespace counts under "!".
// Empty when the text does not parse with namespaces (an undeclared prefix).
std::map<std::string, int> XadesElements(const std::string& text) {
  KZ4XMLObject parsed;
  std::map<std::string, int> counts;
  if (parsed.setXml(text.c_str(), true) < 0 || parsed.getDocument() == nullptr) {
    return counts;
  }
  counts["parsed"] = 1;
  xercesc::DOMNodeList* all =
      parsed.getDocument()->getElementsByTagName(kz4::xml::ToXml("*").c_str());
  for (XMLSize_t i = 0; i < all->getLength(); ++i) {
    const xercesc::DOMNode* element = all->item(i);
    const std::string uri = kz4::xml::FromXml(element->getNamespaceURI());
    const std::string local = kz4::xml::FromXml(element->getLocalName());
    if (uri == kXadesNs) {
      ++counts[local];
    } else if (uri.empty() && local != "faktura" && local != "kwota" && local != "Koperta") {
      ++counts["!" + local];
    }
  }
  return counts;
}

// The SigningTime text as written in that XAdES namespace, read with namespaces.
std::string SigningTimeText(const std::string& text, const char* xadesNs = kXadesNs) {
  KZ4XMLObject parsed;
  if (parsed.setXml(text.c_str(), true) < 0 || parsed.getDocument() == nullptr) {
    return {};
  }
  xercesc::DOMNodeList* found = parsed.getDocument()->getElementsByTagNameNS(
      kz4::xml::ToXml(xadesNs).c_str(), kz4::xml::ToXml("SigningTime").c_str());
  return found->getLength() == 0 ? std::string()
                                 : kz4::xml::FromXml(found->item(0)->getTextContent());
}

// The start tag of the first element whose qualified name is name, up to its ">".
std::string StartTag(const std::string& text, const std::string& name) {
  const size_t at = text.find("<" + name);
  EXPECT_NE(at, std::string::npos) << name;
  return at == std::string::npos ? std::string() : text.substr(at, text.find('>', at) - at + 1);
}

// The signature moved into a wrapper element that declares the XML-DSig namespace for the
// prefix ds; the declaration on Signature itself goes. Inclusive canonical forms see the same
// declaration in scope, so every digest and the signature value stay as they were.
std::string DsDeclaredOnWrapper(const std::string& text) {
  const std::string declaration = std::string(" xmlns:ds=\"") + kDsigNs + "\"";
  const std::string tag = StartTag(text, "ds:Signature");
  std::string moved = ReplaceFirst(text, tag, ReplaceFirst(tag, declaration, ""));
  if (moved.starts_with("<?xml")) {
    moved.erase(0, moved.find("?>") + 2);
  }
  return "<Koperta" + declaration + ">" + moved + "</Koperta>";
}

// The usual form's UnsignedProperties written with the XAdES namespace as default namespace,
// as another tool that added them would write it: unsigned, so the signature stays valid. Run
// again after the engine added to them, it writes the added elements unprefixed too.
std::string UnsignedUnprefixed(const std::string& text) {
  const bool again = text.find("<xades:UnsignedProperties>") == std::string::npos;
  const std::string open = again ? "<UnsignedProperties " : "<xades:UnsignedProperties>";
  const std::string close = again ? "</UnsignedProperties>" : "</xades:UnsignedProperties>";
  const size_t start = text.find(open);
  const size_t end = start == std::string::npos ? start : text.find(close, start);
  if (end == std::string::npos) {
    ADD_FAILURE() << "no unsigned properties to rewrite";
    return text;
  }
  std::string block = text.substr(start, end + close.size() - start);
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"<xades:", "<"}, {"</xades:", "</"}}) {
    for (size_t at = block.find(from); at != std::string::npos; at = block.find(from, at)) {
      block.replace(at, from.size(), to);
    }
  }
  if (!again) {
    block.insert(std::string("<UnsignedProperties").size(),
                 std::string(" xmlns=\"") + kXadesNs + "\"");
  }
  return text.substr(0, start) + block + text.substr(end + close.size());
}

// Every occurrence of what replaced.
std::string ReplaceAllText(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// The XAdES elements the engine wrote (prefix xades, declared with the properties or on an
// element it added) moved into the XAdES 1.2.2 namespace, as a 1.2.2 producer holds them.
std::string InXades122(const std::string& text) {
  return ReplaceAllText(text, std::string("xmlns:xades=\"") + kXadesNs + "\"",
                        std::string("xmlns:xades=\"") + kXades122Ns + "\"");
}

// The elements whose Id xmlsec1 takes as an Id in a signature with properties in namespace ns.
std::vector<std::string> IdsWithPropertiesIn(const std::string& ns) {
  return {ns + ":SignedProperties", std::string(kDsigNs) + ":Object"};
}

struct Form {
  const char* name;
  const char* dsPrefix;  // SignEx's prefixes
  const char* xadesPrefix;
  uint32_t options;
  std::function<std::string(const std::string&)> rewrite;  // applied to the fresh signature
  // Applied after the time stamp and the validation values were added (not after the archive
  // stamp, which covers the unsigned properties as written).
  std::function<std::string(const std::string&)> rewriteExtended = nullptr;
};

class NamespaceForms : public tstest::TimeStampTest {
 protected:
  void SetUp() override {
    tstest::TimeStampTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    // No OCSP address is asked for: the validation values are the chain's certificates and CRLs.
    m_signer = xltest::MakeSigner(m_pki, m_dir.path(), "Formy Nazw", xltest::IndexEntry::kNone, 1);
    m_store = std::make_unique<xltest::ChainStore>(m_pki, m_signer);
  }

  std::string SignIn(const Form& form) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetCertificateSHA1_2(xltest::Sha1Thumbprint(m_signer.der).c_str()));
    EXPECT_EQ(x.SetCommitmentType(1), 0);
    EXPECT_TRUE(x.SetXMLToSign(1, "", "<faktura nr=\"7\"><kwota>1000 PLN</kwota></faktura>"))
        << ErrorText(x);
    EXPECT_TRUE(x.SignEx(0, form.dsPrefix, form.xadesPrefix, form.options, 0, 2))
        << form.name << ": " << ErrorText(x);
    const std::string text = Signed(x);
    return form.rewrite ? form.rewrite(text) : text;
  }

  std::string Url(const std::string& tag) const { return tstest::Url(m_port, "/tsa/" + tag); }

  // Why a member of x failed: its error code and description, and the operation log it wrote
  // (a refused or failed exchange with the time-stamp server leaves its line there).
  static std::string WhyFailed(KZ4XAdES& x, const fs::path& log) {
    return "error " + std::to_string(x.GetLastError()) + " '" + ErrorText(x) + "', log:\n" +
           (fs::exists(log) ? kz4test::ReadFileBytes(log) : std::string());
  }

  std::string Stamped(const std::string& text) {
    KZ4XAdES x;
    const fs::path log = m_dir.path() / "stamp.log";
    fs::remove(log);  // this call's lines only
    x.LogAllOperation(log.c_str());
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str()));
    EXPECT_TRUE(x.XadesTSign(0, "", Url("forms").c_str(), nullptr, nullptr)) << WhyFailed(x, log);
    return Signed(x);
  }

  std::string WithValues(const std::string& text) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str()));
    EXPECT_TRUE(x.AddXadesXL(0, "", 0x30, "")) << ErrorText(x);
    return Signed(x);
  }

  std::string Archived(const std::string& text) {
    KZ4XAdES x;
    const fs::path log = m_dir.path() / "archive.log";
    fs::remove(log);  // this call's lines only
    x.LogAllOperation(log.c_str());
    EXPECT_TRUE(x.SignXadesA(1, text.c_str(), Url("forms-a").c_str(), nullptr, nullptr))
        << WhyFailed(x, log);
    return Signed(x);
  }

  // The four stages of one form: BES, T, X-L and A.
  std::vector<std::string> Stages(const Form& form) {
    const auto extended = [&form](const std::string& text) {
      return form.rewriteExtended ? form.rewriteExtended(text) : text;
    };
    std::vector<std::string> stages{SignIn(form)};
    stages.push_back(extended(Stamped(stages.back())));
    stages.push_back(extended(WithValues(stages.back())));
    stages.push_back(Archived(stages.back()));
    return stages;
  }

  bool XmlsecAccepts(const std::string& text) {
    const fs::path file = m_dir.WriteFile("form.xml", text);
    const kz4test::ProcessResult run = xltest::XmlsecVerify(m_pki, file, xltest::SignatureId(text));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0;
  }

  // The engine's signature with its qualifying properties in namespace ns (XAdES 1.2.2 with its
  // SignedProperties Type), signed again by xmlsec1 with the signer's key as they stand: the
  // digests, the value and the certificate are emptied for it to write. Empty when xmlsec1 fails
  // or does not accept what it made.
  std::string ResignedIn(std::string text, const std::string& ns) {
    text = ReplaceFirst(text, std::string("xmlns:xades=\"") + kXadesNs + "\"",
                        "xmlns:xades=\"" + ns + "\"");
    if (ns == kXades122Ns) {
      text = ReplaceFirst(text, "Type=\"http://uri.etsi.org/01903#SignedProperties\"",
                          "Type=\"http://uri.etsi.org/01903/v1.2.2#SignedProperties\"");
    }
    // The digests of SignedInfo only: the signing certificate's digest stays as signed.
    const size_t signedInfoEnd = text.find("</ds:SignedInfo>");
    for (const std::string name : {"ds:DigestValue", "ds:SignatureValue", "ds:X509Certificate"}) {
      for (size_t at = text.find("<" + name); at != std::string::npos;
           at = text.find("<" + name, at + 1)) {
        if (name == "ds:DigestValue" && at > signedInfoEnd) {
          break;
        }
        const size_t open = text.find('>', at) + 1;
        text.erase(open, text.find("</" + name + ">", open) - open);
      }
    }
    const fs::path input = m_dir.WriteFile("resigned.tmpl", text);
    const fs::path output = m_dir.path() / "resigned.xml";
    std::vector<std::string> sign = {"xmlsec1", "--sign", "--privkey-pem",
                                     (m_dir.path() / "Formy Nazw.key").string() + "," +
                                         m_signer.pem.string()};
    for (const std::string& id : IdsWithPropertiesIn(ns)) {
      sign.insert(sign.end(), {"--id-attr:Id", id});
    }
    sign.insert(sign.end(), {"--output", output.string(), input.string()});
    const kz4test::ProcessResult signing = kz4test::RunProcess(sign);
    EXPECT_EQ(signing.exitCode, 0) << signing.err;
    const kz4test::ProcessResult verified =
        checkfix::VerifyWithXmlsec(m_pki, output, IdsWithPropertiesIn(ns));
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    return signing.exitCode == 0 && verified.exitCode == 0 ? kz4test::ReadFileBytes(output)
                                                           : std::string();
  }

  xltest::Signer m_signer;
  std::unique_ptr<xltest::ChainStore> m_store;
};

const Form kUsual{"ds and xades prefixes", "ds", "xades", 1, nullptr};

TEST_F(NamespaceForms, EveryMemberReadsEachFormAsTheUsualOne) {
  const std::vector<std::string> usual = Stages(kUsual);
  ASSERT_EQ(usual.size(), 4u);
  std::vector<Answers> expected;
  std::vector<std::map<std::string, int>> expectedElements;
  for (size_t stage = 0; stage < usual.size(); ++stage) {
    expected.push_back(Read(usual[stage], stage >= 1, stage >= 3));
    expectedElements.push_back(XadesElements(usual[stage]));
  }
  // The usual form itself answers what each stage made.
  EXPECT_EQ(expected[0].form, 1);
  EXPECT_EQ(expected[1].form, 2);
  EXPECT_EQ(expected[2].form, 0x12);
  EXPECT_EQ(expected[3].form, 0x112);
  EXPECT_EQ(expected[1].signatureStamp, 0);
  EXPECT_EQ(expected[3].archiveStamp, 0);
  EXPECT_GT(expected[2].certificates, 0);
  EXPECT_GT(expected[2].crls, 0);
  EXPECT_EQ(expected[0].commitment, kProofOfOrigin);
  for (const Answers& answers : expected) {
    EXPECT_TRUE(answers.valid);
  }

  const std::vector<Form> forms = {
      {"other prefixes", "sig", "xa", 1, nullptr},
      {"XAdES as default namespace", "ds", "", 1, nullptr},
      {"no prefixes", "", "", 1 | 2, nullptr},
      {"XML-DSig declared on a wrapper", "ds", "xades", 1, DsDeclaredOnWrapper},
      {"XML-DSig on a wrapper, XAdES as default namespace", "ds", "", 1, DsDeclaredOnWrapper},
      {"unsigned properties unprefixed", "ds", "xades", 1, nullptr, UnsignedUnprefixed},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const std::vector<std::string> stages = Stages(form);
    for (size_t stage = 0; stage < stages.size(); ++stage) {
      SCOPED_TRACE("stage " + std::to_string(stage));
      const std::string& text = stages[stage];
      ASSERT_FALSE(text.empty());
      EXPECT_TRUE(XmlsecAccepts(text));
      Answers answers = Read(text, stage >= 1, stage >= 3);
      // Each signature has its own signing moment: the getter must hand out this one's.
      EXPECT_EQ(answers.signingTime, SigningTimeText(text));
      EXPECT_FALSE(answers.signingTime.empty());
      answers.signingTime = expected[stage].signingTime;
      EXPECT_EQ(answers, expected[stage]);
      EXPECT_EQ(XadesElements(text), expectedElements[stage]) << text;
    }
  }
}

// An element with a XAdES local name but another namespace, where the XAdES one would stand,
// is unsigned matter of no meaning to the engine: nothing below it is read. The element keeps
// the qualified name the XAdES one had; only the namespace its prefix (or the default namespace)
// is bound to differs.
TEST_F(NamespaceForms, ForeignNamespaceIsNotXades) {
  for (const Form& form : {kUsual, Form{"XAdES as default namespace", "ds", "", 1, nullptr}}) {
    SCOPED_TRACE(form.name);
    const std::vector<std::string> stages = Stages(form);
    const std::string& archived = stages.back();
    const std::string prefix = form.xadesPrefix;
    const std::string foreign =
        std::string(prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"") + kForeignNs + "\"";
    struct Row {
      const char* name;
      const char* element;  // the XAdES element put into the foreign namespace
      int32_t form;
      bool stampRead;   // VerifyXadesT(-1) finds and verifies the signature time stamp
      bool valuesRead;  // ReadDataXadesXL lists the certificates
    };
    const Row rows[] = {
        {"unsigned properties", "UnsignedProperties", 1, false, false},
        {"unsigned signature properties", "UnsignedSignatureProperties", 1, false, false},
        {"signature time stamp", "SignatureTimeStamp", 0x111, false, true},
        {"certificate values", "CertificateValues", 0x112, true, false},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const std::string tag = "<" + (prefix.empty() ? std::string() : prefix + ":") + row.element;
      const std::string text = ReplaceFirst(archived, tag, tag + foreign);
      ASSERT_FALSE(XadesElements(text).empty()) << "rewritten text does not parse";
      EXPECT_TRUE(XmlsecAccepts(text));
      const Answers answers = Read(text, true, false);
      EXPECT_TRUE(answers.valid);
      EXPECT_EQ(answers.form, row.form);
      EXPECT_EQ(answers.signatureStamp == 0, row.stampRead) << answers.signatureStamp;
      EXPECT_EQ(answers.certificates > 0, row.valuesRead) << answers.certificates;
      // Signed properties are read as before.
      EXPECT_EQ(answers.commitment, kProofOfOrigin);
      EXPECT_EQ(answers.signingTime, SigningTimeText(text));
    }
  }
}

// Qualifying properties of that name in another namespace, signed as they stand (re-signed by
// xmlsec1, which checks the signature): no XAdES properties, so a plain XML-DSig signature with
// no signing time or commitment to read.
TEST_F(NamespaceForms, ForeignQualifyingPropertiesAreNoXadesProperties) {
  const std::string foreign = ResignedIn(SignIn(kUsual), kForeignNs);
  ASSERT_FALSE(foreign.empty());
  // The engine's core verdict agrees with xmlsec1's: the signature itself holds.
  const checkfix::EngineVerdict core = checkfix::VerifyWithEngine(foreign);
  EXPECT_TRUE(core.valid) << core.text;

  KZ4XAdES inspector;
  EXPECT_EQ(inspector.GetXadesType(1, foreign.c_str(), 0), 0) << ErrorText(inspector);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, foreign.c_str())) << ErrorText(x);
  EXPECT_LE(x.GetSignTime(nullptr, 0), 0);
  EXPECT_EQ(x.GetCommitmentValue(), nullptr);
  EXPECT_EQ(x.ReadDataXadesXL(), -1);
  // The same file with the XAdES namespace is read as XAdES: the row above tests the namespace.
  KZ4XAdES usual;
  EXPECT_EQ(usual.GetXadesType(1, SignIn(kUsual).c_str(), 0), 1);
}

// A XAdES 1.2.2 producer's signature: the engine's signature with its qualifying properties in
// the 1.2.2 namespace and the 1.2.2 SignedProperties Type, re-signed by xmlsec1; the time stamp,
// the validation values and the archive stamp added by the engine and moved into 1.2.2 as such a
// producer holds them. Every stage reads as the usual form's does: form, signing time, signing
// certificate, commitment, validation values and both stamps.
TEST_F(NamespaceForms, Xades122SignatureReadAsXades) {
  const std::vector<std::string> usual = Stages(kUsual);
  ASSERT_EQ(usual.size(), 4u);
  const Form xades122{"XAdES 1.2.2", "ds", "xades", 1,
                      [this](const std::string& text) { return ResignedIn(text, kXades122Ns); },
                      InXades122};
  std::vector<std::string> stages = Stages(xades122);
  ASSERT_EQ(stages.size(), 4u);
  stages.back() = InXades122(stages.back());
  for (size_t stage = 0; stage < stages.size(); ++stage) {
    SCOPED_TRACE("stage " + std::to_string(stage));
    const std::string& text = stages[stage];
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(XadesElements(text), (std::map<std::string, int>{{"parsed", 1}})) << text;
    EXPECT_TRUE(checkfix::XmlsecAccepts(m_pki, m_dir, text, IdsWithPropertiesIn(kXades122Ns)));
    Answers answers = Read(text, stage >= 1, stage >= 3);
    Answers expected = Read(usual[stage], stage >= 1, stage >= 3);
    EXPECT_EQ(answers.signingTime, SigningTimeText(text, kXades122Ns));
    EXPECT_FALSE(answers.signingTime.empty());
    answers.signingTime = expected.signingTime;
    EXPECT_EQ(answers, expected);
  }
}

// The signing certificate claims of a 1.2.2 signature are held to the signer as strictly as
// 1.3.2 ones: a 1.2.2 claim with another digest, or a 1.2.2 claim naming another certificate
// beside a true 1.3.2 one, makes a signature refused that xmlsec1 (judging core validation
// only) accepts.
TEST_F(NamespaceForms, Xades122SigningCertificateNamesTheSigner) {
  const std::string signerDigest = xltest::Sha1Base64Of(m_signer.der);
  const std::string otherDigest = xltest::Sha1Base64Of(m_pki / "intermediate.der");
  const std::string usual = SignIn(kUsual);
  ASSERT_NE(usual.find(signerDigest), std::string::npos) << "the signing certificate's digest";
  // A second SigningCertificate, in the 1.2.2 namespace, after the engine's 1.3.2 one.
  const std::string claim = StartTag(usual, "xades:SigningCertificate");
  const size_t from = usual.find(claim);
  const std::string close = "</xades:SigningCertificate>";
  const std::string first = usual.substr(from, usual.find(close, from) + close.size() - from);
  std::string second = engtest::ReplaceFirst(first, signerDigest, otherDigest);
  second = engtest::ReplaceFirst(second, "<xades:SigningCertificate",
                                 std::string("<v122:SigningCertificate xmlns:v122=\"") +
                                     kXades122Ns + "\"");
  for (const char* name : {"SigningCertificate", "Cert", "CertDigest", "IssuerSerial"}) {
    for (const std::string tag : {"<", "</"}) {
      second = ReplaceAllText(second, tag + "xades:" + name, tag + "v122:" + name);
    }
  }
  const struct {
    const char* name;
    std::string text;
    bool valid;
  } rows[] = {
      {"1.2.2 as signed", ResignedIn(usual, kXades122Ns), true},
      {"1.2.2 claiming another certificate's digest",
       ResignedIn(engtest::ReplaceFirst(usual, signerDigest, otherDigest), kXades122Ns), false},
      {"1.3.2 with a true claim", ResignedIn(usual, kXadesNs), true},
      {"1.3.2 true claim and a 1.2.2 one naming another certificate",
       ResignedIn(engtest::ReplaceFirst(usual, first, first + second), kXadesNs), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.text.empty());
    const checkfix::EngineVerdict verdict = checkfix::VerifyWithEngine(row.text);
    EXPECT_EQ(verdict.valid, row.valid) << verdict.text;
    if (!row.valid) {
      EXPECT_EQ(verdict.code, KZ4ER_XADES_OTHER_SIGNER) << verdict.text;
      EXPECT_NE(verdict.text.find("CertDigest"), std::string::npos) << verdict.text;
    }
  }
}

// The archive cover (GetXadesXLArchiveCover) of every certificate and CRL the object read.
std::vector<int32_t> ValueCovers(KZ4XAdES& x) {
  std::vector<int32_t> covers;
  for (const int32_t kind : {0, 1}) {
    const int32_t count = ListCount(x, kind == 0 ? &KZ4XAdES::GetCertFromXadesXL
                                                 : &KZ4XAdES::GetCRLFromXadesXL);
    for (int32_t i = 0; i < count; ++i) {
      covers.push_back(x.GetXadesXLArchiveCover(kind, i));
    }
  }
  return covers;
}

// XAdES 1.4.1 elements the engine does not judge (TimeStampValidationData, a 1.4.1
// ArchiveTimeStamp) put by another tool before, between or after the 1.3.2 validation values of
// the engine's X-L signature, which the engine then archives: the 1.3.2 values are read past
// them (never the values inside TimeStampValidationData), the stamp walk passes them to the 1.3.2
// stamps, which hold, and an archive-stamp index where only a 1.4.1 stamp stands answers
// "not judged" (the unsupported code), never valid. A 1.4.1 archive stamp protects no value, but
// the values before it may be covered by it (3): they may not change.
TEST_F(NamespaceForms, Xades141ElementsPassedOverAndNotJudged) {
  const std::vector<std::string> usual = Stages(kUsual);
  ASSERT_EQ(usual.size(), 4u);
  const std::string& values = usual[2];
  const auto block = [](const std::string& text, const std::string& name, size_t from = 0) {
    const size_t start = text.find("<" + name, from);
    const size_t end = text.find("</" + name + ">", start);
    EXPECT_NE(end, std::string::npos) << name;
    return end == std::string::npos ? std::string()
                                    : text.substr(start, end + name.size() + 3 - start);
  };
  const std::string certificates = block(values, "xades:CertificateValues");
  const std::string revocations = block(values, "xades:RevocationValues");
  const std::string unsignedEnd = "</xades:UnsignedSignatureProperties>";
  // A certificate of nobody the signature knows, held only inside the 1.4.1 validation data.
  const fs::path foreign = m_dir.path() / "foreign.der";
  const kz4test::ProcessResult made = kz4test::RunProcess(
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
       (m_dir.path() / "foreign.key").string(), "-out", foreign.string(), "-outform", "DER",
       "-days", "30", "-subj", "/CN=Foreign Validation Data"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string outsider = kz4test::ReadFileBytes(foreign);
  const std::string outsiderValues = "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" +
                                BytesToBase64Text(Bytes(outsider.begin(), outsider.end())) +
                                "</xades:EncapsulatedX509Certificate></xades:CertificateValues>";
  const std::string validation141 = std::string("<v:TimeStampValidationData xmlns:v=\"") +
                                    kXades141Ns + "\">" + outsiderValues +
                                    "</v:TimeStampValidationData>";
  // A real token, over the signature value: the engine never looks at what it covers.
  const std::string archive141 = std::string("<v:ArchiveTimeStamp xmlns:v=\"") + kXades141Ns +
                                 "\" Id=\"ATS141\">" +
                                 block(values, "xades:EncapsulatedTimeStamp") +
                                 "</v:ArchiveTimeStamp>";

  KZ4XAdES reference;
  ASSERT_TRUE(reference.SetSignatureFile(1, values.c_str()));
  ASSERT_EQ(reference.ReadDataXadesXL(), 1);
  const int32_t certificateCount = ListCount(reference, &KZ4XAdES::GetCertFromXadesXL);
  const int32_t crlCount = ListCount(reference, &KZ4XAdES::GetCRLFromXadesXL);
  ASSERT_GT(certificateCount, 0);
  ASSERT_GT(crlCount, 0);

  const struct {
    const char* name;
    std::string element;
    bool stamp;  // a 1.4.1 archive stamp
  } elements[] = {{"TimeStampValidationData", validation141, false},
                  {"1.4.1 ArchiveTimeStamp", archive141, true}};
  // Where the values of the X-L text stand to a 1.4.1 archive stamp put there: before it they
  // may be covered (3), after it no stamp covers them (2).
  constexpr int32_t kMayBeCovered = 3;
  constexpr int32_t kUncovered = 2;
  const struct {
    const char* name;
    std::string before;  // the element is put in front of this text
    int32_t certificatesUnder141;
    int32_t crlsUnder141;
  } places[] = {{"before the certificate values", certificates, kUncovered, kUncovered},
                {"between the certificate and revocation values", revocations, kMayBeCovered,
                 kUncovered},
                {"after the values", unsignedEnd, kMayBeCovered, kMayBeCovered}};
  for (const auto& element : elements) {
    for (const auto& place : places) {
      SCOPED_TRACE(std::string(element.name) + " " + place.name);
      const std::string withValues =
          ReplaceFirst(values, place.before, element.element + place.before);
      const std::string archived = Archived(withValues);
      ASSERT_FALSE(archived.empty());
      for (const std::string* text : {&withValues, &archived}) {
        const bool isArchived = text == &archived;
        SCOPED_TRACE(isArchived ? "archived" : "X-L");
        EXPECT_EQ(KZ4XAdES().GetXadesType(1, text->c_str(), 0), isArchived ? 0x112 : 0x12);
        KZ4XAdES x;
        ASSERT_TRUE(x.SetSignatureFile(1, text->c_str())) << ErrorText(x);
        bool valid = false;
        EXPECT_TRUE(x.VerifySignature(0, &valid) && valid) << ErrorText(x);
        EXPECT_EQ(x.VerifyXadesT(-1), 0) << ErrorText(x);
        // The 1.3.2 values, all of them and only they.
        ASSERT_EQ(x.ReadDataXadesXL(), 1) << ErrorText(x);
        EXPECT_EQ(ListCount(x, &KZ4XAdES::GetCertFromXadesXL), certificateCount);
        EXPECT_EQ(ListCount(x, &KZ4XAdES::GetCRLFromXadesXL), crlCount);
        for (int32_t i = 0; i < certificateCount; ++i) {
          std::string listed(outsider.size(), '\0');
          const int32_t size = x.GetCertFromXadesXL(
              reinterpret_cast<unsigned char*>(listed.data()),
              static_cast<int32_t>(listed.size()), i, nullptr);
          EXPECT_FALSE(size == static_cast<int32_t>(outsider.size()) && listed == outsider)
              << "the 1.4.1 validation data's certificate listed as entry " << i;
        }
        // The engine's archive stamp covers every value, the 1.4.1 element with them; without
        // it a 1.4.1 stamp may cover the values before it.
        std::vector<int32_t> covers(certificateCount, isArchived ? 1 : 0);
        covers.insert(covers.end(), crlCount, isArchived ? 1 : 0);
        if (!isArchived && element.stamp) {
          std::fill_n(covers.begin(), certificateCount, place.certificatesUnder141);
          std::fill(covers.begin() + certificateCount, covers.end(), place.crlsUnder141);
        }
        EXPECT_EQ(ValueCovers(x), covers);
        // The walk: the 1.3.2 archive stamp holds; past it a 1.4.1 stamp is not judged.
        const int32_t first = x.VerifyXadesT(0);
        EXPECT_EQ(first, isArchived ? 0 : (element.stamp ? -1 : -2)) << ErrorText(x);
        const int32_t past = isArchived ? x.VerifyXadesT(1) : first;
        if (element.stamp) {
          EXPECT_EQ(past, -1);
          EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_UNSUPPORTED_ALGORITHM);
          EXPECT_NE(ErrorText(x).find("not judged"), std::string::npos) << ErrorText(x);
        } else {
          EXPECT_EQ(past, -2);
        }
      }
    }
  }

  // Values after a 1.4.1 archive stamp that follows the engine's are covered by no stamp; those
  // before the engine's stay covered by it.
  const std::string& archived = usual[3];
  const std::string later =
      ReplaceFirst(archived, unsignedEnd, archive141 + outsiderValues + unsignedEnd);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, later.c_str()));
  ASSERT_EQ(x.ReadDataXadesXL(), 1) << ErrorText(x);
  std::vector<int32_t> covers(certificateCount, 1);
  covers.push_back(2);
  covers.insert(covers.end(), crlCount, 1);
  EXPECT_EQ(ValueCovers(x), covers);
  EXPECT_EQ(x.VerifyXadesT(0), 0) << ErrorText(x);
  EXPECT_EQ(x.VerifyXadesT(1), -1);
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_UNSUPPORTED_ALGORITHM);
}

}  // namespace
