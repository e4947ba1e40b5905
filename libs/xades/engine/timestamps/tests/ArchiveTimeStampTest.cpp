// Archive time stamps written by SignXadesA and checked by VerifyXadesT: the imprint the server
// received against lxml's reading of what such a stamp covers, the token as openssl verifies it,
// the Ids, the signature still accepted by xmlsec1 and the engine, every covered part changed
// after stamping, and the refusals that leave the document as it was loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/ArchiveStampFixture.h"
#include "ChainTestSupport.h"
#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "common/KZ4XAdESCodes.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "ScopedTestTrust.h"
#include "tests/TimeStampTestSupport.h"
#include "TrustedTestPki.h"

namespace {

namespace fs = std::filesystem;
using archivetest::kUnsignedEnd;
using archivetest::ReplaceFirst;
using engtest::ErrorText;
using engtest::Signed;

// The port of the loopback time-stamp server's HTTPS side, or nothing.
std::optional<int> TsaHttpsPort() {
  const auto env = kz4test::TestEnvDir();
  int port = 0;
  if (!env || !(std::ifstream(*env / "servers" / "tsa.https.port") >> port) || port <= 0) {
    return std::nullopt;
  }
  return port;
}

// The document with one base64 character of the first element of that name changed.
std::string WithValueChanged(std::string text, const std::string& name) {
  const size_t open = text.find("<" + name);
  EXPECT_NE(open, std::string::npos) << name;
  const size_t at = text.find('>', open) + 9;
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

// The Id of the first Signature element of the text.
std::string SignatureIdOf(const std::string& text) {
  const size_t start = text.find("Id=\"ZOLM-Signature-Id-") + 4;
  return text.substr(start, text.find('"', start) - start);
}

using ArchiveStamping = archivetest::ArchiveStampFixture;

TEST_F(ArchiveStamping, HttpAndHttpsAddAStampOverWhatItCovers) {
  const auto httpsPort = TsaHttpsPort();
  ASSERT_TRUE(httpsPort.has_value()) << "the time-stamp server's HTTPS side is not listening";
  const kz4test::ScopedTestTrust trust(m_pki);
  const std::string base = StampedSignature();
  const std::string expected = ExpectedImprint(base, -1);
  KZ4XAdES inspector;
  ASSERT_EQ(inspector.GetXadesType(1, base.c_str(), 0), 0x12);

  const struct {
    const char* name;
    std::string address;
    std::string tag;
  } rows[] = {
      {"http", Url("archive-http"), "archive-http"},
      {"https", "https://localhost:" + std::to_string(*httpsPort) + "/tsa/archive-https",
       "archive-https"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = Archived(base, row.address);
    ASSERT_FALSE(out.empty());
    // Only the stamp was added, as the last unsigned signature property.
    KZ4XAdES loaded;
    ASSERT_TRUE(loaded.SetSignatureFile2(1, base.c_str()));
    const std::string start =
        "<xades:ArchiveTimeStamp Id=\"Id-ATS-1\"><xades:EncapsulatedTimeStamp Id=\"Id-EATS-1\">";
    const size_t begin = out.find(start);
    ASSERT_NE(begin, std::string::npos);
    const std::string end = std::string("</xades:ArchiveTimeStamp>") + kUnsignedEnd;
    const size_t after = out.find(end, begin) + end.size() - std::string(kUnsignedEnd).size();
    EXPECT_EQ(out.substr(0, begin) + out.substr(after), Signed(loaded));
    EXPECT_EQ(out.find(kUnsignedEnd), after);

    // The server was asked for the SHA-1 of what lxml reads as the covered data, before and
    // after the stamp went in.
    const tstest::QueryImprint asked = tstest::KeptQueryImprint(m_port, row.tag, m_dir);
    EXPECT_EQ(asked.algorithm, "sha1");
    EXPECT_EQ(asked.hex, expected);
    EXPECT_EQ(ExpectedImprint(out, 0), expected);
    const std::vector<unsigned char> token =
        Base64TextToBytes(tstest::ElementText(out, "EncapsulatedTimeStamp", 1));
    EXPECT_NE(tstest::VerifyToken(m_pki, token, expected, m_dir).find("Verification: OK"),
              std::string::npos);

    // The core signature still verifies; the form gains the archive flag; the stamp holds.
    const fs::path file = m_dir.WriteFile(std::string(row.name) + ".xml", out);
    const kz4test::ProcessResult xmlsec = signtest::XmlsecVerify(m_pki, file, SignatureIdOf(out));
    EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;
    KZ4XAdES reader;
    ASSERT_TRUE(reader.SetSignatureFile(1, out.c_str()));
    bool valid = false;
    EXPECT_TRUE(reader.VerifySignature(0, &valid)) << ErrorText(reader);
    EXPECT_TRUE(valid);
    EXPECT_EQ(inspector.GetXadesType(1, out.c_str(), 0), 0x112);
    std::string text;
    EXPECT_EQ(VerifyStamp(out, 0, &text), 0);
    EXPECT_EQ(text.find("signature value only"), std::string::npos) << text;
    EXPECT_EQ(VerifyStamp(out, 1), -2);
  }
}

// The program's usual signature: detached, beside the file it signs, referencing it by name. The
// stamp covers the file's octets as the caller located it, lxml reading the same file beside the
// signature agrees, and a changed file, an unlocated one or a changed stamp never verifies.
TEST_F(ArchiveStamping, ADetachedSignatureIsArchivedOverItsSignedFile) {
  kz4test::TrustTestPki(m_pki);  // the stamps' authority, judged before a stamp is written
  const fs::path document = m_dir.WriteFile("umowa.txt", "Umowa nr 5/2026\n");
  const std::string address = "file://" + document.string();
  KZ4XAdES signer;
  ASSERT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(signer.SetFileToSign(5, "umowa.txt", address.c_str())) << ErrorText(signer);
  ASSERT_TRUE(signer.Sign(0, 0)) << ErrorText(signer);
  ASSERT_TRUE(signer.XadesTSign(0, "", Url("detached-t").c_str(), nullptr, nullptr)) << ErrorText(signer);
  const std::string base = WithValidationValues(Signed(signer));
  ASSERT_NE(base.find("URI=\"umowa.txt\""), std::string::npos);

  // An engine loaded with the signature and, when located, the signed file at its address.
  const auto loaded = [&](const std::string& text, bool located) {
    auto x = std::make_unique<KZ4XAdES>();
    EXPECT_TRUE(x->SetSignatureFile(1, text.c_str())) << ErrorText(*x);
    if (located) {
      EXPECT_TRUE(x->SetFileContent(0, "umowa.txt", reinterpret_cast<const unsigned char*>(address.data()),
                                    static_cast<uint32_t>(address.size())))
          << ErrorText(*x);
    }
    return x;
  };
  // Without the signed file there is nothing the stamp could cover: refused, nothing added.
  const std::unique_ptr<KZ4XAdES> unlocated = loaded(base, false);
  EXPECT_FALSE(unlocated->XadesASign(0, "", Url("detached-none").c_str(), nullptr, nullptr));
  EXPECT_EQ(Signed(*unlocated), Signed(*loaded(base, false)));

  const std::string expected = ExpectedImprint(base, -1);
  const std::unique_ptr<KZ4XAdES> archiving = loaded(base, true);
  ASSERT_TRUE(archiving->XadesASign(0, "", Url("detached-a").c_str(), nullptr, nullptr))
      << ErrorText(*archiving);
  const std::string out = Signed(*archiving);
  EXPECT_EQ(tstest::KeptQueryImprint(m_port, "detached-a", m_dir).hex, expected);
  EXPECT_EQ(ExpectedImprint(out, 0), expected);
  KZ4XAdES inspector;
  EXPECT_EQ(inspector.GetXadesType(1, out.c_str(), 0), 0x112);

  // The signature and its stamp hold with the file located; xmlsec1 agrees on the signature.
  const fs::path file = m_dir.WriteFile("umowa.txt.xades", out);
  const kz4test::ProcessResult xmlsec = signtest::XmlsecVerify(
      m_pki, file, SignatureIdOf(out), {"--url-map:umowa.txt", document.string()});
  EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;
  const std::unique_ptr<KZ4XAdES> verifier = loaded(out, true);
  bool valid = false;
  EXPECT_TRUE(verifier->VerifySignature(0, &valid)) << ErrorText(*verifier);
  EXPECT_TRUE(valid);
  EXPECT_EQ(verifier->VerifyXadesT(0), 0) << ErrorText(*verifier);

  // Not located, a changed stamp, a changed file: the stamp does not hold.
  EXPECT_NE(loaded(out, false)->VerifyXadesT(0), 0);
  EXPECT_NE(loaded(WithValueChanged(out, "xades:EncapsulatedTimeStamp Id=\"Id-EATS-1\""), true)->VerifyXadesT(0), 0);
  m_dir.WriteFile("umowa.txt", "Umowa nr 9/2026\n");
  const std::unique_ptr<KZ4XAdES> changed = loaded(out, true);
  EXPECT_NE(changed->VerifyXadesT(0), 0);
  valid = true;
  changed->VerifySignature(0, &valid);
  EXPECT_FALSE(valid);
}

// An outsider's edits of a genuine detached signature archived over its signed file, and of the
// files handed with it: none leaves the archive time stamp holding over what is verified.
TEST_F(ArchiveStamping, AnArchivedDetachedSignatureEditedByAnOutsiderNeverHolds) {
  kz4test::TrustTestPki(m_pki);  // the stamps' authority, judged before a stamp is written
  const std::string genuine = "Umowa nr 5/2026\n";
  const fs::path document = m_dir.WriteFile("umowa.txt", genuine);
  const fs::path annex = m_dir.WriteFile("aneks.txt", "Aneks nr 1\n");
  const std::string address = "file://" + document.string();
  const std::string annexAddress = "file://" + annex.string();
  // Signed over both files, or over the contract alone; stamped and archived with all located.
  const auto archived = [&](bool both, const std::string& tag) {
    KZ4XAdES signer;
    EXPECT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(signer.SetFileToSign(5, "umowa.txt", address.c_str())) << ErrorText(signer);
    if (both) {
      EXPECT_TRUE(signer.SetFileToSign(5, "aneks.txt", annexAddress.c_str())) << ErrorText(signer);
    }
    EXPECT_TRUE(signer.Sign(0, 0)) << ErrorText(signer);
    EXPECT_TRUE(signer.XadesTSign(0, "", Url(tag + "-t").c_str(), nullptr, nullptr)) << ErrorText(signer);
    KZ4XAdES archiver;
    const std::string stamped = WithValidationValues(Signed(signer));
    EXPECT_TRUE(archiver.SetSignatureFile(1, stamped.c_str())) << ErrorText(archiver);
    archiver.SetFileContent(0, "umowa.txt", reinterpret_cast<const unsigned char*>(address.data()),
                            static_cast<uint32_t>(address.size()));
    archiver.SetFileContent(0, "aneks.txt", reinterpret_cast<const unsigned char*>(annexAddress.data()),
                            static_cast<uint32_t>(annexAddress.size()));
    EXPECT_TRUE(archiver.XadesASign(0, "", Url(tag + "-a").c_str(), nullptr, nullptr)) << ErrorText(archiver);
    return Signed(archiver);
  };
  const std::string one = archived(false, "edit-one");
  const std::string two = archived(true, "edit-two");
  ASSERT_NE(one.find("ArchiveTimeStamp"), std::string::npos);
  ASSERT_NE(two.find("URI=\"aneks.txt\""), std::string::npos);

  struct Handed {
    std::string name;
    std::string content;  // written to a file of its own and handed by its address
  };
  struct Case {
    std::string what;
    std::string signature;
    std::vector<Handed> files;
    bool signatureMayHold;  // the edit leaves SignedInfo and the signed files as they were
  };
  const std::string refUmowa = "URI=\"umowa.txt\"";
  const size_t firstRef = one.find("<ds:Reference");
  const size_t secondRef = one.find("<ds:Reference", firstRef + 1);
  const size_t refsEnd = one.find("</ds:SignedInfo>");
  std::string reordered = one;
  if (firstRef != std::string::npos && secondRef != std::string::npos && refsEnd != std::string::npos) {
    reordered = one.substr(0, firstRef) + one.substr(secondRef, refsEnd - secondRef) +
                one.substr(firstRef, secondRef - firstRef) + one.substr(refsEnd);
  }
  const size_t archiveOpen = one.find("<xades:ArchiveTimeStamp");
  const size_t archiveClose = one.find("</xades:ArchiveTimeStamp>") + 25;
  const std::string archiveElement = one.substr(archiveOpen, archiveClose - archiveOpen);
  std::string moved = one;
  moved.erase(archiveOpen, archiveClose - archiveOpen);
  moved = ReplaceFirst(moved, "<xades:SignatureTimeStamp", archiveElement + "<xades:SignatureTimeStamp");
  const std::vector<Case> cases = {
      {"one byte of the file changed", one, {{"umowa.txt", "Umowa nr 6/2026\n"}}, false},
      {"the file truncated", one, {{"umowa.txt", "Umowa nr 5/2026"}}, false},
      {"the file appended to", one, {{"umowa.txt", genuine + "9000 PLN\n"}}, false},
      {"the file empty", one, {{"umowa.txt", ""}}, false},
      {"another signed file handed under its name", one, {{"umowa.txt", "Aneks nr 1\n"}}, false},
      {"the reference pointed at the other file", ReplaceFirst(one, refUmowa, "URI=\"aneks.txt\""),
       {{"aneks.txt", "Aneks nr 1\n"}, {"umowa.txt", genuine}}, false},
      {"the reference pointed at a name with escapes", ReplaceFirst(one, refUmowa, "URI=\"umowa%2Etxt\""),
       {{"umowa%2Etxt", genuine}, {"umowa.txt", genuine}}, false},
      {"references re-ordered", reordered, {{"umowa.txt", genuine}}, false},
      {"an Object added after the stamp",
       ReplaceFirst(one, "</ds:Signature>", "<ds:Object><dopisek>9000 PLN</dopisek></ds:Object></ds:Signature>"),
       {{"umowa.txt", genuine}}, true},
      {"the archive stamp moved before the signature stamp", moved, {{"umowa.txt", genuine}}, true},
      {"two references, the second file not handed", two, {{"umowa.txt", genuine}}, false},
      {"two references, the second file changed", two,
       {{"umowa.txt", genuine}, {"aneks.txt", "Aneks nr 2\n"}}, false},
      {"two references, the files swapped", two,
       {{"umowa.txt", "Aneks nr 1\n"}, {"aneks.txt", genuine}}, false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.signature.c_str())) << ErrorText(x);
    std::vector<std::string> urlMaps;
    for (const Handed& file : c.files) {
      const fs::path written = m_dir.WriteFile("handed-" + std::to_string(++serial), file.content);
      const std::string at = "file://" + written.string();
      x.SetFileContent(0, file.name.c_str(), reinterpret_cast<const unsigned char*>(at.data()),
                       static_cast<uint32_t>(at.size()));
      urlMaps.insert(urlMaps.end(), {"--url-map:" + file.name, written.string()});
    }
    bool valid = true;
    x.VerifySignature(0, &valid);
    // xmlsec1 with the same files judges the signature's core validity as the engine does.
    const fs::path edited = m_dir.WriteFile("edited-" + std::to_string(serial) + ".xades", c.signature);
    const kz4test::ProcessResult xmlsec =
        signtest::XmlsecVerify(m_pki, edited, SignatureIdOf(c.signature), urlMaps);
    EXPECT_EQ(xmlsec.exitCode == 0, valid) << xmlsec.err;
    if (!c.signatureMayHold) {
      EXPECT_FALSE(valid);
    }
    EXPECT_NE(x.VerifyXadesT(0), 0) << "the archive time stamp held";
  }

  // The genuine signatures with their files hold: the rows above fail for their edits alone.
  for (const std::string* text : {&one, &two}) {
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, text->c_str()));
    x.SetFileContent(0, "umowa.txt", reinterpret_cast<const unsigned char*>(address.data()),
                     static_cast<uint32_t>(address.size()));
    x.SetFileContent(0, "aneks.txt", reinterpret_cast<const unsigned char*>(annexAddress.data()),
                     static_cast<uint32_t>(annexAddress.size()));
    bool valid = false;
    EXPECT_TRUE(x.VerifySignature(0, &valid)) << ErrorText(x);
    EXPECT_TRUE(valid);
    EXPECT_EQ(x.VerifyXadesT(0), 0) << ErrorText(x);
  }
}

