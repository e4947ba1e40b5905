// Complete certificate and revocation references written by AddXAdESC, with certificates and
// CRLs supplied by AddDataToXAdESC, compared with what openssl says of the test PKI's files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "tests/ValidationDataTestSupport.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;
using namespace xltest;

// The part of the text from the start tag of the element to its end tag.
std::string ElementOf(const std::string& text, const std::string& name) {
  // Takes the qualified name, prefix included. The start tag is searched for without its ">", so
  // an element with attributes is found too. An empty result makes later counts and lists come out
  // empty, so a missing element shows as a failed comparison.
  const size_t start = text.find("<" + name);
  const size_t end = text.find("</" + name + ">");
  if (start == std::string::npos || end == std::string::npos) {
    return {};
  }
  // The 3 added to the name's length stands for "</" and ">": for "xades:CertRefs", 14 characters,
  // the end tag is 17 long.
  return text.substr(start, end + name.size() + 3 - start);
}

// Adds to the PKI fixture two readers that get expected values from outside tools, and two helpers
// that run the engine and check its output. The expected serials and times therefore do not come
// from the code under test.
class CompleteRefs : public PkiAndResponder {
 protected:

  // The decimal serial number of a certificate, as openssl and python read it.
  std::string DecimalSerial(const fs::path& der) {
    // openssl prints "serial=" and hexadecimal digits; what follows the "=" goes to python, whose
    // integers have no size limit and accept a leading minus. "C3" becomes 195.
    const std::string line =
        Tool({"openssl", "x509", "-inform", "DER", "-in", der.string(), "-noout", "-serial"});
    return Trimmed(Tool({"python3", "-c", "import sys; print(int(sys.argv[1], 16))",
                         Trimmed(line.substr(line.find('=') + 1))}));
  }

  // The CRL's lastUpdate as openssl prints it, in the IssueTime form.
  std::string IssueTime(const fs::path& crl) {
    // The text after the "=" is a date in words; date parses it and prints it in UTC, so the
    // result does not depend on the machine's time zone.
    const std::string line = Tool({"openssl", "crl", "-inform", "DER", "-in", crl.string(),
                                   "-noout", "-lastupdate"});
    return Trimmed(Tool({"date", "-u", "-d", Trimmed(line.substr(line.find('=') + 1)),
                         "+%Y-%m-%dT%H:%M:%SZ"}));
  }

  // Each call loads the text into a new object, so nothing supplied to or remembered by an earlier
  // object can reach the result. The checks are EXPECT because an ASSERT cannot be used in a
  // function that returns a value.
  std::string AddC(const std::string& text, bool clear = false) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str()));
    EXPECT_EQ(x.AddXAdESC(0, "", clear), 0) << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    return Signed(x);
  }

  // Puts the text through three separate judges: the schema, the engine's own verification and
  // xmlsec. Adding unsigned properties must not disturb the signed parts, and the last two would
  // show it if it did. A failed ASSERT here ends this helper only; the calling test goes on.
  void ExpectChecksPass(const std::string& out) {
    XmllintSchema(out);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, out.c_str()));
    bool valid = false;
    EXPECT_TRUE(x.VerifySignature(0, &valid)) << ErrorText(x);
    EXPECT_TRUE(valid);
    const std::string id = SignatureId(out);
    const auto check = XmlsecVerify(m_pki, m_dir.WriteFile(id + ".xml", out), id);
    EXPECT_EQ(check.exitCode, 0) << check.err;
  }

};

