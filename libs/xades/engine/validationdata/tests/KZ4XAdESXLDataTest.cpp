// Reading, deleting and inserting validation values: the lists ReadDataXadesXL fills, the three
// getters, the edits of the chosen signature's own CertificateValues and RevocationValues, and a
// later signature's edited values put back into its file by ReplaceDataInXadesXL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "tests/ValidationDataTestSupport.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;
using namespace xltest;

using Getter = int32_t (KZ4XAdES::*)(unsigned char*, int32_t, int32_t, int32_t*);

// Every entry of one list, read the way the program reads them: the count, each length, then
// each entry with a buffer of exactly that length.
std::vector<Bytes> Entries(KZ4XAdES& x, Getter getter) {
  // The count starts at -1, so if the getter leaves it alone the loop does not run and the list
  // comes out empty.
  int32_t count = -1;
  (x.*getter)(nullptr, 0, 0, &count);
  std::vector<Bytes> entries;
  for (int32_t i = 0; i < count; ++i) {
    // A null buffer makes the call a length query. The second call must return the same length,
    // which also shows that a buffer of exactly that size is accepted.
    const int32_t length = (x.*getter)(nullptr, 0, i, nullptr);
    EXPECT_GT(length, 0);
    Bytes entry(static_cast<size_t>(length));
    EXPECT_EQ((x.*getter)(entry.data(), length, i, nullptr), length);
    entries.push_back(entry);
  }
  return entries;
}

// Prepares once for each test a signer, the stores holding its chain and a signed document that
// has no validation values yet. The tests add values through AddXL or write them in by hand.
class ValidationData : public PkiAndResponder {
 protected:
  void SetUp() override {
    PkiAndResponder::SetUp();
    // A skip in the base SetUp returns from that function only. Without this check the lines below
    // would go on and use a PKI that was not set up.
    if (IsSkipped()) {
      return;
    }
    // The order is fixed: the store needs the signer, and signing follows both. kGood gives the
    // signer an entry the responder can answer for, since the first test expects an OCSP response
    // among the values.
    m_signer = MakeSigner(m_pki, m_dir.path(), "XL Odczyt", IndexEntry::kGood, m_port);
    m_store = std::make_unique<ChainStore>(m_pki, m_signer);
    m_signed = SignWith(m_signer);
    ASSERT_FALSE(m_signed.empty());
  }

  // Works in an object of its own and hands back only text, so a test that loads the result has to
  // find everything in the document.
  std::string AddXL(const std::string& text) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str()));
    EXPECT_TRUE(x.AddXadesXL(0, "", 0, "")) << ErrorText(x);
    return Signed(x);
  }

  Signer m_signer;
  // A pointer, because the store can be made only once SetUp has a signer. Members are destroyed
  // in reverse order, so the store goes before the signer it was made from.
  std::unique_ptr<ChainStore> m_store;
  std::string m_signed;
};

