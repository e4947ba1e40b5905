// KZ4Certificate and trusted lists: lists made here in the ETSI TS 119 612 shape and signed with
// xmlsec1, read from texts, files and the loopback HTTPS server; every result of CheckTsl, the
// issuer the list names, and lists that must not be believed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Base64.h"
#include "ChainTestSupport.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "RunProcess.h"
#include "ScopedHttpLimits.h"
#include "ScopedTestTrust.h"
#include "ServedFile.h"
#include "TestCertificates.h"
#include "TestEnv.h"
#include "QcStatementsDer.h"
#include "TrustedListFixtures.h"

namespace {

namespace fs = std::filesystem;
using kz4test::Bytes;
using kz4test::Description;
using kz4test::ReadBytes;

std::string Pem(const fs::path& der) {
  return "-----BEGIN CERTIFICATE-----\r\n" + kz4test::Base64Of(ReadBytes(der)) +
         "\r\n-----END CERTIFICATE-----\r\n";
}

using tslfix::IssuerNameByOpenSsl;
using tslfix::kSignatureTemplate;
using tslfix::ListDocument;
using tslfix::ListSigner;
using tslfix::Service;

// The signing operator trusted through the settings, for every test of this file.
class KZ4CertificateTrustedListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_operator = new ListSigner("KZ4 Test TSL Operator"); }
  static void TearDownTestSuite() {
    delete s_operator;
    s_operator = nullptr;
  }
  void SetUp() override {
    const auto pki = kz4test::PkiDir();
    if (!pki) {
      GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    m_issuerName = IssuerNameByOpenSsl(m_pki / "signer.der");
    m_intermediate = kz4test::Base64Of(ReadBytes(m_pki / "intermediate.der"));
  }

  std::string Signed(const std::string& services, const std::string& scheme = "") const {
    return s_operator->Sign(ListDocument(scheme, services));
  }
  std::string GoodList() const { return Signed(Service(m_issuerName, m_intermediate)); }

  static ListSigner* s_operator;
  kz4test::ScopedEnv m_signers{"KZ4_TSL_SIGNER_CERTS", s_operator->cert().string()};
  kz4test::ScopedEnv m_noLists{"KZ4_TSL_LIST_OF_LISTS_URL", "https://127.0.0.1:1/lotl.xml"};
  kz4test::ScopedEnv m_noNational{"KZ4_TSL_NATIONAL_URL", "https://127.0.0.1:1/pl.xml"};
  fs::path m_pki;
  std::string m_issuerName;
  std::string m_intermediate;
};

ListSigner* KZ4CertificateTrustedListTest::s_operator = nullptr;

struct CheckCase {
  const char* label;
  std::string list;         // the trusted list given with SetTsl
  std::string certificate;  // the text checked
  int result;
  uint32_t code;
  const char* text;  // part of the description, or null
};