// The whole path with everything installed: the references written for a signer, their digests,
// serials, times and addresses, and then a second run over the finished output.
TEST_F(CompleteRefs, InstalledChainAndCrlsAreReferenced) {
  const Signer signer = MakeSigner(m_pki, m_dir.path(), "XC Pelny", IndexEntry::kNone, m_port);
  // The store is a named local so that it lives to the end of the test; the engine looks for the
  // chain during both AddC calls below.
  const ChainStore store(m_pki, signer);
  const std::string out = AddC(SignWith(signer));
  const std::string certificates = ElementOf(out, "xades:CompleteCertificateRefs");
  const std::string revocations = ElementOf(out, "xades:CompleteRevocationRefs");
  EXPECT_NE(certificates.find("Id=\"Id-CERT-REFS-0\""), std::string::npos);
  EXPECT_NE(revocations.find("Id=\"Id-REV-REFS-0\""), std::string::npos);
  // The expected order is from the signer up to the root. Digests and serials are gathered in the
  // same loop, so that position n in both lists stands for the same certificate.
  const std::vector<fs::path> chain = {signer.der, m_pki / "intermediate.der", m_pki / "root.der"};
  std::vector<std::string> digests;
  std::vector<std::string> serials;
  for (const fs::path& der : chain) {
    digests.push_back(Sha1Base64Of(der));
    serials.push_back(DecimalSerial(der));
  }
  EXPECT_EQ(ElementTexts(certificates, "ds:DigestValue"), digests);
  EXPECT_EQ(ElementTexts(certificates, "ds:X509SerialNumber"), serials);
  EXPECT_EQ(ElementTexts(certificates, "ds:X509IssuerName").size(), 3u);
  // Three certificates need only two lists: the intermediate's covers the signer, and the root's
  // covers the intermediate and the root. They are expected in chain order.
  const std::vector<fs::path> crls = {m_pki / "crl-intermediate.crl.der",
                                      m_pki / "crl-root.crl.der"};
  EXPECT_EQ(ElementTexts(revocations, "ds:DigestValue"),
            (std::vector<std::string>{Sha1Base64Of(crls[0]), Sha1Base64Of(crls[1])}));
  EXPECT_EQ(ElementTexts(revocations, "xades:IssueTime"),
            (std::vector<std::string>{IssueTime(crls[0]), IssueTime(crls[1])}));
  EXPECT_NE(revocations.find("URI=\"http://127.0.0.1/crl/intermediate.crl\""), std::string::npos);
  EXPECT_NE(revocations.find("URI=\"http://127.0.0.1/crl/root.crl\""), std::string::npos);
  ExpectChecksPass(out);

  // A second call merges into the references already there.
  const std::string again = AddC(out);
  // The closing ">" in the searched text matters. "<xades:Cert>" does not match CertRefs or
  // CertDigest, and "<xades:CRLRef>" does not match CRLRefs. CompleteCertificateRefs is searched
  // for without it because that element carries an Id.
  EXPECT_EQ(Occurrences(again, "<xades:CompleteCertificateRefs"), 1u);
  EXPECT_EQ(Occurrences(again, "<xades:CertRefs>"), 1u);
  EXPECT_EQ(Occurrences(ElementOf(again, "xades:CompleteCertificateRefs"), "<xades:Cert>"), 3u);
  EXPECT_EQ(Occurrences(again, "<xades:CRLRefs>"), 1u);
  EXPECT_EQ(Occurrences(again, "<xades:CRLRef>"), 2u);
  ExpectChecksPass(again);
}

// The time stamp brings in a second chain that meets the signer's. A certificate in both must be
// referenced once.
TEST_F(CompleteRefs, TimeStampAuthoritySharesTheChainWithoutDuplicates) {
  const Signer signer = MakeSigner(m_pki, m_dir.path(), "XC Znacznik", IndexEntry::kNone, m_port);
  const ChainStore store(m_pki, signer);
  const std::string stamped = WithUnsigned(
      SignWith(signer), SignatureTimeStamp(TimeStampToken(m_pki, m_dir.path(), "c")));
  const std::string out = AddC(stamped);
  // The time-stamp authority's certificate is added after the signer's chain, giving four digests;
  // the intermediate and root are not repeated for it. The CRL count stays at two for the same
  // reason.
  EXPECT_EQ(ElementTexts(ElementOf(out, "xades:CompleteCertificateRefs"), "ds:DigestValue"),
            (std::vector<std::string>{Sha1Base64Of(signer.der),
                                      Sha1Base64Of(m_pki / "intermediate.der"),
                                      Sha1Base64Of(m_pki / "root.der"),
                                      Sha1Base64Of(m_pki / "tsa.der")}));
  EXPECT_EQ(Occurrences(out, "<xades:CRLRef>"), 2u);
  ExpectChecksPass(out);
}