TEST_F(ValidationData, ReadsBackWhatWasWrittenAndDeleteThenInsertRoundTrips) {
  const std::string withValues = AddXL(m_signed);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, withValues.c_str()));
  const std::vector<Bytes> certificates = {ReadBytes(m_signer.der),
                                           ReadBytes(m_pki / "intermediate.der"),
                                           ReadBytes(m_pki / "root.der")};
  // The root's CRL covers the intermediate and the root, and is written once.
  const std::vector<Bytes> crls = {ReadBytes(m_pki / "crl-intermediate.crl.der"),
                                   ReadBytes(m_pki / "crl-root.crl.der")};
  // No file holds the responder's answer, so the expected bytes are taken from the document by Id.
  // The check that they are not empty keeps the later comparison from passing on nothing.
  const std::vector<Bytes> answers = {ValueOfId(withValues, "Id-OCSP-0-0-SIGNER")};
  ASSERT_FALSE(answers.front().empty());
  const auto expectLists = [&](KZ4XAdES& reader) {
    EXPECT_EQ(Entries(reader, &KZ4XAdES::GetCertFromXadesXL), certificates);
    EXPECT_EQ(Entries(reader, &KZ4XAdES::GetCRLFromXadesXL), crls);
    EXPECT_EQ(Entries(reader, &KZ4XAdES::GetOCSPFromXadesXL), answers);
  };
  // The second round shows that reading replaces the lists instead of adding to them: three
  // certificates must stay three, not become six.
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE(reading);
    ASSERT_EQ(x.ReadDataXadesXL(), 1) << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    expectLists(x);
  }

  // Cuts one piece from the start of CertificateValues to the end of RevocationValues, which
  // relies on the two standing side by side in that order. The piece has two top elements, so
  // insertion must accept a fragment and not just a document with one root.
  const size_t start = withValues.find("<xades:CertificateValues");
  const std::string endTag = "</xades:RevocationValues>";
  const std::string block =
      withValues.substr(start, withValues.find(endTag) + endTag.size() - start);
  // Success is 0 for deleting and inserting but 1 for reading, so the results of these calls
  // cannot be checked alike.
  ASSERT_EQ(x.DeleteDataFromXadesXL(), 0);
  EXPECT_EQ(Signed(x).find("CertificateValues"), std::string::npos);
  EXPECT_EQ(Signed(x).find("RevocationValues"), std::string::npos);
  // The lists describe the document as it was read until it is read again.
  EXPECT_EQ(Entries(x, &KZ4XAdES::GetCertFromXadesXL).size(), 3u);
  ASSERT_EQ(x.ReadDataXadesXL(), 1);
  EXPECT_TRUE(Entries(x, &KZ4XAdES::GetCertFromXadesXL).empty());

  ASSERT_EQ(x.InsertDataInXadesXL(block.c_str()), 0) << ErrorText(x);
  ASSERT_EQ(x.ReadDataXadesXL(), 1);
  expectLists(x);
  const std::string restored = Signed(x);
  XmllintSchema(restored);
  bool valid = false;
  EXPECT_TRUE(x.VerifySignature(0, &valid));
  EXPECT_TRUE(valid);
  // A separate object judges the type from the text alone, without anything x may still hold from
  // the edits.
  KZ4XAdES inspector;
  EXPECT_EQ(inspector.GetXadesType(1, restored.c_str(), 0), 0x11);
}

TEST_F(ValidationData, GetterEdges) {
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, AddXL(m_signed).c_str()));
  ASSERT_EQ(x.ReadDataXadesXL(), 1);
  const Bytes signer = ReadBytes(m_signer.der);
  const int32_t length = static_cast<int32_t>(signer.size());
  struct Case {
    const char* name;
    int32_t index;
    int32_t size;  // -1: no buffer
    int32_t result;
    bool copied;
  };
  // A buffer that is one byte short still gets the full length as its answer, but nothing is
  // copied. A caller must therefore compare the result with its buffer size and not just look for
  // a positive number. With three entries, index 3 is the first one out of range.
  const Case cases[] = {
      {"size query", 0, -1, length, false},
      {"exact buffer", 0, length, length, true},
      {"one byte short", 0, length - 1, length, false},
      {"index equal to the count", 3, length, -1, false},
      {"negative index", -1, length, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler 0xEE shows a partial copy as well as a full one: when nothing may be copied, each
    // byte must still have it.
    Bytes buffer(static_cast<size_t>(length), 0xEE);
    int32_t count = -7;
    EXPECT_EQ(x.GetCertFromXadesXL(c.size < 0 ? nullptr : buffer.data(), c.size < 0 ? 0 : c.size,
                                   c.index, &count),
              c.result);
    // The count is written for refused indexes too, and the value -7 set before the call proves
    // that it was. An index out of range is an answer, not an error, so the last error stays
    // KZ4ER_OK.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    EXPECT_EQ(buffer, c.copied ? signer : Bytes(static_cast<size_t>(length), 0xEE));
  }
}

