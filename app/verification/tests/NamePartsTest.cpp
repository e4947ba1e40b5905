// Name parts of distinguished names, from DER and from their ASN.1-as-XML text: names built with
// OpenSSL here and the names of the test PKI's certificates.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "KZ4XMLDLLObject.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

namespace fs = std::filesystem;
using Parts = std::vector<std::string>;

// One attribute of a test name. The string type stands beside the raw bytes so that rows can hold
// the same text as UTF8String, BMPString or UniversalString. NameDer converts nothing, so the
// bytes must already be in the encoding that the type calls for.
struct Attribute {
  const char* type;    // short name or dotted OID
  int stringType;      // V_ASN1_* of the value as stored
  std::string bytes;   // the value's contents as stored
};

// UTF-16BE and UTF-32BE contents of a UTF-8 text of characters below U+10000.
std::string Utf16Be(const std::u16string& text) {
  std::string bytes;
  for (const char16_t c : text) {
    // High byte first: 'ż' (U+017C) gives 01 7C.
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
  }
  return bytes;
}
std::string Utf32Be(const std::u16string& text) {
  std::string bytes;
  for (const char16_t c : text) {
    // The upper two bytes are zero for characters below U+10000, so 'ż' gives 00 00 01 7C. The
    // count is spelled out because a plain "\0\0" literal would append nothing.
    bytes += std::string(2, '\0');
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
  }
  return bytes;
}