TEST_F(KZ4CertificateTrustedListTest, CheckTslTable) {
  const std::string signer = Pem(m_pki / "signer.der");
  const std::string root = kz4test::Base64Of(ReadBytes(m_pki / "root.der"));
  const std::string spaced = [&] {
    std::string name = m_issuerName;
    for (size_t at = name.find(','); at != std::string::npos; at = name.find(',', at + 2)) {
      name.insert(at + 1, " ");
    }
    return name;
  }();
  std::string unsignedList = ListDocument("", Service(m_issuerName, m_intermediate));
  unsignedList.erase(unsignedList.find("<ds:Signature>"), sizeof(kSignatureTemplate) - 1);
  std::string altered = GoodList();
  altered.replace(altered.find(m_issuerName), 4, "C=DE");
  std::string injected = Signed(Service("", m_intermediate));
  injected.insert(injected.find("<tsl:TrustServiceProviderList>"),
                  "<!--<x>" + m_issuerName + "</x><tsl:X509Certificate>" + m_intermediate +
                      "</tsl:X509Certificate>-->");
  const ListSigner stranger("KZ4 Unknown Operator");
  kz4test::TempDir emptyIssuer;
  kz4test::OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", (emptyIssuer.path() / "k.pem").string(), "-subj", "/",
                    "-days", "1", "-outform", "DER", "-out",
                    (emptyIssuer.path() / "c.der").string()});

  const CheckCase rows[] = {
      {"issuer named, its certificate listed", GoodList(), signer, 0, KZ4ER_OK, nullptr},
      {"bare base64 body", GoodList(), kz4test::Base64Of(ReadBytes(m_pki / "signer.der")), 0,
       KZ4ER_OK, nullptr},
      {"name written with blanks after commas", Signed(Service(spaced, m_intermediate)), signer, 0,
       KZ4ER_OK, nullptr},
      {"a certificate that does not verify, then the issuer's",
       Signed(Service(m_issuerName, root) + Service(m_issuerName, m_intermediate)), signer, 0,
       KZ4ER_OK, nullptr},
      {"issuer listed but never named", Signed(Service("", m_intermediate)), signer, -11, 1,
       nullptr},
      {"named, but another certificate listed", Signed(Service(m_issuerName, root)), signer, -11, 1,
       nullptr},
      {"empty certificate text", GoodList(), "", -1, KZ4ER_INVALID_ARGUMENT, nullptr},
      {"malformed armour", GoodList(), "-----BEGIN CERTIFICATE", -4, KZ4ER_BAD_DATA, nullptr},
      {"base64 that is no certificate", GoodList(), "QUJDRA==", -5, KZ4ER_CERTIFICATE_NOT_FOUND,
       nullptr},
      {"empty issuer name", GoodList(), Pem(emptyIssuer.path() / "c.der"), -7, 1, nullptr},
      {"listed text with a malformed armour",
       Signed(Service(m_issuerName, "-----BEGIN CERTIFICATE")), signer, -9, KZ4ER_BAD_DATA,
       nullptr},
      {"listed text that is no certificate", Signed(Service(m_issuerName, "QUJDRA==")), signer, -10,
       1, nullptr},
      {"unsigned list", unsignedList, signer, -12, KZ4ER_BAD_DATA, "the list is not signed"},
      {"altered after signing", altered, signer, -12, KZ4ER_BAD_DATA, "does not verify"},
      {"signed by an operator nobody trusts",
       stranger.Sign(ListDocument("", Service(m_issuerName, m_intermediate))), signer, -12,
       KZ4ER_BAD_DATA, "does not verify"},
      {"name and certificate hidden in a comment", injected, signer, -11, 1, nullptr},
      {"not XML", "<tsl:X509SubjectName>" + m_issuerName + "</tsl:X509SubjectName>", signer, -12,
       KZ4ER_BAD_DATA, "not well-formed"},
  };
  for (const CheckCase& row : rows) {
    SCOPED_TRACE(row.label);
    KZ4Certificate cert;
    EXPECT_EQ(cert.SetTsl("", row.list.c_str()), static_cast<int>(row.list.size()));
    EXPECT_EQ(cert.CheckTsl(row.certificate.c_str(), 0), row.result);
    EXPECT_EQ(cert.GetLastError(), row.code);
    if (row.text != nullptr) {
      EXPECT_NE(Description(cert).find(row.text), std::string::npos) << Description(cert);
    }
    char buffer[8] = "x";
    EXPECT_EQ(cert.GetTslIssuerCert(reinterpret_cast<unsigned char*>(buffer), 8) > 0,
              row.result == 0);
  }
}

// A listening socket on a free port of 127.0.0.1 that nobody serves: whether anything connected
// to it can be asked without waiting.
class Listener {
 public:
  Listener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_fd, 8) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~Listener() { ::close(m_fd); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return m_port; }
  // True when a connection is waiting to be taken.
  bool WasConnected() const {
    const int accepted = ::accept(m_fd, nullptr, nullptr);
    if (accepted >= 0) {
      ::close(accepted);
      return true;
    }
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
    return false;
  }

 private:
  int m_fd;
  int m_port = 0;
};