TEST_F(ArchiveStamping, ChangingACoveredPartBreaksTheStampAndLaterAdditionsDoNot) {
  const std::string base = StampedSignature();
  const std::string out = Archived(base, Url("archive-tamper"));
  ASSERT_FALSE(out.empty());
  ASSERT_EQ(VerifyStamp(out, 0), 0);

  const struct {
    const char* name;
    std::function<std::string(const std::string&)> edit;
  } covered[] = {
      {"signed data", [](const std::string& t) { return ReplaceFirst(t, "1000 PLN", "9000 PLN"); }},
      {"SignatureValue",
       [](const std::string& t) { return WithValueChanged(t, "ds:SignatureValue"); }},
      {"KeyInfo certificate",
       [](const std::string& t) { return WithValueChanged(t, "ds:X509Certificate"); }},
      {"a CertificateValues value",
       [](const std::string& t) {
         return WithValueChanged(t, "xades:EncapsulatedX509Certificate");
       }},
      {"a RevocationValues value",
       [](const std::string& t) { return WithValueChanged(t, "xades:EncapsulatedCRLValue"); }},
      {"the SignatureTimeStamp before it",
       [](const std::string& t) {
         return ReplaceFirst(t, "Id=\"SignatureTimeStamp-Id-", "Id=\"SignatureTimeStamp-Id-7");
       }},
  };
  for (const auto& row : covered) {
    SCOPED_TRACE(row.name);
    const std::string edited = row.edit(out);
    ASSERT_NE(edited, out);
    EXPECT_EQ(VerifyStamp(edited, 0), -5);
  }

  // A second stamp after the first covers the first; the first does not cover the second.
  const std::string twice = Archived(out, Url("archive-second"));
  ASSERT_FALSE(twice.empty());
  EXPECT_NE(twice.find("<xades:ArchiveTimeStamp Id=\"Id-ATS-2\"><xades:EncapsulatedTimeStamp "
                       "Id=\"Id-EATS-2\">"),
            std::string::npos);
  EXPECT_EQ(tstest::KeptQueryImprint(m_port, "archive-second", m_dir).hex,
            ExpectedImprint(out, -1));
  EXPECT_EQ(VerifyStamp(twice, 0), 0);
  EXPECT_EQ(VerifyStamp(twice, 1), 0);
  EXPECT_EQ(VerifyStamp(ReplaceFirst(twice, "Id=\"Id-EATS-1\"", "Id=\"Id-EATS-9\""), 0), 0);
  EXPECT_EQ(VerifyStamp(ReplaceFirst(twice, "Id=\"Id-EATS-1\"", "Id=\"Id-EATS-9\""), 1), -5);
}