// Supplied data has to fill the gap the stores leave. The same signature is extended first without
// it and then with it, so the difference in the chain comes from the supplied data alone.
TEST_F(CompleteRefs, SuppliedCertificatesAndCrlsExtendTheChain) {
  const Signer signer = MakeSigner(m_pki, m_dir.path(), "XC Dostarczone", IndexEntry::kNone, m_port);
  const ChainStore store(m_pki, signer, false);
  const std::string signedText = SignWith(signer);
  // Without the intermediate in the stores the chain stops at the signer.
  EXPECT_EQ(ElementTexts(ElementOf(AddC(signedText), "xades:CompleteCertificateRefs"),
                         "ds:DigestValue"),
            std::vector<std::string>{Sha1Base64Of(signer.der)});

  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, signedText.c_str()));
  const std::string intermediate = "file://" + (m_pki / "intermediate.der").string();
  // Kind 0 is a certificate and kind 1 a CRL. Mode 0 reads the file the source names, while mode 1
  // takes Base64 from the last argument and uses the source as a label.
  ASSERT_EQ(x.AddDataToXAdESC(0, 0, intermediate.c_str(), nullptr), 0) << ErrorText(x);
  ASSERT_EQ(x.AddDataToXAdESC(0, 1, "root",
                              BytesToBase64Text(ReadBytes(m_pki / "root.der")).c_str()),
            0);
  ASSERT_EQ(x.AddDataToXAdESC(
                1, 1, "urn:kz4:crl-intermediate",
                BytesToBase64Text(ReadBytes(m_pki / "crl-intermediate.crl.der")).c_str()),
            0);
  // The data must be supplied to this same object before this call. The true flag drops it once
  // the call has used it, which the end of the test checks.
  ASSERT_EQ(x.AddXAdESC(0, "", true), 0) << ErrorText(x);
  const std::string out = Signed(x);
  const std::string certificates = ElementOf(out, "xades:CompleteCertificateRefs");
  EXPECT_EQ(ElementTexts(certificates, "ds:DigestValue"),
            (std::vector<std::string>{Sha1Base64Of(signer.der),
                                      Sha1Base64Of(m_pki / "intermediate.der"),
                                      Sha1Base64Of(m_pki / "root.der")}));
  EXPECT_EQ(ElementTexts(certificates, "ds:X509SerialNumber")[1],
            DecimalSerial(m_pki / "intermediate.der"));
  const std::string revocations = ElementOf(out, "xades:CompleteRevocationRefs");
  // The label given with the CRL comes back as the reference's URI, in the place where an
  // installed CRL has its download address.
  EXPECT_NE(revocations.find("URI=\"urn:kz4:crl-intermediate\""), std::string::npos);
  EXPECT_EQ(ElementTexts(revocations, "ds:DigestValue").front(),
            Sha1Base64Of(m_pki / "crl-intermediate.crl.der"));
  ExpectChecksPass(out);

  // The clear flag forgot the supplied data: the same call now stops at the signer again.
  KZ4XAdES y;
  ASSERT_TRUE(y.SetSignatureFile(1, signedText.c_str()));
  // The object that was given the data is loaded again, since only that one can show the data is
  // gone. Loading alone must not be taken for the clearing; the flag on the earlier call did it.
  ASSERT_EQ(x.SetSignatureFile(1, signedText.c_str()), true);
  ASSERT_EQ(x.AddXAdESC(0, "", false), 0);
  EXPECT_EQ(Occurrences(ElementOf(Signed(x), "xades:CompleteCertificateRefs"), "<xades:Cert>"), 1u);
}

