// Certificate status of a signature's signer: every form of VerifyCertificate over the test PKI
// in stores of the test's own, the date texts, the CRL and OCSP switches against the loopback
// responder (which also serves CRLs and crafted answers), InstallCRL and SetOCSPAddress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChainTestSupport.h"
#include "KZ4Certificate.h"
#include "KZ4XAdES.h"
#include "ServedFile.h"
#include "tests/SignatureFixtures.h"
#include "StatusTestSupport.h"

// The protected forms, reached the way the time-stamp and countersignature checks reach them.
class StatusAccess : public KZ4XAdES {
 public:
  using KZ4XAdES::VerifyCertificate;
};

namespace {

using namespace statustest;
using kz4test::ChainStores;

// Which parts of the test PKI the stores hold.
enum Parts : unsigned {
  kRoot = 1,  // root in ROOT, intermediate in CA
  kRootCrl = 2,
  kIntermediateCrl = 4,
  kCarriedQualified = 8,  // the intermediate carried as a qualified CA
  kRootOnlyInCa = 16,     // root and intermediate in CA, nothing in ROOT
  kFull = kRoot | kRootCrl | kIntermediateCrl,
};

void Fill(const ChainStores& stores, const fs::path& pki, unsigned parts) {
  if (parts & kRoot) {
    stores.AddCertificate("ROOT", pki / "root.der");
    stores.AddCertificate("CA", pki / "intermediate.der");
  }
  if (parts & kRootOnlyInCa) {
    stores.AddCertificate("CA", pki / "root.der");
    stores.AddCertificate("CA", pki / "intermediate.der");
  }
  if (parts & kRootCrl) stores.AddCrl(pki / "crl-root.crl.der");
  if (parts & kIntermediateCrl) stores.AddCrl(pki / "crl-intermediate.crl.der");
  if (parts & kCarriedQualified) {
    fs::copy_file(pki / "intermediate.der", stores.CarriedDir() / "5014.der");
  }
}

std::string DateDaysFromNow(int days, bool withTime) {
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  char text[32];
  std::strftime(text, sizeof text, withTime ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d", std::gmtime(&t));
  return text;
}

struct Verdict {
  bool valid = false;
  uint32_t code = 0;
  std::string text;
  int32_t status = -7;
};

enum class Form { kSimple, kSix, kVerdict, kBytes };

Verdict Judge(Form form, const Bytes& der, const char* date, int32_t flags) {
  StatusAccess x;
  Verdict v;
  if (form == Form::kSimple || form == Form::kSix) {
    const std::string document = SignatureOf(der);
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
  }
  switch (form) {
    case Form::kSimple: {
      bool valid = !false;
      v.valid = x.VerifyCertificate(0, date, &valid);
      EXPECT_EQ(valid, v.valid);
      break;
    }
    case Form::kSix:
      v.valid = x.VerifyCertificate(0, date, 0, 0, flags, &v.status);
      break;
    case Form::kVerdict: {
      const std::vector<Bytes> none;
      v.valid = x.VerifyCertificate(0, date, &none, flags, &v.status, der.data(), der.size(), 0);
      break;
    }
    case Form::kBytes: {
      const int32_t result = x.VerifyCertificate(date, false, false, flags, &v.status, der);
      EXPECT_NE(result, 0);
      v.valid = result == 1;
      break;
    }
  }
  v.code = x.GetLastError();
  v.text = Description(x);
  return v;
}

struct StatusCase {
  const char* label;
  const char* cert;  // file of the test PKI without ".der"
  unsigned parts;
  int dateDays;  // the date text: days from now; 0 none (now)
  int32_t flags;
  bool valid;
  uint32_t code;
  const char* text;
};

const StatusCase kStatusCases[] = {
    {"good, CRLs installed", "signer", kFull, 0, 0, true, KZ4ER_OK,
     "Valid non-qualified certificate"},
    {"issuer carried as a qualified CA", "signer", kFull | kCarriedQualified, 0, 0, true,
     KZ4ER_CERTIFICATE_QUALIFIED, "Valid qualified certificate"},
    {"no CRL of the issuer", "signer", kFull & ~kIntermediateCrl, 0, 0, false, KZ4ER_NO_VALID_CRL,
     "Valid crl not found"},
    {"no CRL, tolerated", "signer", kFull & ~kIntermediateCrl, 0, 0x10, true, KZ4ER_OK,
     "Valid non-qualified certificate"},
    {"revoked", "signer-revoked", kFull, 0, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED,
     "Certificate revoked"},
    {"on hold", "signer-onhold", kFull, 0, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD,
     "Certificate on hold"},
    {"expired now", "signer-expired", kFull, 0, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED,
     "Certificate expired"},
    {"expired now, valid at a past date", "signer-expired", kFull, -45, 0x10, true, KZ4ER_OK,
     "Valid non-qualified certificate"},
    {"past date before the CRLs were issued", "signer-expired", kFull, -45, 0, false,
     KZ4ER_NO_VALID_CRL, "Valid crl not found"},
    {"not yet valid", "signer-notyet", kFull, 0, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_YET,
     "Certificate not valid yet"},
    {"no issuer", "signer", 0, 0, 0, false, KZ4ER_NO_ISSUER_CERTIFICATE, "Issuer not found"},
    {"issuer level only", "signer", kFull & ~kRootCrl, 0, 0x1, true, KZ4ER_OK,
     "Valid non-qualified certificate"},
    // A root the user has only in "CA" anchors no chain, whether every level is judged or one.
    {"root only in CA", "signer", kRootOnlyInCa | kRootCrl | kIntermediateCrl, 0, 0, false,
     KZ4ER_NO_ISSUER_CERTIFICATE, "Issuer not found"},
    {"root only in CA, issuer level only", "signer", kRootOnlyInCa | kRootCrl | kIntermediateCrl,
     0, 0x1, false, KZ4ER_NO_ISSUER_CERTIFICATE, "Issuer not found"},
    {"validity periods not checked", "signer-expired", kFull, 0, 0x100, true, KZ4ER_OK,
     "Valid non-qualified certificate"},
};

TEST(KZ4XAdESVerifyCertificate, EveryFormOverTheTable) {
  KZ4_REQUIRE_PKI(pki);
  for (const StatusCase& row : kStatusCases) {
    const std::string date =
        row.dateDays == 0 ? std::string() : DateDaysFromNow(row.dateDays, false);
    for (Form form : {Form::kSimple, Form::kSix, Form::kVerdict, Form::kBytes}) {
      if (form == Form::kSimple && (row.flags != 0)) {
        continue;  // the simple form has no flags
      }
      SCOPED_TRACE(std::string(row.label) + ", form " + std::to_string(static_cast<int>(form)));
      const ChainStores stores;
      Fill(stores, pki, row.parts);
      const Verdict v = Judge(form, ReadBytes(pki / (std::string(row.cert) + ".der")),
                              date.empty() ? nullptr : date.c_str(), row.flags);
      EXPECT_EQ(v.valid, row.valid);
      EXPECT_EQ(v.code, row.code);
      EXPECT_EQ(v.text, row.text);
      if (form != Form::kSimple && row.code == KZ4ER_OK && row.flags == 0) {
        EXPECT_EQ(v.status, 2);  // the signer and the intermediate
      }
    }
  }
}

// Arguments refused before anything is looked at.
TEST(KZ4XAdESVerifyCertificate, RefusedArguments) {
  KZ4_REQUIRE_PKI(pki);
  const ChainStores stores;
  Fill(stores, pki, kFull);
  const std::string document = SignatureOf(ReadBytes(pki / "signer.der"));
  StatusAccess x;
  ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
  int32_t status = 5;
  // Null valid pointer.
  EXPECT_FALSE(x.VerifyCertificate(0, nullptr, nullptr));
  EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  // A bit outside the flags and the two list bits.
  EXPECT_FALSE(x.VerifyCertificate(0, nullptr, 0, 0, 0x20, &status));
  EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_EQ(status, 0);
  // A negative number.
  EXPECT_FALSE(x.VerifyCertificate(-1, nullptr, 0, 0, 0, &status));
  EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  // No signature 3, and no document at all.
  EXPECT_FALSE(x.VerifyCertificate(3, nullptr, 0, 0, 0, &status));
  EXPECT_EQ(x.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
  EXPECT_EQ(Description(x), "Internal error - no certificate in signature node");
  StatusAccess empty;
  EXPECT_FALSE(empty.VerifyCertificate(0, nullptr, 0, 0, 0, &status));
  EXPECT_EQ(empty.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
  // The verdict refuses flags outside 0x1111; the certificate-bytes form passes them on.
  const Bytes signer = ReadBytes(pki / "signer.der");
  EXPECT_FALSE(
      x.VerifyCertificate(0, nullptr, nullptr, 0x2, &status, signer.data(), signer.size(), 0));
  EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  // A valid call after all of these still works.
  EXPECT_TRUE(x.VerifyCertificate(0, nullptr, 0, 0, 0, &status));
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
}

TEST(KZ4XAdESVerifyCertificate, DateTexts) {
  KZ4_REQUIRE_PKI(pki);
  const ChainStores stores;
  Fill(stores, pki, kFull);
  // The moment signer-expired stopped being valid, in UTC.
  const std::string end = Tool({"openssl", "x509", "-in", (pki / "signer-expired.crt").string(),
                                "-noout", "-enddate", "-dateopt", "iso_8601"});
  const std::string at = end.substr(end.find('=') + 1, 19);  // "yyyy-mm-dd HH:mm:ss"
  ASSERT_EQ(at.size(), 19u);
  const auto shifted = [&](int seconds) {
    std::tm tm{};
    strptime(at.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    const std::time_t t = timegm(&tm) + seconds;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::gmtime(&t));
    return std::string(text);
  };
  const std::string longText =
      "Zły format daty. Datę należy podawać w formacie 'yyyy-mm-dd' lub 'yyyy-mm-dd HH:mm:ss'";
  struct DateCase {
    std::string date;
    bool valid;
    uint32_t code;
    std::string text;
  };
  const DateCase cases[] = {
      {shifted(-1), true, KZ4ER_OK, "Valid non-qualified certificate"},
      {shifted(+1), false, KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "Certificate expired"},
      {at.substr(0, 4) + "/" + at.substr(5, 2) + "." + at.substr(8, 2) + "T" +
           shifted(-1).substr(11),
       true, KZ4ER_OK, "Valid non-qualified certificate"},  // separators are not examined
      {DateDaysFromNow(-45, false), true, KZ4ER_OK, "Valid non-qualified certificate"},
      {"2026-02-30", false, KZ4ER_INVALID_ARGUMENT, "Zły format daty."},
      {"1500-06-01", false, KZ4ER_INVALID_ARGUMENT, "Zły format daty."},
      {"2026-13-01", false, KZ4ER_INVALID_ARGUMENT, longText},
      {"2026-00-10", false, KZ4ER_INVALID_ARGUMENT, longText},
      {"2026-01-32", false, KZ4ER_INVALID_ARGUMENT, longText},
      {"0000-01-10", false, KZ4ER_INVALID_ARGUMENT, longText},
      {"2026-01-10 25:00:00", false, KZ4ER_INVALID_ARGUMENT, longText},
      {"2026-01-10 12:60:00", false, KZ4ER_INVALID_ARGUMENT, longText},
      {"2026-01-10 12:00:60", false, KZ4ER_INVALID_ARGUMENT, longText},
      {"26-01-10", false, KZ4ER_INVALID_ARGUMENT, longText},
      {"2026-01-10 12:00:0", false, KZ4ER_INVALID_ARGUMENT, longText},
      {"2026-01-10 ", false, KZ4ER_INVALID_ARGUMENT, longText},
      // A letter is no digit: read by its character code it would name the year 5126.
      {"2O26-01-10", false, KZ4ER_INVALID_ARGUMENT, longText},
  };
  const Bytes expired = ReadBytes(pki / "signer-expired.der");
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.date);
    for (Form form : {Form::kSix, Form::kBytes}) {
      StatusAccess x;
      bool valid = false;
      int32_t result = 0;
      if (form == Form::kSix) {
        ASSERT_TRUE(x.SetSignatureFile(1, SignatureOf(expired).c_str()));
        valid = x.VerifyCertificate(0, c.date.c_str(), 0, 0, 0x10, nullptr);
      } else {
        result = x.VerifyCertificate(c.date.c_str(), false, false, 0x10, nullptr, expired);
        valid = result == 1;
        // A bad date text answers 0, not -1.
        EXPECT_EQ(result, c.code == KZ4ER_INVALID_ARGUMENT ? 0 : (c.valid ? 1 : -1));
      }
      EXPECT_EQ(valid, c.valid);
      EXPECT_EQ(x.GetLastError(), c.code);
      EXPECT_EQ(Description(x), c.text);
    }
  }
}

}  // namespace

// A countersigner's certificate: given as text without any document, or read from the
// countersignature with the Id; the CRLs of the chain are in the stores.
TEST(KZ4XAdESVerifyCounterCert, GoodAndRevokedCountersigners) {
  KZ4_REQUIRE_PKI(pki);
  const ChainStores stores;
  Fill(stores, pki, kFull);
  const Bytes good = ReadBytes(pki / "signer.der");
  const Bytes revoked = ReadBytes(pki / "signer-revoked.der");
  // A signature by the good signer countersigned by the revoked one, and the reverse.
  const auto countersigned = [](const Bytes& outer, const Bytes& inner) {
    return SignatureOf(
        outer, " Id=\"Outer-Signature\"",
        "<ds:Object><xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\">"
        "<xades:UnsignedProperties><xades:UnsignedSignatureProperties><xades:CounterSignature>" +
            SignatureOf(inner, " Id=\"Counter-Signature\"") +
            "</xades:CounterSignature></xades:UnsignedSignatureProperties>"
            "</xades:UnsignedProperties></xades:QualifyingProperties></ds:Object>");
  };
  const struct {
    const char* name;
    std::string document;  // empty: none loaded
    std::string certificateText;
    int32_t result;
    uint32_t code;
    const char* text;
  } rows[] = {
      {"good, as text without a document", "", kz4test::Base64Of(good), 1, KZ4ER_OK,
       "Valid non-qualified certificate"},
      {"revoked, as text without a document", "", kz4test::Base64Of(revoked), -1,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "Certificate revoked"},
      {"revoked countersigner of the document", countersigned(good, revoked), "", -1,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "Certificate revoked"},
      {"good countersigner of the document", countersigned(revoked, good), "", 1, KZ4ER_OK,
       "Valid non-qualified certificate"},
      // The text wins over the document's countersigner.
      {"text given with a document", countersigned(good, good), kz4test::Base64Of(revoked), -1,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "Certificate revoked"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StatusAccess x;
    if (!row.document.empty()) {
      ASSERT_TRUE(x.SetSignatureFile(1, row.document.c_str()));
    }
    int32_t status = -7;
    EXPECT_EQ(x.VerifyCounterCert("Counter-Signature", nullptr, false, false, 0,
                                  row.certificateText.c_str(), &status),
              row.result);
    EXPECT_EQ(x.GetLastError(), row.code);
    EXPECT_EQ(Description(x), row.text);
    if (row.result == 1) {
      EXPECT_EQ(status, 2);  // the countersigner and the intermediate
    }
  }

  // No certificate: -1 and the record untouched; without a document the record says so.
  StatusAccess x;
  ASSERT_TRUE(x.SetSignatureFile(1, countersigned(good, good).c_str()));
  ASSERT_EQ(x.GetLastError(), KZ4ER_OK);
  int32_t status = -7;
  EXPECT_EQ(x.VerifyCounterCert("No-Such-Signature", nullptr, false, false, 0, "", &status), -1);
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(x.VerifyCounterCert("Counter-Signature", nullptr, false, false, 0, "!!!", &status),
            -1);
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(status, -7);
  StatusAccess empty;
  EXPECT_EQ(empty.VerifyCounterCert("Counter-Signature", nullptr, false, false, 0, nullptr,
                                    &status),
            -1);
  EXPECT_EQ(empty.GetLastError(), KZ4ER_BAD_DATA);
  EXPECT_EQ(Description(empty), "File with sign isn't added");
}