// How many times what occurs in text.
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(ArchiveStamping, ObjectsNoReferenceCoversAreStampedAndAnObjectAddedLaterBreaksTheStamp) {
  // An unsigned Object in front of the signed ones and one after them: the signature still
  // holds, and the archive stamp covers both.
  const std::string early = "<ds:Object Id=\"note-1\"><note>przed</note></ds:Object>";
  const std::string late = "<ds:Object MimeType=\"text/xml\"><note>po</note></ds:Object>";
  const std::string base = ReplaceFirst(
      ReplaceFirst(StampedSignature(), "<ds:Object", early + "<ds:Object"), "</ds:Signature>",
      late + "</ds:Signature>");
  KZ4XAdES reader;
  ASSERT_TRUE(reader.SetSignatureFile(1, base.c_str()));
  bool valid = false;
  EXPECT_TRUE(reader.VerifySignature(0, &valid)) << ErrorText(reader);
  EXPECT_TRUE(valid);
  const std::string out = Archived(base, Url("archive-objects"));
  ASSERT_FALSE(out.empty());
  ASSERT_EQ(VerifyStamp(out, 0), 0);

  // The server was asked for what lxml reads as covered: the two unsigned Objects at the end in
  // document order; the referenced Object and the one holding the qualifying properties only
  // through their References (once each).
  const std::string input = ArchiveInput(out, 0);
  EXPECT_EQ(tstest::KeptQueryImprint(m_port, "archive-objects", m_dir).hex,
            tstest::Sha1Hex(input));
  const size_t first = input.find("<note>przed</note>");
  ASSERT_NE(first, std::string::npos);
  EXPECT_GT(first, input.find("</xades:RevocationValues>"));
  EXPECT_LT(first, input.find("<note>po</note>"));
  EXPECT_TRUE(input.ends_with("<note>po</note></ds:Object>")) << input;
  EXPECT_EQ(Occurrences(input, "<faktura nr=\"7\">"), 1u);
  EXPECT_EQ(Occurrences(input, "<xades:SignedProperties"), 1u);
  EXPECT_EQ(Occurrences(input, "<xades:QualifyingProperties"), 0u);
  // A signature with no Object besides its own ones: nothing follows the unsigned properties.
  const std::string plain = Archived(StampedSignature(), Url("archive-no-objects"));
  ASSERT_FALSE(plain.empty());
  const std::string plainInput = ArchiveInput(plain, 0);
  EXPECT_EQ(plainInput.find("</ds:Object>", plainInput.find("</xades:RevocationValues>")),
            std::string::npos);

  const std::string added = "<ds:Object><dopisek>9000 PLN</dopisek></ds:Object>";
  const struct {
    const char* name;
    std::string document;
    int32_t result;
  } rows[] = {
      {"Object added after the stamp, at the end", ReplaceFirst(out, "</ds:Signature>",
                                                                added + "</ds:Signature>"),
       -5},
      {"Object added after the stamp, in front of the others",
       ReplaceFirst(out, "<ds:Object", added + "<ds:Object"), -5},
      {"Object added to a signature that had none besides its own",
       ReplaceFirst(plain, "</ds:Signature>", added + "</ds:Signature>"), -5},
      {"unsigned Object changed", ReplaceFirst(out, "<note>po</note>", "<note>PO</note>"), -5},
      {"unsigned Object's attribute changed", ReplaceFirst(out, "text/xml", "text/plain"), -5},
      {"unsigned Object removed", ReplaceFirst(out, late, ""), -5},
      {"unsigned Objects swapped",
       ReplaceFirst(ReplaceFirst(ReplaceFirst(out, early, "@EARLY@"), late, early), "@EARLY@",
                    late),
       -5},
      {"comment in an unsigned Object (not in the canonical form)",
       ReplaceFirst(out, "<note>po</note>", "<note>po</note><!--x-->"), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.document, out);
    EXPECT_EQ(VerifyStamp(row.document, 0), row.result);
  }
}