// Guards the sign of the serial: the octets 00 C3 are 195, while C3 without the leading zero would
// read as -61 in DER.
TEST_F(CompleteRefs, SerialNumberWithALeadingZeroOctet) {
  // 0xC3 has its high bit set, so its DER content is 00 C3.
  const Signer signer =
      MakeSigner(m_pki, m_dir.path(), "XC Numer", IndexEntry::kNone, m_port, true, "C3");
  const ChainStore store(m_pki, signer, true, true);
  const std::string out = AddC(SignWith(signer));
  // The search runs over the whole document, so back() takes its last serial number. The next
  // check allows one Cert only, so the reference stands for the signer without any issuer.
  EXPECT_EQ(ElementTexts(out, "ds:X509SerialNumber").back(), "195");
  EXPECT_EQ(Occurrences(ElementOf(out, "xades:CompleteCertificateRefs"), "<xades:Cert>"), 1u);
  XmllintSchema(out);
}

TEST_F(CompleteRefs, NegativeSerialNumberWithItsSign) {
  const Signer signer =
      MakeSigner(m_pki, m_dir.path(), "XC Ujemny", IndexEntry::kNone, m_port, false, "-1F2E3D4C5B6A");
  const ChainStore store(m_pki, signer);
  const std::string out = AddC(SignWith(signer));
  const std::vector<std::string> serials = {DecimalSerial(signer.der),
                                            DecimalSerial(m_pki / "intermediate.der"),
                                            DecimalSerial(m_pki / "root.der")};
  // Checks the test's own helper first. If openssl or python dropped the minus, the comparison
  // below would expect the wrong number; 0x1F2E3D4C5B6A is 34283457370986.
  ASSERT_EQ(serials[0], "-34283457370986");
  EXPECT_EQ(ElementTexts(ElementOf(out, "xades:CompleteCertificateRefs"), "ds:X509SerialNumber"),
            serials);
  ExpectChecksPass(out);
}

// No signature is loaded in any case, so each answer depends on the arguments alone.
TEST_F(CompleteRefs, SupplyRefusals) {
  // Forty bytes of the letter A decode from Base64 without trouble but are neither a certificate
  // nor a CRL, so the refusal comes from parsing and not from decoding.
  const std::string notCertificate = BytesToBase64Text(Bytes(40, 0x41));
  const std::string missing = "file://" + (m_dir.path() / "missing.der").string();
  struct Case {
    const char* name;
    int32_t kind;
    int32_t mode;
    const char* source;
    const char* data;
    int32_t result;
    uint32_t code;
  };
  // The result tells how far the call got: -1 for arguments that cannot be used, -2 when no bytes
  // could be had, -3 for bytes that are no certificate, -4 for bytes that are no CRL. "!!!!" is
  // given but yields nothing, hence -2, while a null pointer in mode 1 gives -1. Mode -1 asks for
  // clearing; kind 2 is refused there although mode 1 accepts it.
  const Case cases[] = {
      {"clear of kind 2", 2, -1, nullptr, nullptr, -1, KZ4ER_INVALID_ARGUMENT},
      {"kind 3", 3, 1, "x", "QUJD", -1, KZ4ER_INVALID_ARGUMENT},
      {"mode 2", 0, 2, "x", "QUJD", -1, KZ4ER_INVALID_ARGUMENT},
      {"nothing given", 0, 0, nullptr, nullptr, -1, KZ4ER_INVALID_ARGUMENT},
      {"mode 1 without data", 0, 1, "x", nullptr, -1, KZ4ER_INVALID_ARGUMENT},
      {"data that decodes to nothing", 0, 1, "x", "!!!!", -2, KZ4ER_INVALID_ARGUMENT},
      {"missing file", 0, 0, missing.c_str(), nullptr, -2, KZ4ER_XADES_NOT_FOUND},
      {"no certificate", 0, 1, "x", notCertificate.c_str(), -3, KZ4ER_XADES_INCORRECT},
      {"no CRL", 1, 1, "x", notCertificate.c_str(), -4, KZ4ER_XADES_PASSWORD_INCORRECT},
      {"kind 2 stores nothing", 2, 1, "x", "QUJD", 0, KZ4ER_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case keeps the error code of one case from standing in for that of the
    // next.
    KZ4XAdES x;
    EXPECT_EQ(x.AddDataToXAdESC(c.kind, c.mode, c.source, c.data), c.result);
    EXPECT_EQ(x.GetLastError(), c.code);
  }
}

TEST_F(CompleteRefs, ExtendRefusalsLeaveTheDocument) {
  const Signer signer = MakeSigner(m_pki, m_dir.path(), "XC Odmowy", IndexEntry::kNone, m_port);
  const ChainStore store(m_pki, signer);
  const Bytes token = TimeStampToken(m_pki, m_dir.path(), "c-archive");
  // The empty reference element stands before the archive time stamp, which therefore covers it.
  // Merging references into it would change what the stamp protects, so the call must refuse.
  const std::string archived = WithUnsigned(
      SignWith(signer),
      "<xades:CompleteCertificateRefs Id=\"Id-CERT-REFS-0\"><xades:CertRefs/>"
      "</xades:CompleteCertificateRefs><xades:ArchiveTimeStamp><xades:EncapsulatedTimeStamp>" +
          BytesToBase64Text(token) + "</xades:EncapsulatedTimeStamp></xades:ArchiveTimeStamp>");
  struct Case {
    const char* name;
    int32_t index;
    const char* id;
    int32_t result;
    uint32_t code;
  };
  // Two cases share the result -1, so only the error code tells a bad argument from a covered
  // element. In the second case index 0 does name a signature, yet the unknown Id decides.
  const Case cases[] = {
      {"no Id and a negative index", -1, "", -1, KZ4ER_INVALID_ARGUMENT},
      {"an Id of no signature", 0, "ZOLM-Signature-Id-77", -2, KZ4ER_XADES_NOT_FOUND},
      {"references an archive time stamp covers", 0, "", -1, KZ4ER_XADES_ARCHIVE_COVERED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, archived.c_str()));
    // The baseline is what the object itself gives back after loading, not the text passed in, so
    // a difference in serialization cannot be mistaken for an edit.
    const std::string loaded = Signed(x);
    EXPECT_EQ(x.AddXAdESC(c.index, c.id, false), c.result);
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(Signed(x), loaded);
  }
}