// A list's signature is judged from the list and the configured signers alone: a key to be
// retrieved from an address or a file, or a manifest naming data elsewhere, makes the list
// refused before anything is fetched or opened, although the signature over the list verifies
// (KeyInfo and Objects of an enveloped signature are not covered by its digest).
TEST_F(KZ4CertificateTrustedListTest, SignatureNamesNothingOutsideTheList) {
  const Listener listener;
  ASSERT_NE(listener.port(), 0);
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(listener.port()) + "/k";
  kz4test::TempDir dir;
  const fs::path fifo = dir.path() / "key-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // opening it for reading would wait for ever

  const std::string good = GoodList();
  const auto withKeyInfo = [&good](const std::string& element) {
    std::string list = good;
    const size_t at = list.find("<ds:KeyInfo>");
    EXPECT_NE(at, std::string::npos);
    return list.insert(at + 12, element);
  };
  const auto withObject = [&good](const std::string& object) {
    std::string list = good;
    return list.insert(list.find("</ds:Signature>"), object);
  };
  const std::string rawCertificate = "http://www.w3.org/2000/09/xmldsig#rawX509Certificate";
  const std::string manifest =
      "<ds:Object><ds:Manifest Id=\"m\"><ds:Reference URI=\"" + elsewhere +
      "\"><ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
      "<ds:DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</ds:DigestValue></ds:Reference>"
      "</ds:Manifest></ds:Object>";
  const struct {
    const char* label;
    std::string list;
    const char* text;
  } rows[] = {
      {"key retrieved from an address",
       withKeyInfo("<ds:RetrievalMethod URI=\"" + elsewhere + "\" Type=\"" + rawCertificate +
                   "\"/>"),
       "retrieved elsewhere"},
      {"key retrieved from a local file",
       withKeyInfo("<ds:RetrievalMethod URI=\"file://" + fifo.string() + "\" Type=\"" +
                   rawCertificate + "\"/>"),
       "retrieved elsewhere"},
      {"manifest naming an address", withObject(manifest), "outside the list"},
  };
  const std::string signer = Pem(m_pki / "signer.der");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    KZ4Certificate cert;
    cert.SetTsl("", row.list.c_str());
    EXPECT_EQ(cert.CheckTsl(signer.c_str(), 0), -12);
    EXPECT_EQ(cert.GetLastError(), KZ4ER_BAD_DATA);
    EXPECT_NE(Description(cert).find(row.text), std::string::npos) << Description(cert);
  }
  EXPECT_FALSE(listener.WasConnected());

  // The same list without the additions is believed.
  KZ4Certificate cert;
  cert.SetTsl("", good.c_str());
  EXPECT_EQ(cert.CheckTsl(signer.c_str(), 0), 0);
}