// An archive stamp's authority is judged by the rule a signature time stamp's is.
TEST_F(ArchiveStamping, TheAuthorityOfAnArchiveStampNeedsACriticalTimeStampingPurposeAlone) {
  const std::string base = StampedSignature();
  const struct {
    const char* name;
    std::string document;
    int32_t result;
    uint32_t code;
  } rows[] = {
      {"the test PKI's authority", Archived(base, Url("archive-eku-sound")), 1, KZ4ER_OK},
      {"time stamping not critical",
       ArchivedByRefused(base, "signer/tsa-noncritical/", "archive-eku-noncritical"), -1,
       KZ4ER_CERTIFICATE_NOT_VALID},
      {"time stamping and code signing",
       ArchivedByRefused(base, "signer/tsa-extra-purpose/", "archive-eku-extra"), -1,
       KZ4ER_CERTIFICATE_NOT_VALID},
  };
  // The stores stand in for the signer's from here on: the documents are made first.
  const kz4test::ChainStores stores;
  stores.AddCertificate("ROOT", m_pki / "root.der");
  stores.AddCertificate("CA", m_pki / "intermediate.der");
  stores.AddCrl(m_pki / "crl-root.crl.der");
  stores.AddCrl(m_pki / "crl-intermediate.crl.der");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string& out = row.document;
    ASSERT_FALSE(out.empty());
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, out.c_str()));
    EXPECT_EQ(x.VerifyXadesT(0), 0);
    bool valid = false;
    EXPECT_EQ(x.VerifyXadesTCertificate(0, nullptr, &valid, false, false, true, 0), row.result)
        << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), row.code) << ErrorText(x);
    EXPECT_EQ(valid, row.result == 1);
    // The signature time stamp before it is still the test PKI's.
    EXPECT_EQ(x.VerifyXadesTCertificate(0, nullptr, &valid, false, false, true, -1), 1)
        << ErrorText(x);
  }
}