// The Id for certificate references is put on a revocation element on purpose. Looking only at
// elements of the matching kind would miss it and produce a duplicate Id; number 0 is taken, so 1
// must be used.
TEST_F(CompleteRefs, TakenNumbersAreSkipped) {
  const Signer signer = MakeSigner(m_pki, m_dir.path(), "XC Numery", IndexEntry::kNone, m_port);
  const ChainStore store(m_pki, signer);
  const std::string taken = WithUnsigned(
      SignWith(signer), "<xades:CompleteRevocationRefs Id=\"Id-CERT-REFS-0\"/>");
  const std::string out = AddC(taken);
  EXPECT_NE(out.find("Id=\"Id-CERT-REFS-1\""), std::string::npos);
  // The existing CompleteRevocationRefs keeps its Id and receives the CRL references.
  EXPECT_EQ(Occurrences(out, "<xades:CompleteRevocationRefs"), 1u);
  EXPECT_EQ(Occurrences(out, "<xades:CRLRef>"), 2u);
  XmllintSchema(out);
}

// A CRL of the test PKI's intermediate whose thisUpdate is the given time, made with a database
// of the test's own (the shared one is left alone).
fs::path IntermediateCrl(const fs::path& pki, const fs::path& dir, const std::string& lastUpdate) {
  // The directory name contains the time, so calls with different times each get their own
  // database, configuration and output.
  const fs::path db = dir / ("crl-db-" + lastUpdate);
  fs::create_directories(db);
  // openssl ca wants its database file to exist. An empty one is enough and gives a CRL that lists
  // no revoked certificate.
  std::ofstream(db / "index.txt").flush();
  const fs::path config = db / "ca.cnf";
  // The unnamed stream closes at the end of the statement, so the configuration is fully on disk
  // before openssl reads it.
  std::ofstream(config) << "[ ca ]\ndefault_ca = crl_ca\n[ crl_ca ]\ndatabase = "
                        << (db / "index.txt").string() << "\ndefault_md = sha256\n";
  const fs::path pem = db / "crl.pem";
  const fs::path der = db / "crl.der";
  // The configuration sets no time until the next CRL, so -crldays has to give one or openssl
  // refuses to make the list.
  Tool({"openssl", "ca", "-batch", "-gencrl", "-config", config.string(), "-keyfile",
        (pki / "intermediate.key").string(), "-cert", (pki / "intermediate.crt").string(),
        "-crl_lastupdate", lastUpdate, "-crldays", "1", "-out", pem.string()});
  Tool({"openssl", "crl", "-in", pem.string(), "-outform", "DER", "-out", der.string()});
  return der;
}