// A signature without values is a normal case: reading succeeds and the lists are empty. Index 0
// is then already past the end, which is why the getters give -1.
TEST_F(ValidationData, SignatureWithoutValues) {
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, m_signed.c_str()));
  ASSERT_EQ(x.ReadDataXadesXL(), 1);
  for (Getter getter :
       {&KZ4XAdES::GetCertFromXadesXL, &KZ4XAdES::GetCRLFromXadesXL, &KZ4XAdES::GetOCSPFromXadesXL}) {
    int32_t count = -7;
    EXPECT_EQ((x.*getter)(nullptr, 0, 0, &count), -1);
    EXPECT_EQ(count, 0);
  }
  // Deleting nothing succeeds; inserting needs unsigned signature properties.
  EXPECT_EQ(x.DeleteDataFromXadesXL(), 0);
  const std::string loaded = Signed(x);
  // Unlike AddXadesXL, inserting does not make the missing parent element; it fails and leaves the
  // document as loaded.
  EXPECT_EQ(x.InsertDataInXadesXL("<xades:CertificateValues/>"), -1);
  EXPECT_EQ(Signed(x), loaded);
}

TEST_F(ValidationData, EntriesThatDoNotQualifyEndOrSkipTheirList) {
  const Bytes signer = ReadBytes(m_signer.der);
  const Bytes intermediate = ReadBytes(m_pki / "intermediate.der");
  const Bytes crl = ReadBytes(m_pki / "crl-root.crl.der");
  const fs::path answerFile = m_dir.path() / "good.der";
  // Fetches a real successful response from the running responder. -noverify keeps openssl from
  // judging the responder's certificate, as only the bytes written by -respout are wanted here.
  Tool({"openssl", "ocsp", "-issuer", (m_pki / "intermediate.crt").string(), "-cert",
        m_signer.pem.string(), "-url", "http://127.0.0.1:" + std::to_string(m_port) + "/ocsp",
        "-respout", answerFile.string(), "-noverify"});
  const Bytes good = ReadBytes(answerFile);
  const std::string unauthorized = "MAMKAQY=";  // OCSPResponse with status unauthorized only
  const auto value = [](const char* name, const std::string& text) {
    return std::string("<xades:") + name + ">" + text + "</xades:" + name + ">";
  };
  // Each list has a good entry after its bad ones, and that entry shows whether reading went on.
  // The third certificate is missing from the result because "!!!!" ends that list, giving two of
  // five. The last CRL is present because the same text is only passed over there, giving two of
  // four. The second good OCSP response is lost behind the unsuccessful one, giving one of three.
  const std::string values =
      "<xades:CertificateValues>" + value("EncapsulatedX509Certificate", BytesToBase64Text(signer)) +
      value("EncapsulatedX509Certificate", "AAAA") +  // no certificate: passed over
      value("EncapsulatedX509Certificate", BytesToBase64Text(intermediate)) +
      value("EncapsulatedX509Certificate", "!!!!") +  // decodes to nothing: the list ends
      value("EncapsulatedX509Certificate", BytesToBase64Text(signer)) +
      "</xades:CertificateValues><xades:RevocationValues><xades:CRLValues>" +
      value("EncapsulatedCRLValue", BytesToBase64Text(crl)) +
      value("EncapsulatedCRLValue", "AAAA") +  // no CRL: passed over
      value("EncapsulatedCRLValue", "!!!!") +  // decodes to nothing: passed over
      value("EncapsulatedCRLValue", BytesToBase64Text(crl)) +
      "</xades:CRLValues><xades:OCSPValues>" +
      value("EncapsulatedOCSPValue", BytesToBase64Text(good)) +
      value("EncapsulatedOCSPValue", unauthorized) +  // not successful: the list ends
      value("EncapsulatedOCSPValue", BytesToBase64Text(good)) +
      "</xades:OCSPValues></xades:RevocationValues>";
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, WithUnsigned(m_signed, values).c_str()));
  ASSERT_EQ(x.ReadDataXadesXL(), 1);
  EXPECT_EQ(Entries(x, &KZ4XAdES::GetCertFromXadesXL), (std::vector<Bytes>{signer, intermediate}));
  EXPECT_EQ(Entries(x, &KZ4XAdES::GetCRLFromXadesXL),
            (std::vector<Bytes>{crl, crl}));
  EXPECT_EQ(Entries(x, &KZ4XAdES::GetOCSPFromXadesXL), std::vector<Bytes>{good});
}