TEST_F(ArchiveStamping, TakenNumbersAreSkipped) {
  // Some element already carries Id-EATS-1 (and none Id-ATS-1): both new Ids take 2.
  const std::string base =
      ReplaceFirst(StampedSignature(), "Id=\"SignatureTimeStamp-Id-1\"", "Id=\"Id-EATS-1\"");
  const std::string out = Archived(base, Url("archive-taken"));
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out.find("<xades:ArchiveTimeStamp Id=\"Id-ATS-2\"><xades:EncapsulatedTimeStamp "
                     "Id=\"Id-EATS-2\">"),
            std::string::npos);
  EXPECT_EQ(out.find("Id-ATS-1"), std::string::npos);
  EXPECT_EQ(VerifyStamp(out, 0), 0);
}

TEST_F(ArchiveStamping, AStampOverTheSignatureValueAloneHasAResultOfItsOwn) {
  const std::string base = StampedSignature();
  tstest::OfflineAuthority authority(m_pki);
  const std::vector<unsigned char> token = authority.TokenOver(CanonicalSignatureValue(base));
  const std::string old = ReplaceFirst(
      base, kUnsignedEnd,
      "<xades:ArchiveTimeStamp Id=\"Id-ATS-1\"><xades:EncapsulatedTimeStamp Id=\"Id-EATS-1\">" +
          BytesToBase64Text(token) + "</xades:EncapsulatedTimeStamp></xades:ArchiveTimeStamp>" +
          kUnsignedEnd);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, old.c_str()));
  // A time stamp, but not one that keeps the validation data: not the result a sound archive
  // stamp gets.
  EXPECT_EQ(x.VerifyXadesT(0), -6);
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_ARCHIVE_VALUE_ONLY);
  EXPECT_NE(ErrorText(x).find("covers the signature value only"), std::string::npos)
      << ErrorText(x);
  EXPECT_NE(ErrorText(x).find("the validation data is not protected"), std::string::npos)
      << ErrorText(x);
  // A token over anything else is no stamp of this signature.
  const std::string other =
      tstest::WithTokenText(old, BytesToBase64Text(authority.TokenOver("other data")), 1);
  EXPECT_EQ(VerifyStamp(other, 0), -5);
}