TEST_F(CompleteRefs, CrlTimesInBothForms) {
  const Signer signer = MakeSigner(m_pki, m_dir.path(), "XC Czasy", IndexEntry::kNone, m_port);
  const ChainStore store(m_pki, signer);
  const std::string signedText = SignWith(signer);
  struct Case {
    const char* name;
    const char* lastUpdate;
    const char* issueTime;
  };
  // A UTCTime has a two-digit year: 99 must become 1999 and 23 must become 2023. The year 2051
  // lies outside that range, so it is given as a GeneralizedTime with four digits.
  const Case cases[] = {
      {"UTCTime of the last century", "990102120000Z", "1999-01-02T12:00:00Z"},
      {"UTCTime of this century", "230102120000Z", "2023-01-02T12:00:00Z"},
      {"GeneralizedTime", "20510102120000Z", "2051-01-02T12:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path crl = IntermediateCrl(m_pki, m_dir.path(), c.lastUpdate);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, signedText.c_str()));
    ASSERT_EQ(x.AddDataToXAdESC(1, 1, "urn:kz4:crl", BytesToBase64Text(ReadBytes(crl)).c_str()), 0);
    ASSERT_EQ(x.AddXAdESC(0, "", false), 0) << ErrorText(x);
    const std::string revocations = ElementOf(Signed(x), "xades:CompleteRevocationRefs");
    // front() expects the supplied CRL ahead of any other. The digest at the same position shows
    // that the time was read from this very CRL.
    EXPECT_EQ(ElementTexts(revocations, "xades:IssueTime").front(), c.issueTime);
    EXPECT_EQ(ElementTexts(revocations, "ds:DigestValue").front(), Sha1Base64Of(crl));
    XmllintSchema(Signed(x));
  }
}

TEST_F(CompleteRefs, ASignatureWhoseCertificateIsNoneIsRefused) {
  const Signer signer = MakeSigner(m_pki, m_dir.path(), "XC Zepsuty", IndexEntry::kNone, m_port);
  const ChainStore store(m_pki, signer);
  std::string text = SignWith(signer);
  // "<ds:X509Certificate>" is 20 characters long, so start is the first character of the Base64
  // text.
  const size_t start = text.find("<ds:X509Certificate>") + 20;
  // Valid Base64 content that is no certificate: the first two bytes announce a SEQUENCE of 48
  // bytes, 50 with its header, and the remaining 10 of the 60 would be left over.
  const Bytes notCertificate(60, 0x30);
  text.replace(start, text.find("</ds:X509Certificate>") - start,
               BytesToBase64Text(notCertificate));
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, text.c_str()));
  const std::string loaded = Signed(x);
  EXPECT_EQ(x.AddXAdESC(0, "", false), -2);
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_NOT_FOUND);
  EXPECT_EQ(Signed(x), loaded);
  // Validation values keep such bytes as one item of their own, with nothing gathered for it.
  ASSERT_TRUE(x.AddXadesXL(0, "", 0, "")) << ErrorText(x);
  EXPECT_EQ(IdsStartingWith(Signed(x), "Id-CERT-0-"),
            std::vector<std::string>{"Id-CERT-0-0-SIGNER"});
  EXPECT_EQ(ValueOfId(Signed(x), "Id-CERT-0-0-SIGNER"), notCertificate);
  EXPECT_EQ(Occurrences(Signed(x), "RevocationValues"), 0u);
}

}  // namespace