// The DER of a Name of one attribute per RDN, in the given order, each value stored with the
// given string type as it stands.
std::vector<uint8_t> NameDer(const std::vector<Attribute>& attributes) {
  std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
  for (const Attribute& attribute : attributes) {
    ASN1_OBJECT* object = OBJ_txt2obj(attribute.type, 0);
    EXPECT_NE(object, nullptr) << attribute.type;
    // A V_ASN1_* type makes OpenSSL store the bytes unconverted, and the explicit length keeps a
    // zero byte inside the value.
    X509_NAME_ENTRY* entry = X509_NAME_ENTRY_create_by_OBJ(
        nullptr, object, attribute.stringType,
        reinterpret_cast<const unsigned char*>(attribute.bytes.data()),
        static_cast<int>(attribute.bytes.size()));
    EXPECT_NE(entry, nullptr);
    // Position -1 appends and set 0 opens a new RDN, which keeps the order of the rows. The name
    // takes a copy of the entry, so the entry is still freed here.
    X509_NAME_add_entry(name.get(), entry, -1, 0);
    X509_NAME_ENTRY_free(entry);
    ASN1_OBJECT_free(object);
  }
  unsigned char* der = nullptr;
  // With a null pointer to start from, OpenSSL allocates the buffer itself, hence OPENSSL_free
  // below. A negative length means failure and becomes an empty vector, which the caller asserts
  // against.
  const int length = i2d_X509_NAME(name.get(), &der);
  std::vector<uint8_t> bytes(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  return bytes;
}

// The ASN.1-as-XML text of DER bytes, as the layer writes it.
std::string XmlOf(const std::vector<uint8_t>& der) {
  KZ4XMLDLLObject object;
  EXPECT_EQ(object.setBer(der.data(), static_cast<int>(der.size())), 1);
  const char* xml = object.getXml();
  // The text is copied into the result while the object still exists; null becomes an empty string
  // because std::string cannot be built from a null pointer.
  return xml != nullptr ? xml : "";
}

// The expected parts are a flat list, label then value, in the order of the attributes.
struct NameCase {
  const char* name;
  std::vector<Attribute> attributes;
  Parts parts;
};

TEST(NamePartsTest, NamesFromDerAndXml) {
  frametest::FrameFolders folders;
  const std::string polish = "Zażółć Gęślą Jaźń";
  const std::u16string polishWide = u"Zażółć Gęślą Jaźń";
  // Some labels differ from OpenSSL's short names: ST is expected as S, emailAddress as E,
  // serialNumber as SERIALNUMBER. DC and title are expected to leave neither label nor value,
  // while an empty OU still gives its label and an empty string.
  const NameCase cases[] = {
      {"country, organisation, common name",
       {{"C", V_ASN1_PRINTABLESTRING, "PL"},
        {"O", V_ASN1_UTF8STRING, "Example"},
        {"CN", V_ASN1_UTF8STRING, "Signer"}},
       {"C", "PL", "O", "Example", "CN", "Signer"}},
      {"domainComponent left out",
       {{"DC", V_ASN1_IA5STRING, "pl"},
        {"DC", V_ASN1_IA5STRING, "example"},
        {"CN", V_ASN1_UTF8STRING, "Signer"}},
       {"CN", "Signer"}},
      {"every label",
       {{"serialNumber", V_ASN1_PRINTABLESTRING, "PESEL-80010112345"},
        {"L", V_ASN1_UTF8STRING, "Kraków"},
        {"ST", V_ASN1_UTF8STRING, "małopolskie"},
        {"OU", V_ASN1_UTF8STRING, "Dział"},
        {"emailAddress", V_ASN1_IA5STRING, "jan@example.pl"},
        {"title", V_ASN1_UTF8STRING, "left out"}},
       {"SERIALNUMBER", "PESEL-80010112345", "L", "Kraków", "S", "małopolskie", "OU", "Dział",
        "E", "jan@example.pl"}},
      {"UTF8String with Polish letters",
       {{"CN", V_ASN1_UTF8STRING, polish}},
       {"CN", polish}},
      {"BMPString becomes UTF-8",
       {{"CN", V_ASN1_BMPSTRING, Utf16Be(polishWide)}},
       {"CN", polish}},
      {"UniversalString becomes UTF-8",
       {{"O", V_ASN1_UNIVERSALSTRING, Utf32Be(polishWide)}},
       {"O", polish}},
      {"a zero byte does not cut the value",
       {{"CN", V_ASN1_UTF8STRING, std::string("Jan\0Nowak", 9)}},
       {"CN", std::string("Jan\0Nowak", 9)}},
      {"empty value keeps its label",
       {{"OU", V_ASN1_UTF8STRING, ""}, {"CN", V_ASN1_UTF8STRING, "Signer"}},
       {"OU", "", "CN", "Signer"}},
  };
  for (const NameCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> der = NameDer(row.attributes);
    ASSERT_FALSE(der.empty());
    EXPECT_EQ(AnalizeSign::GetNameFromCert(der), row.parts);
    // The same parts are expected from the XML text as from the DER, so the two overloads are held
    // to one answer.
    EXPECT_EQ(AnalizeSign::GetNameFromCert(XmlOf(der)), row.parts);
  }
}

TEST(NamePartsTest, NotANameGivesNoParts) {
  // The argument types are written out to choose the overload: bytes for the first two, XML text
  // for the last. The second input opens a SEQUENCE of indefinite length that is never ended.
  EXPECT_TRUE(AnalizeSign::GetNameFromCert(std::vector<uint8_t>{}).empty());
  EXPECT_TRUE(AnalizeSign::GetNameFromCert(std::vector<uint8_t>{0x30, 0x80, 0x01}).empty());
  EXPECT_TRUE(AnalizeSign::GetNameFromCert(std::string("<not closed")).empty());
}

// Issuer and subject of the test PKI's signer, taken from the certificate as the screens take
// them: the elements of "SEQUENCE/SEQUENCE/SEQUENCE" number 1 and 3.
TEST(NamePartsTest, NamesOfATestCertificate) {
  KZ4_REQUIRE_PKI(pki);
  frametest::FrameFolders folders;
  // Switched on before the names are read, because the last checks look for the lines those calls
  // write.
  kz4test::SwitchFrameLogOn();
  const std::string der = kz4test::ReadFileBytes(pki / "signer.der");
  KZ4XMLDLLObject certificate;
  ASSERT_EQ(certificate.setBer(reinterpret_cast<const unsigned char*>(der.data()),
                               static_cast<int>(der.size())),
            1);
  // The index counts from zero among the SEQUENCEs directly inside the certificate's signed part:
  // signature algorithm 0, issuer 1, validity 2, subject 3.
  const struct {
    int index;
    Parts parts;
  } rows[] = {{1, {"C", "PL", "O", "KZ4 Test", "CN", "KZ4 Test Intermediate CA"}},
              {3, {"C", "PL", "O", "KZ4 Test", "CN", "Jan Kowalski"}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    // A null buffer asks for the size only; the second call fills a buffer of that size.
    const int size = certificate.getElement("SEQUENCE/SEQUENCE/SEQUENCE", row.index, nullptr, 0);
    ASSERT_GT(size, 0);
    std::string xml(static_cast<size_t>(size) + 1, '\0');
    certificate.getElement("SEQUENCE/SEQUENCE/SEQUENCE", row.index, xml.data(), size);
    xml.resize(static_cast<size_t>(size));
    EXPECT_EQ(AnalizeSign::GetNameFromCert(xml), row.parts);
  }
  const std::string log = kz4test::FrameLogText(folders);
  EXPECT_NE(log.find("start AnalizeSign::GetNameFromCert 1.661 xml\r\n"), std::string::npos);
  // The 6 equals the number of parts expected from either name: three labels and three values.
  EXPECT_NE(log.find("end AnalizeSign::GetNameFromCert 1.669 6\r\n"), std::string::npos);
}

}  // namespace