TEST_F(ArchiveStamping, RefusalsLeaveTheDocumentAsLoaded) {
  const std::string withValues = StampedSignature();
  const std::string withoutValues = StampedSignature(false);
  const auto httpsPort = TsaHttpsPort();
  ASSERT_TRUE(httpsPort.has_value());
  const struct {
    const char* name;
    const std::string& document;
    std::string address;
    uint32_t code;
    const char* logText;
  } rows[] = {
      {"no validation values", withoutValues, Url("archive-novalues"),
       KZ4ER_XADES_NO_VALIDATION_DATA, nullptr},
      {"ftp address", withValues, "ftp://127.0.0.1/tsa", KZ4ER_NOT_IMPLEMENTED,
       "SignXadesT- ftp - not implemented yet"},
      {"another scheme", withValues, "ldap://127.0.0.1/tsa", KZ4ER_INVALID_ARGUMENT,
       "SignXadesT- error argument"},
      {"shorter than http://", withValues, "http:/", KZ4ER_INVALID_ARGUMENT,
       "SignXadesT- error argument"},
      {"not granted", withValues, Url("status/2/archive-refused"), KZ4ER_BAD_DATA,
       "SendDataToTSAServer - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades 2487"},
      {"a token over other data", withValues, Url("other-data/archive-other"), KZ4ER_BAD_DATA,
       "SendDataToTSAServer - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades 2487"},
      {"garbage answer", withValues, tstest::Url(m_port, "/garbage"), KZ4ER_BAD_DATA,
       "SendDataToTSAServer - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades 2487"},
      {"status 500", withValues, tstest::Url(m_port, "/error"), KZ4ER_BAD_DATA,
       "SendDataToTSAServer - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades 2487"},
      // No test root trusted here: the TLS server's certificate is not believed.
      {"https not verified", withValues,
       "https://localhost:" + std::to_string(*httpsPort) + "/tsa/archive-untrusted", KZ4ER_BAD_DATA,
       "SendDataToTSAServer - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades 2487"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES loaded;
    ASSERT_TRUE(loaded.SetSignatureFile2(1, row.document.c_str()));
    const fs::path log = m_dir.path() / "archive.log";
    KZ4XAdES x;
    x.LogAllOperation(log.string().c_str());
    EXPECT_FALSE(x.SignXadesA(1, row.document.c_str(), row.address.c_str(), nullptr, nullptr));
    EXPECT_EQ(x.GetLastError(), row.code) << ErrorText(x);
    EXPECT_EQ(Signed(x), Signed(loaded));
    x.LogAllOperation(nullptr);
    const std::string written = kz4test::ReadFileBytes(log);
    if (row.logText != nullptr) {
      EXPECT_NE(written.find(row.logText), std::string::npos) << written;
    }
    EXPECT_EQ(written.find("Id-ATS"), std::string::npos);
  }
  // A source that is not read, and a document without a signature.
  KZ4XAdES x;
  EXPECT_FALSE(x.SignXadesA(3, withValues.c_str(), Url("archive-mode").c_str(), nullptr, nullptr));
  EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_FALSE(
      x.SignXadesA(1, "<a>no signature</a>", Url("archive-none").c_str(), nullptr, nullptr));
  EXPECT_EQ(x.GetLastError(), KZ4ER_XML_NOT_CREATED);
}

// In a file of two signatures, each with a time stamp and validation values, XadesASign stamps
// the one chosen by index or by Id: the first stays byte for byte, the second's stamp covers what
// lxml reads as its archive input, and both signatures still verify in the engine and xmlsec1.
TEST_F(ArchiveStamping, TheChosenOfTwoSignaturesIsArchived) {
  kz4test::TrustTestPki(m_pki);  // the stamps' authority, judged before a stamp is written
  const kz4test::ScopedTestTrust trust(m_pki);
  KZ4XAdES first;
  ASSERT_TRUE(first.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(first.SetXMLToSign(1, "", "<a>1</a>"));
  ASSERT_TRUE(first.SignEx(4, "", "", 1, 0, 0)) << ErrorText(first);
  KZ4XAdES second;
  ASSERT_TRUE(second.SetSignatureFile(1, Signed(first).c_str()));
  ASSERT_TRUE(second.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(second.SetXMLToSign(1, "", "<b>2</b>"));
  ASSERT_TRUE(second.SignEx(4, "", "", 5, 0, 0)) << ErrorText(second);
  ASSERT_TRUE(second.XadesTSign(0, "", Url("two-first").c_str(), nullptr, nullptr)) << ErrorText(second);
  ASSERT_TRUE(second.XadesTSign(1, "", Url("two-second").c_str(), nullptr, nullptr)) << ErrorText(second);
  const std::string signer = kz4test::ReadFileBytes(m_pki / "signer.der");
  const std::string values =
      "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" +
      BytesToBase64Text(std::vector<unsigned char>(signer.begin(), signer.end())) +
      "</xades:EncapsulatedX509Certificate></xades:CertificateValues>";
  std::string both = Signed(second);
  for (size_t at = both.find(kUnsignedEnd); at != std::string::npos;
       at = both.find(kUnsignedEnd, at + values.size() + 1)) {
    both.insert(at, values);
  }
  const std::string firstId = SignatureIdOf(both);
  const std::string secondId = SignatureIdOf(both.substr(both.find("</ds:Signature>")));
  ASSERT_NE(firstId, secondId);
  const auto firstSignature = [](const std::string& text) {
    return text.substr(0, text.find("</ds:Signature>"));
  };
  const std::string expected = ExpectedImprint(both, -1, 1);
  ASSERT_NE(expected, ExpectedImprint(both, -1, 0));

  const struct {
    const char* tag;
    int32_t index;
    std::string id;
  } rows[] = {{"archive-second-by-index", 1, ""}, {"archive-second-by-id", 0, secondId}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tag);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, both.c_str()));
    const std::string loaded = Signed(x);
    ASSERT_TRUE(x.XadesASign(row.index, row.id.c_str(), Url(row.tag).c_str(), nullptr, nullptr))
        << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    const std::string out = Signed(x);
    EXPECT_EQ(firstSignature(out), firstSignature(loaded));
    const size_t stamp = out.find("<xades:ArchiveTimeStamp Id=\"Id-ATS-1\">");
    ASSERT_NE(stamp, std::string::npos);
    EXPECT_GT(stamp, out.find("Id=\"" + secondId + "\""));
    EXPECT_EQ(out.find("<xades:ArchiveTimeStamp", stamp + 1), std::string::npos);

    // The server was asked over the second signature's archive input, which the stamp now covers.
    const tstest::QueryImprint asked = tstest::KeptQueryImprint(m_port, row.tag, m_dir);
    EXPECT_EQ(asked.hex, expected);
    EXPECT_EQ(ExpectedImprint(out, 0, 1), expected);
    // The third token of the file: after the two signature time stamps.
    const std::vector<unsigned char> token =
        Base64TextToBytes(tstest::ElementText(out, "EncapsulatedTimeStamp", 2));
    EXPECT_NE(tstest::VerifyToken(m_pki, token, expected, m_dir).find("Verification: OK"),
              std::string::npos);

    const fs::path file = m_dir.WriteFile("two.xml", out);
    for (const std::string& id : {firstId, secondId}) {
      const kz4test::ProcessResult xmlsec = signtest::XmlsecVerify(m_pki, file, id);
      EXPECT_EQ(xmlsec.exitCode, 0) << id << ": " << xmlsec.err;
    }
    KZ4XAdES reader;
    ASSERT_TRUE(reader.SetSignatureFile(1, out.c_str()));
    for (int32_t n : {0, 1}) {
      bool valid = false;
      EXPECT_TRUE(reader.VerifySignature(n, &valid)) << n << ": " << ErrorText(reader);
      EXPECT_TRUE(valid) << n;
    }
    // The second signature on its own carries the archive form and a sound stamp.
    const char* own = reader.GetCountersignedFile("", 1);
    ASSERT_NE(own, nullptr);
    const std::string ownText = own;
    KZ4XAdES inspector;
    EXPECT_EQ(inspector.GetXadesType(1, ownText.c_str(), 0) & 0x100, 0x100);
    EXPECT_EQ(VerifyStamp(ownText, 0), 0);
  }

  // Refusals leave the loaded document as it was: an Id or index that names no signature, and
  // a signature without validation values.
  const std::string withoutValues = Signed(second);
  const struct {
    const char* name;
    const std::string& document;
    int32_t index;
    const char* id;
    uint32_t code;
  } refusals[] = {
      {"unknown Id", both, 1, "ZOLM-Signature-Id-77", KZ4ER_XADES_NOT_FOUND},
      {"no third signature", both, 2, "", KZ4ER_XADES_NOT_FOUND},
      {"no validation values", withoutValues, 1, "", KZ4ER_XADES_NO_VALIDATION_DATA},
  };
  for (const auto& row : refusals) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.document.c_str()));
    const std::string loaded = Signed(x);
    EXPECT_FALSE(x.XadesASign(row.index, row.id, Url("archive-refused-two").c_str(), nullptr, nullptr));
    EXPECT_EQ(x.GetLastError(), row.code) << ErrorText(x);
    EXPECT_EQ(Signed(x), loaded);
  }
}