TEST_F(KZ4CertificateTrustedListTest, NoListOrNoTrustedOperator) {
  const std::string signer = Pem(m_pki / "signer.der");
  KZ4Certificate cert;
  EXPECT_EQ(cert.CheckTsl(signer.c_str(), 0), -2);
  EXPECT_EQ(cert.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_EQ(cert.CheckTsl(nullptr, 0), -1);
  EXPECT_EQ(cert.GetLastError(), KZ4ER_INVALID_ARGUMENT);

  // Without an operator certificate in the settings no list is believed.
  const kz4test::ScopedEnv noSigners("KZ4_TSL_SIGNER_CERTS", std::nullopt);
  cert.SetTsl("", GoodList().c_str());
  EXPECT_EQ(cert.CheckTsl(signer.c_str(), 0), -12);
  EXPECT_NE(Description(cert).find("no trusted-list signer"), std::string::npos);
  // The validity check in trusted-list mode then finds no issuer, and says why.
  const Bytes der = ReadBytes(m_pki / "signer.der");
  KZ4Certificate held(der.data(), static_cast<uint32_t>(der.size()));
  held.SetTsl("", GoodList().c_str());
  EXPECT_FALSE(held.IsValid(nullptr, nullptr, 0x11, nullptr, 1));
  EXPECT_EQ(held.GetLastError(), KZ4ER_NO_ISSUER_CERTIFICATE);
  EXPECT_NE(Description(held).find("no trusted-list signer"), std::string::npos);
  EXPECT_FALSE(held.isQualified(1));
}

TEST_F(KZ4CertificateTrustedListTest, IssuerCertificateAndListTexts) {
  const std::string list = GoodList();
  KZ4Certificate cert;
  cert.SetTsl("", list.c_str());
  ASSERT_EQ(cert.CheckTsl(Pem(m_pki / "signer.der").c_str(), 0), 0);
  // As the engine reads it: a 100-byte buffer first, then the length plus one.
  std::vector<unsigned char> buffer(100, 0xEE);
  const int length = cert.GetTslIssuerCert(buffer.data(), 100);
  ASSERT_GT(length, 100);
  EXPECT_EQ(buffer[0], 0xEE);
  buffer.assign(static_cast<size_t>(length) + 1, 0xEE);
  EXPECT_EQ(cert.GetTslIssuerCert(buffer.data(), length + 1), length);
  EXPECT_EQ(buffer[static_cast<size_t>(length)], 0);
  const std::string text(buffer.begin(), buffer.begin() + length);
  EXPECT_EQ(kz4::base64::Decode(text), ReadBytes(m_pki / "intermediate.der"));

  // GetTsl: a buffer one short copies nothing; every call empties the found issuer's text.
  std::vector<unsigned char> copy(list.size(), 0xEE);
  EXPECT_EQ(cert.GetTsl(copy.data(), static_cast<int>(list.size()) - 1),
            static_cast<int>(list.size()));
  EXPECT_EQ(copy[0], 0xEE);
  EXPECT_EQ(cert.GetTslIssuerCert(nullptr, 0), 0);
  copy.assign(list.size() + 1, 0xEE);
  EXPECT_EQ(cert.GetTsl(copy.data(), static_cast<int>(copy.size())), static_cast<int>(list.size()));
  EXPECT_EQ(std::string(copy.begin(), copy.end() - 1), list);
  KZ4Certificate empty;
  EXPECT_EQ(empty.GetTsl(copy.data(), 10), 0);
}

TEST_F(KZ4CertificateTrustedListTest, IssuerNameForTrustedLists) {
  const Bytes der = ReadBytes(m_pki / "signer.der");
  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
  const int length = cert.GetIssuerNameTsl(nullptr, 0);
  // The length counts the blank after each comma and the terminator.
  const int commas = static_cast<int>(std::count(m_issuerName.begin(), m_issuerName.end(), ','));
  EXPECT_EQ(length, static_cast<int>(m_issuerName.size()) + commas + 1);
  std::vector<char> small(static_cast<size_t>(length) - 1, 'x');
  EXPECT_EQ(cert.GetIssuerNameTsl(small.data(), length - 1), length);
  EXPECT_EQ(small[0], 'x');
  std::vector<char> buffer(static_cast<size_t>(length), 'x');
  EXPECT_EQ(cert.GetIssuerNameTsl(buffer.data(), length), length);
  EXPECT_EQ(std::string(buffer.data()), m_issuerName);

  KZ4Certificate empty;
  EXPECT_EQ(empty.GetIssuerNameTsl(buffer.data(), length), -1);
  EXPECT_EQ(empty.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
}

TEST_F(KZ4CertificateTrustedListTest, ReadTslFromLoopbackHttps) {
  KZ4_REQUIRE_HTTP(ports);
  const kz4test::ScopedTestTrust trust(m_pki);
  const std::string list = GoodList();
  const kz4test::ServedFile served("national.xml", list);
  const std::string base = "https://127.0.0.1:" + std::to_string(ports.https);
  KZ4Certificate cert;
  EXPECT_EQ(cert.ReadTsl(""), -1);
  EXPECT_EQ(cert.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_EQ(cert.ReadTsl((base + "/status/404").c_str()), -2);
  EXPECT_EQ(cert.GetLastError(), KZ4ER_FILE_NOT_FOUND);
  // A server whose certificate chains to nothing trusted gives nothing.
  const std::string untrusted = "https://127.0.0.1:" + std::to_string(ports.httpsUntrusted);
  EXPECT_EQ(cert.ReadTsl((untrusted + served.path()).c_str()), -2);
  {
    // A server that never stops sending two bytes a second is given up at the deadline.
    const kz4test::ScopedHttpLimits deadline(2);
    EXPECT_EQ(cert.ReadTsl((base + "/drip/100000").c_str()), -2);
  }
  ASSERT_EQ(cert.ReadTsl((base + served.path()).c_str()), static_cast<int>(list.size()));
  EXPECT_EQ(cert.CheckTsl(Pem(m_pki / "signer.der").c_str(), 0), 0);
}

// Mode 1 fetches the national list from its address setting when the object has none.
TEST_F(KZ4CertificateTrustedListTest, NationalListFetchedForMode1) {
  KZ4_REQUIRE_HTTP(ports);
  const kz4test::ScopedTestTrust trust(m_pki);
  const std::string list = GoodList();
  const kz4test::ServedFile served("pl-national.xml", list);
  const kz4test::ScopedEnv national(
      "KZ4_TSL_NATIONAL_URL", "https://127.0.0.1:" + std::to_string(ports.https) + served.path());
  const Bytes der = ReadBytes(m_pki / "signer.der");
  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
  int steps = 0;
  EXPECT_TRUE(cert.IsValid(nullptr, nullptr, 0x11, &steps, 1));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_CERTIFICATE_QUALIFIED);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(cert.GetTsl(nullptr, 0), static_cast<int>(list.size()));
  EXPECT_TRUE(cert.isQualified(1));

  // The private check finds a listed issuer whose name the list does not give.
  KZ4Certificate nameless(der.data(), static_cast<uint32_t>(der.size()));
  nameless.SetTsl("", Signed(Service("", m_intermediate)).c_str());
  EXPECT_TRUE(nameless.isQualified(1));
  EXPECT_EQ(nameless.CheckTsl(Pem(m_pki / "signer.der").c_str(), 1), -11);
}

// Mode 2 finds the country's list through the list of lists and fetches it over HTTPS.
TEST_F(KZ4CertificateTrustedListTest, CountryListThroughListOfLists) {
  KZ4_REQUIRE_HTTP(ports);
  const kz4test::ScopedTestTrust trust(m_pki);
  // The country is not the first part of this issuer's name, so the country search can work.
  const kz4test::MiniCa ca("/O=KZ4 TSL/C=PL/CN=KZ4 TSL Country CA");
  // A qualified certificate for signatures (QcCompliance, QcType esign).
  const fs::path leaf = ca.Issue("leaf", "/O=KZ4 TSL/C=PL/CN=Ewa Lis", qcder::ESignLine());
  const std::string caName = IssuerNameByOpenSsl(leaf);
  const kz4test::ServedFile country(
      "pl.xml", Signed(Service(caName, kz4test::Base64Of(ReadBytes(ca.der())))));
  const kz4test::ServedFile other("de.xml", Signed(Service("", m_intermediate)));
  const std::string base = "https://127.0.0.1:" + std::to_string(ports.https);
  const std::string pointers =
      "<tsl:PointersToOtherTSL>"
      "<tsl:OtherTSLPointer><tsl:Name xml:lang=\"DE\">DE</tsl:Name><tsl:TSLLocation>" +
      base + other.path() +
      "</tsl:TSLLocation></tsl:OtherTSLPointer>"
      "<tsl:OtherTSLPointer><tsl:Name xml:lang=\"PL\">PL</tsl:Name><tsl:TSLLocation>" +
      base + country.path() + "</tsl:TSLLocation></tsl:OtherTSLPointer></tsl:PointersToOtherTSL>\n";
  const std::string listOfLists = Signed("", pointers);
  const kz4test::ServedFile served("lotl.xml", listOfLists);

  KZ4Certificate cert;
  cert.SetTsl(listOfLists.c_str(), "");
  EXPECT_EQ(cert.CheckTsl(Pem(leaf).c_str(), 2), 0);
  EXPECT_EQ(cert.GetTsl(nullptr, 0), 0);  // the country list is not kept

  // The private form fetches the list of lists itself from its address setting.
  const kz4test::ScopedEnv lotl("KZ4_TSL_LIST_OF_LISTS_URL", base + served.path());
  const Bytes der = ReadBytes(leaf);
  KZ4Certificate held(der.data(), static_cast<uint32_t>(der.size()));
  EXPECT_TRUE(held.isQualified(2));

  // An unsigned list of lists points nowhere.
  std::string unsignedLotl = listOfLists;
  unsignedLotl.erase(unsignedLotl.find("<ds:Signature"), unsignedLotl.find("</ds:Signature>") + 15 -
                                                             unsignedLotl.find("<ds:Signature"));
  KZ4Certificate refused;
  refused.SetTsl(unsignedLotl.c_str(), "");
  EXPECT_EQ(refused.CheckTsl(Pem(leaf).c_str(), 2), -12);

  // An issuer name that begins with the country finds no country: the held list is searched.
  KZ4Certificate fallback;
  fallback.SetTsl(listOfLists.c_str(), GoodList().c_str());
  EXPECT_EQ(fallback.CheckTsl(Pem(m_pki / "signer.der").c_str(), 2), 0);
}

// A listed certificate issues only as X.509 lets an anchor issue: a listed end entity or a CA
// without keyCertSign issues nothing, and the walk up the listed issuers keeps every
// pathLenConstraint on the way; each row beside openssl verify with the listed certificates.
TEST_F(KZ4CertificateTrustedListTest, ListedIssuerIssuesOnlyAsACa) {
  const kz4test::ChainStores stores;
  const kz4test::MiniCa root("/C=PL/O=KZ4 TSL/CN=KZ4 Listed Root");
  const auto pemOf = [&](const fs::path& der) {
    const fs::path pem = der.string() + ".pem";
    kz4test::OpenSsl({"x509", "-inform", "DER", "-in", der.string(), "-out", pem.string()});
    return pem;
  };
  // Issues `subject` under the certificate `issuer` (issued by root, key beside it).
  const auto issueUnder = [&](const fs::path& issuer, const std::string& name,
                              const std::string& subject, const std::string& extensions) {
    const fs::path key = root.dir() / (name + ".key");
    kz4test::OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                      key.string()});
    const fs::path der = root.dir() / (name + ".der");
    kz4test::IssueWith(pemOf(issuer), issuer.parent_path() / (issuer.stem().string() + ".key"), key,
                       subject, extensions, der);
    return der;
  };
  const std::string leafExtensions = "basicConstraints=critical,CA:FALSE";
  struct Row {
    const char* label;
    const char* issuerExtensions;  // of the listed issuer of the leaf, issued by the root
    bool walkUp;                   // the root and a pathLen 0 CA above the issuer listed too
    bool valid;
  };
  const std::vector<Row> rows = {
      {"listed CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign",
       false, true},
      {"listed end entity",
       "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature", false, false},
      {"listed end entity with keyCertSign",
       "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyCertSign", false,
       false},
      {"listed CA without keyCertSign",
       "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature,cRLSign", false,
       false},
      {"listed CA under listed CAs", "basicConstraints=critical,CA:TRUE", true, true},
      {"listed CA below a listed pathLen 0 CA", "basicConstraints=critical,CA:TRUE", true, false},
  };
  int serial = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string n = std::to_string(++serial);
    std::vector<fs::path> listed;
    fs::path issuerParent = root.der();
    if (row.walkUp) {
      const bool limited = !row.valid;
      issuerParent = root.Issue("mid" + n, "/C=PL/O=KZ4 TSL/CN=KZ4 Listed Mid " + n,
                                limited ? "basicConstraints=critical,CA:TRUE,pathlen:0"
                                        : "basicConstraints=critical,CA:TRUE");
      listed = {root.der(), issuerParent};
    }
    const fs::path issuer =
        issueUnder(issuerParent, "issuer" + n, "/C=PL/O=KZ4 TSL/CN=KZ4 Listed Issuer " + n,
                   row.issuerExtensions);
    listed.push_back(issuer);
    const fs::path leaf =
        issueUnder(issuer, "leaf" + n, "/C=PL/O=KZ4 TSL/CN=Listed Leaf " + n, leafExtensions);

    // openssl verify: the listed issuer alone trusted, or the root with the listed CAs between.
    std::vector<std::string> verify{"openssl", "verify"};
    if (row.walkUp) {
      verify.insert(verify.end(),
                    {"-CAfile", pemOf(root.der()).string(), "-untrusted",
                     pemOf(issuerParent).string(), "-untrusted", pemOf(issuer).string()});
    } else {
      verify.insert(verify.end(), {"-partial_chain", "-trusted", pemOf(issuer).string()});
    }
    verify.push_back(pemOf(leaf).string());
    const kz4test::ProcessResult openssl = kz4test::RunProcess(verify);
    EXPECT_EQ(openssl.exitCode == 0, row.valid) << openssl.out << openssl.err;

    std::string services;
    for (const fs::path& certificate : listed) {
      services += Service("", kz4test::Base64Of(ReadBytes(certificate)));
    }
    const Bytes der = ReadBytes(leaf);
    KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
    cert.SetTsl("", Signed(services).c_str());
    const int flags = row.walkUp ? 0x10 : 0x11;  // no CRL asked; walk up or not
    EXPECT_EQ(cert.IsValid(nullptr, nullptr, flags, nullptr, 1), row.valid) << Description(cert);
    if (!row.valid) {
      EXPECT_EQ(cert.GetLastError(), KZ4ER_NO_ISSUER_CERTIFICATE);
      EXPECT_NE(Description(cert).find("KZ4 Listed"), std::string::npos) << Description(cert);
    }
  }
}

}  // namespace