// A countersignature can hold a CertificateValues of its own, deeper in the same tree. A search
// through all descendants would read or delete it as if it belonged to the outer signature.
TEST_F(ValidationData, ACountersignaturesValuesAreNotTheSignatures) {
  const std::string nested =
      "<xades:CounterSignature><ds:Signature xmlns:ds=\"" + std::string(kDsigNs) +
      "\"><ds:Object><xades:QualifyingProperties xmlns:xades=\"" + kXadesNs +
      "\"><xades:UnsignedProperties><xades:UnsignedSignatureProperties><xades:CertificateValues>"
      "<xades:EncapsulatedX509Certificate>" +
      BytesToBase64Text(ReadBytes(m_pki / "root.der")) +
      "</xades:EncapsulatedX509Certificate></xades:CertificateValues>"
      "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>"
      "</xades:QualifyingProperties></ds:Object></ds:Signature></xades:CounterSignature>";
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, WithUnsigned(m_signed, nested).c_str()));
  ASSERT_EQ(x.ReadDataXadesXL(), 1);
  EXPECT_TRUE(Entries(x, &KZ4XAdES::GetCertFromXadesXL).empty());
  ASSERT_EQ(x.DeleteDataFromXadesXL(), 0);
  // The one that remains is the countersignature's, so deleting succeeded without touching it.
  EXPECT_EQ(Occurrences(Signed(x), "<xades:CertificateValues>"), 1u);
}

TEST_F(ValidationData, InsertingIntoATimeStampedSignature) {
  const Bytes token = TimeStampToken(m_pki, m_dir.path(), "insert");
  // Two stamps are needed to see the place of insertion: with one, putting the values after the
  // first stamp and putting them at the end would look the same.
  const std::string stamped =
      WithUnsigned(m_signed, SignatureTimeStamp(token) + SignatureTimeStamp(token));
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, stamped.c_str()));
  // The failing calls below are compared with this serialized state. They run before the
  // successful insertion, on the same object, so they must also leave it usable.
  const std::string loaded = Signed(x);
  // Broken XML, an empty text: nothing changes.
  EXPECT_EQ(x.InsertDataInXadesXL("<xades:CertificateValues>"), -1);
  EXPECT_EQ(Signed(x), loaded);
  EXPECT_EQ(x.InsertDataInXadesXL(""), -1);
  EXPECT_EQ(x.InsertDataInXadesXL(nullptr), -1);
  EXPECT_EQ(Signed(x), loaded);

  const std::string block = "<xades:CertificateValues Id=\"Id-CERT-9\">"
                            "<xades:EncapsulatedX509Certificate Id=\"Id-CERT-9-0-SIGNER\">" +
                            BytesToBase64Text(ReadBytes(m_signer.der)) +
                            "</xades:EncapsulatedX509Certificate></xades:CertificateValues>";
  ASSERT_EQ(x.InsertDataInXadesXL(block.c_str()), 0);
  const std::string out = Signed(x);
  const size_t first = out.find("</xades:SignatureTimeStamp>");
  const size_t inserted = out.find("<xades:CertificateValues");
  // The search starts at the first stamp's end tag, whose "</" cannot match, and so finds the
  // second stamp's start tag. If nothing had been inserted, the position would be npos and the
  // second comparison would fail.
  const size_t second = out.find("<xades:SignatureTimeStamp", first);
  EXPECT_LT(first, inserted);
  EXPECT_LT(inserted, second);
  ASSERT_EQ(x.ReadDataXadesXL(), 1);
  EXPECT_EQ(Entries(x, &KZ4XAdES::GetCertFromXadesXL), std::vector<Bytes>{ReadBytes(m_signer.der)});
  XmllintSchema(out);
}