TEST_F(ArchiveStamping, ReadersGiveTheCertificateTheValuesAndTheFirstArchiveStamp) {
  const std::string once = Archived(StampedSignature(), Url("archive-readers-1"));
  const std::string twice = Archived(once, Url("archive-readers-2"));
  ASSERT_FALSE(twice.empty());
  KZ4XAdES x;
  KZ4XMLObject document;
  ASSERT_GE(document.setXml(twice.c_str(), true), 0);
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  ASSERT_EQ(KZ4XAdESTestAccess::GetPrefix(x, document.getDoc(), ds, xades, nodes), 2);
  KZ4XMLObject signature;
  signature.setDoc(nodes[0]);
  KZ4XMLObject qualifying;
  qualifying.setDoc(nodes[1]);
  const std::string signer = kz4test::ReadFileBytes(m_pki / "signer.der");
  for (const std::string& prefix : {ds, ds + ":"}) {
    const std::vector<unsigned char> certificate =
        KZ4XAdESTestAccess::GetCertificate(x, signature, prefix);
    EXPECT_EQ(std::string(certificate.begin(), certificate.end()), signer);
  }
  const std::string values = KZ4XAdESTestAccess::GetXadesXLData(x, qualifying);
  EXPECT_EQ(values.rfind("<xades:CertificateValues", 0), 0u) << values;
  EXPECT_NE(values.find("</xades:CertificateValues><xades:RevocationValues"), std::string::npos);
  const std::string archive = KZ4XAdESTestAccess::GetXadesAData(x, qualifying);
  EXPECT_NE(archive.find("Id-ATS-1"), std::string::npos);
  EXPECT_EQ(archive.find("Id-ATS-2"), std::string::npos);
  KZ4XMLObject bare;
  ASSERT_GE(bare.setXml(StampedSignature(false).c_str(), true), 0);
  nodes.clear();
  ASSERT_EQ(KZ4XAdESTestAccess::GetPrefix(x, bare.getDoc(), ds, xades, nodes), 2);
  qualifying.setDoc(nodes[1]);
  EXPECT_EQ(KZ4XAdESTestAccess::GetXadesXLData(x, qualifying), "");
  EXPECT_EQ(KZ4XAdESTestAccess::GetXadesAData(x, qualifying), "");
}

}  // namespace