// The text of signature n of the loaded object as a signature document of its own.
std::string OwnText(KZ4XAdES& x, int32_t n) {
  // The text is copied into a string at once, so it does not depend on what later calls do to the
  // object. A null answer becomes an empty string, which the loads that use it report as a
  // failure.
  const char* own = x.GetCountersignedFile("", n);
  return own == nullptr ? std::string() : std::string(own);
}

// The second of two signatures edited on its own text (its values deleted, one certificate
// inserted) goes back into the file: only its UnsignedSignatureProperties change, both
// signatures still verify (engine and xmlsec1), and its values read back from the file are the
// edited ones. A text of another signature, or none, changes nothing.
TEST_F(ValidationData, AnEditedSignatureGoesBackIntoItsFileAlone) {
  KZ4XAdES adding;
  // The first signature gets its values before the second is added, and the second gets its own
  // afterwards. With values in both, an edit that reached the wrong signature would be visible.
  ASSERT_TRUE(adding.SetSignatureFile(1, AddXL(m_signed).c_str()));
  ASSERT_TRUE(adding.SetCertificateSHA1_2(Sha1Thumbprint(m_signer.der).c_str()));
  ASSERT_TRUE(adding.SetXMLToSign(1, "", "<faktura nr=\"8\"/>"));
  ASSERT_TRUE(adding.SignEx(0, "", "", 1 | 4, 0, 2)) << ErrorText(adding);
  KZ4XAdES extending;
  ASSERT_TRUE(extending.SetSignatureFile(1, Signed(adding).c_str()));
  ASSERT_TRUE(extending.AddXadesXL(1, "", 0, "")) << ErrorText(extending);
  const std::string both = Signed(extending);
  const std::string firstId = SignatureId(both);
  // The search for the second Id begins just behind the first, otherwise it would return the first
  // again.
  const std::string secondId = SignatureId(both, both.find(firstId) + firstId.size());
  ASSERT_FALSE(secondId.empty());
  // The Id is an attribute inside the start tag, so the search goes backwards from it to the tag's
  // beginning. From there, the first UnsignedSignatureProperties found is the second signature's.
  const size_t secondAt = both.rfind("<ds:Signature ", both.find("Id=\"" + secondId + "\""));
  const std::string usp = "<xades:UnsignedSignatureProperties";
  const std::string uspEnd = "</xades:UnsignedSignatureProperties>";
  const size_t from = both.find(usp, secondAt);
  const size_t to = both.find(uspEnd, from) + uspEnd.size();

  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, both.c_str()));
  // The offsets were measured in this text and are used on the output below. They hold only if
  // loading and writing give back the very same characters, so the test stops here if they do not.
  ASSERT_EQ(Signed(x), both);
  KZ4XAdES alone;
  ASSERT_TRUE(alone.SetSignatureFile(1, OwnText(x, 1).c_str()));
  ASSERT_EQ(alone.DeleteDataFromXadesXL(), 0);
  const std::string block = "<xades:CertificateValues Id=\"Id-CERT-9\">"
                            "<xades:EncapsulatedX509Certificate Id=\"Id-CERT-9-0-SIGNER\">" +
                            BytesToBase64Text(ReadBytes(m_signer.der)) +
                            "</xades:EncapsulatedX509Certificate></xades:CertificateValues>";
  ASSERT_EQ(alone.InsertDataInXadesXL(block.c_str()), 0);
  // The index counts from 0, so 1 is the second signature. The whole edited signature text is
  // passed, yet only its unsigned signature properties may reach the file.
  ASSERT_EQ(x.ReplaceDataInXadesXL(1, Signed(alone).c_str()), 0) << ErrorText(x);
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  const std::string out = Signed(x);
  EXPECT_EQ(out.substr(0, from), both.substr(0, from));
  // The replaced part has another length, so its end is searched for again in the output.
  // Everything before from and everything behind the end tag must match the old text character for
  // character.
  const size_t outTo = out.find(uspEnd, from) + uspEnd.size();
  EXPECT_EQ(out.substr(outTo), both.substr(to));
  EXPECT_EQ(Occurrences(out.substr(from, outTo - from), "<xades:EncapsulatedX509Certificate"), 1u);
  // Counted over the whole file: a single hit shows that the inserted certificate did not also
  // land in the first signature.
  EXPECT_EQ(Occurrences(out, "Id-CERT-9-0-SIGNER"), 1u);
  for (int32_t index : {0, 1}) {
    bool valid = false;
    EXPECT_TRUE(x.VerifySignature(index, &valid)) << index << ErrorText(x);
    EXPECT_TRUE(valid) << index;
  }
  for (const std::string& id : {firstId, secondId}) {
    const auto check = XmlsecVerify(m_pki, m_dir.WriteFile(id + ".xml", out), id, {});
    EXPECT_EQ(check.exitCode, 0) << id << check.err;
  }
  KZ4XAdES reading;
  // ReadDataXadesXL takes no index, so the second signature's values are read through an object
  // that holds that signature's own text, taken from the edited file.
  ASSERT_TRUE(reading.SetSignatureFile(1, OwnText(x, 1).c_str()));
  ASSERT_EQ(reading.ReadDataXadesXL(), 1);
  EXPECT_EQ(Entries(reading, &KZ4XAdES::GetCertFromXadesXL), std::vector<Bytes>{ReadBytes(m_signer.der)});

  struct Refusal {
    const char* name;
    int32_t index;
    std::string text;
    uint32_t code;
  };
  // All four return -1, so the error code is what tells them apart. The first text is a proper
  // signature document that belongs to the other signature. The second is a proper text with an
  // index past the two signatures present.
  const Refusal refusals[] = {
      {"the first signature's text at the second's place", 1, OwnText(x, 0), KZ4ER_XADES_NOT_FOUND},
      {"no such signature", 2, OwnText(x, 1), KZ4ER_BAD_DATA},
      {"no signature document", 1, "<faktura/>", KZ4ER_BAD_DATA},
      {"empty text", 1, "", KZ4ER_INVALID_ARGUMENT},
  };
  // The same object is used throughout and compared with the finished output each time, so a
  // change left behind by one refusal would show at once.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(x.ReplaceDataInXadesXL(r.index, r.text.c_str()), -1);
    EXPECT_EQ(x.GetLastError(), r.code);
    EXPECT_EQ(Signed(x), out);
  }
}

TEST_F(ValidationData, PreambleFailures) {
  struct Case {
    const char* name;
    std::string document;
    uint32_t code;
  };
  const Case cases[] = {
      {"no document", "", KZ4ER_BAD_DATA},
      {"plain XML-DSig", "<ds:Signature xmlns:ds=\"" + std::string(kDsigNs) +
                             "\"><ds:SignedInfo/></ds:Signature>",
       KZ4ER_BAD_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    // An empty document string means that nothing is loaded at all. The result of loading is not
    // checked, as the cases are about what the later calls answer.
    if (!c.document.empty()) {
      x.SetSignatureFile(1, c.document.c_str());
    }
    EXPECT_EQ(x.ReadDataXadesXL(), -1);
    EXPECT_EQ(x.GetLastError(), c.code);
    // The error code is checked for reading only; deleting and inserting must fail as well, even
    // though deleting from a XAdES signature without values succeeds.
    EXPECT_EQ(x.DeleteDataFromXadesXL(), -1);
    EXPECT_EQ(x.InsertDataInXadesXL("<a/>"), -1);
  }
}

}  // namespace
