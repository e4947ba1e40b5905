// KZ4Certificate: issuer lookups in the stores (GetIssuerSerialNr, GetCertuficatePath) and the
// installation of certificates and CRLs (InstallCert, InstallCRL).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Base64.h"
#include "CertContext.h"
#include "ChainTestSupport.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "GeneratedCertificates.h"
#include "KZ4Certificate.h"
#include "RunProcess.h"
#include "ScopedHttpLimits.h"
#include "ServedFile.h"
#include "StoreLocations.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;
using kz4::certstore::CertContext;
using kz4::certstore::CrlContext;
using kz4::certstore::FolderStore;
using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const fs::path& path) {
  const std::string text = kz4test::ReadFileBytes(path);
  return Bytes(text.begin(), text.end());
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

using kz4test::Description;

// "KZ4Certificate::<member>,line <digits> - <text>": the line number is the reporting source line.
bool IsLineMessage(const std::string& description, const std::string& member,
                   const std::string& text) {
  const std::string head = "KZ4Certificate::" + member + ",line ";
  const std::string tail = " - " + text;
  if (description.size() <= head.size() + tail.size() || description.rfind(head, 0) != 0 ||
      description.compare(description.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string digits =
      description.substr(head.size(), description.size() - head.size() - tail.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// PEM with CR LF line breaks, as the suite's callers hand texts over.
std::string Pem(const Bytes& der, const std::string& label) {
  return "-----BEGIN " + label + "-----\r\n" + kz4::base64::Encode(der) + "\r\n-----END " + label +
         "-----\r\n";
}

// Returns void because ASSERT_EQ needs it. A failed run is recorded as a fatal failure but leaves
// just this helper; the caller goes on and may then read an output file that was never made.
void RunOpenSsl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const kz4test::ProcessResult result = kz4test::RunProcess(argv);
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

// "YYYYMMDDHHMMSSZ", hours from now.
std::string OpenSslTime(int hours) {
  // Negative hours give a time in the past: -48 moves the moment back by 172800 seconds. The cast
  // comes before the multiplication so that it is done in time_t.
  const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(hours) * 3600;
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%d%H%M%SZ", &utc);
  return text;
}

// CRLs of the test PKI's root and intermediate, and of a throw-away CA that bears the
// intermediate's name under a key of its own, with the thisUpdate a test asks for.
class CrlMaker {
 public:
  explicit CrlMaker(const fs::path& pki) : m_pki(pki) {}

  // The first call for an issuer builds its folder, database and configuration, and later calls
  // reuse them. Lists of one issuer from the same maker thus share a key and have rising CRL
  // numbers, whatever thisUpdate each is given. The result is returned as bytes, so it outlives
  // the maker and its temporary folder.
  Bytes Make(const std::string& issuer, int thisUpdateHours) {
    const fs::path db = m_dir.path() / issuer;
    if (!fs::exists(db)) {
      fs::create_directories(db);
      // The database is empty, so the lists name no certificate. What tells them apart is their
      // issuer, number and times.
      std::ofstream(db / "index.txt").flush();
      std::ofstream(db / "crlnumber") << "01\n";
      fs::path certificate = m_pki / (issuer + ".crt");
      fs::path key = m_pki / (issuer + ".key");
      // The impostor's certificate and key are generated here once instead of being taken from the
      // PKI. Its subject equals the intermediate's, so a lookup by name finds the intermediate,
      // and only checking the signature shows that the key is another one.
      if (issuer == "impostor") {
        certificate = db / "ca.crt";
        key = db / "ca.key";
        RunOpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", key.string(), "-out", certificate.string(), "-days", "30",
                    "-subj", "/C=PL/O=KZ4 Test/CN=KZ4 Test Intermediate CA"});
      }
      std::ofstream(db / "ca.cnf") << "[ ca ]\ndefault_ca = this_ca\n[ this_ca ]\n"
                                   << "database = " << (db / "index.txt").string() << "\n"
                                   << "crlnumber = " << (db / "crlnumber").string() << "\n"
                                   << "certificate = " << certificate.string() << "\n"
                                   << "private_key = " << key.string() << "\n"
                                   << "default_md = sha256\n";
    }
    // The counter is shared by the issuers and raised once per list; the second name reuses the
    // raised value, so the PEM and DER files of one list bear the same number.
    const fs::path pem = db / ("crl-" + std::to_string(++m_count) + ".pem");
    const fs::path der = db / ("crl-" + std::to_string(m_count) + ".der");
    // The next update is always a week ahead, so a list with an old thisUpdate, such as -72 hours,
    // is older than the others without having expired.
    RunOpenSsl({"ca", "-batch", "-config", (db / "ca.cnf").string(), "-gencrl", "-crl_lastupdate",
                OpenSslTime(thisUpdateHours), "-crl_nextupdate", OpenSslTime(24 * 7), "-out",
                pem.string()});
    RunOpenSsl({"crl", "-in", pem.string(), "-outform", "DER", "-out", der.string()});
    return ReadAll(der);
  }

 private:
  fs::path m_pki;
  kz4test::TempDir m_dir;
  int m_count = 0;
};

// Each test gets its own store root and an empty system part (no Debian bundle in "ROOT").
class KZ4CertificateStoresTest : public ::testing::Test {
 protected:
  // Both roots are process-wide settings, which TearDown has to put back. The macro's variable is
  // local to this function, hence the copy into m_pki. The system part gets its "CA" folder now
  // because some tests write entries into it directly.
  void SetUp() override {
    KZ4_REQUIRE_PKI(pki);
    m_pki = pki;
    fs::create_directories(m_system.path() / "CA");
    kz4::certstore::SetStoreRoot(m_root.path() / "stores");
    kz4::certstore::SetSystemPartRoot(m_system.path());
  }

  void TearDown() override {
    std::error_code ignored;
    // One test takes the write permission off this folder, and without it the temporary directory
    // could not delete the file inside. The members are destroyed after TearDown, so the
    // permission is back in time. The error code form keeps a missing folder from throwing, as
    // when SetUp ended early.
    fs::permissions(m_system.path() / "CA", fs::perms::owner_all, fs::perm_options::add, ignored);
    kz4::certstore::SetStoreRoot(std::nullopt);
    kz4::certstore::SetSystemPartRoot(std::nullopt);
  }

  Bytes Der(const std::string& name) const { return ReadAll(m_pki / (name + ".der")); }

  // Fills the store under whatever root is set at the moment, so a test that changes the root for
  // a case must do so before calling this. An empty list of names adds nothing.
  void AddCertificates(const std::string& store, const std::vector<std::string>& names) const {
    const auto opened = FolderStore::Open(store);
    ASSERT_NE(opened, nullptr);
    for (const std::string& name : names) {
      ASSERT_EQ(opened->AddCertificate(CertContext::FromDer(Der(name)), nullptr),
                kz4::certstore::StoreResult::Ok);
    }
  }

  void AddCrl(const Bytes& der) const {
    ASSERT_EQ(FolderStore::Open("CA")->AddCrl(CrlContext::FromDer(der)),
              kz4::certstore::StoreResult::Ok);
  }

  // Returns the lists in the store's own order, those of the user part before those of the system
  // part. Callers compare the whole vector, so the order is part of what they check. The store is
  // opened anew on each call, so changes made through other instances are seen.
  static std::vector<Bytes> CaCrls() {
    std::vector<Bytes> crls;
    const auto store = FolderStore::Open("CA");
    for (const auto& crl : store->Snapshot().Crls()) {
      crls.push_back(crl->Der());
    }
    return crls;
  }

  static std::vector<Bytes> CaCertificates() {
    std::vector<Bytes> certs;
    const auto store = FolderStore::Open("CA");
    for (const auto& cert : store->Snapshot().Certificates()) {
      certs.push_back(cert->Der());
    }
    return certs;
  }

  // The serial as GetIssuerSerialNr writes it: the INTEGER's octets, a leading 00 included.
  std::string SerialText(const std::string& name) const {
    // Looks for the line "name=hex" and turns its digits into the octets of a DER INTEGER.
    std::ifstream in(m_pki / "serials.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(name + "=", 0) == 0) {
        std::string hex = line.substr(name.size() + 1);
        // An odd number of digits gets a leading zero to make whole octets: ABC becomes 0ABC.
        if (hex.size() % 2 != 0) {
          hex = "0" + hex;
        }
        // A first digit of 8 or more means the top bit is set, and a positive INTEGER then needs a
        // zero octet in front: 9F12 becomes 009F12, while 7F12 stays. The letters A to F compare
        // greater than '8' as characters too, so one test covers them.
        if (hex[0] >= '8') {
          hex = "00" + hex;
        }
        return hex;
      }
    }
    // ASSERT cannot be used in a function that returns a string, so the failure is recorded and an
    // empty serial goes back.
    ADD_FAILURE() << "no serial for " << name;
    return {};
  }

  fs::path m_pki;
  kz4test::TempDir m_root;
  // Files that a test puts under "CA" here show up in the "CA" store as entries of the system
  // part, which the store refuses to delete.
  kz4test::TempDir m_system;
};

// Subjects as the path text shows them, with the components in the reverse of their order in the
// certificate: C, O, CN is written as CN, O, C.
const std::string kSigner = "CN=Jan Kowalski, O=KZ4 Test, C=PL";
const std::string kIntermediate = "CN=KZ4 Test Intermediate CA, O=KZ4 Test, C=PL";
const std::string kRoot = "CN=KZ4 Test Root CA, O=KZ4 Test, C=PL";

// ---------------------------------------------------------------------------------------------
// GetIssuerSerialNr

TEST_F(KZ4CertificateStoresTest, IssuerSerialNrSearchesRootThenCa) {
  // The issuer's serial can be read only from the issuer's own certificate, so a subject whose
  // issuer is in neither store fails although it names that issuer. The self-signed root is its
  // own issuer and yields its own serial.
  struct Case {
    const char* label;
    std::string subject;
    std::vector<std::string> root;
    std::vector<std::string> ca;
    uint32_t code;
    std::string issuer;  // whose serial is expected; empty for a failure
  };
  const Case cases[] = {
      {"issuer in CA", "signer", {"root"}, {"intermediate"}, KZ4ER_OK, "intermediate"},
      {"issuer in ROOT", "intermediate", {"root"}, {"intermediate"}, KZ4ER_OK, "root"},
      {"self-signed root", "root", {"root"}, {}, KZ4ER_OK, "root"},
      {"issuer only named, not there", "signer", {"root"}, {}, KZ4ER_NO_ISSUER_CERTIFICATE, ""},
      {"empty stores", "signer", {}, {}, KZ4ER_NO_ISSUER_CERTIFICATE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case starts from empty stores under a root of its own, in place of the one SetUp
    // chose. TearDown clears the override after the last case.
    kz4test::TempDir stores;
    kz4::certstore::SetStoreRoot(stores.path());
    AddCertificates("ROOT", c.root);
    AddCertificates("CA", c.ca);
    const Bytes der = Der(c.subject);
    KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));

    // The first call has no buffer and asks for the size, which counts the terminating zero. A
    // failure shows up already here and must leave the size at 0, so failing cases stop after it.
    int size = 0;
    EXPECT_EQ(cert.GetIssuerSerialNr(nullptr, &size), c.code == KZ4ER_OK);
    EXPECT_EQ(cert.GetLastError(), c.code);
    if (c.issuer.empty()) {
      EXPECT_EQ(size, 0);
      continue;
    }
    const std::string expected = SerialText(c.issuer);
    EXPECT_EQ(size, static_cast<int>(expected.size()) + 1);
    std::string buffer(static_cast<size_t>(size), 'x');
    EXPECT_TRUE(cert.GetIssuerSerialNr(buffer.data(), &size));
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
    EXPECT_EQ(size, static_cast<int>(expected.size()) + 1);
    // The expected string has the zero appended as a real character, so the comparison also proves
    // that the terminator overwrote the last 'x' of the buffer.
    EXPECT_EQ(buffer, expected + '\0');
  }
}

TEST_F(KZ4CertificateStoresTest, IssuerSerialNrArgumentsAndSizes) {
  AddCertificates("ROOT", {"root"});
  AddCertificates("CA", {"intermediate"});
  const Bytes der = Der("signer");
  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
  const std::string expected = SerialText("intermediate");

  // One too small: nothing written, the size left.
  int size = static_cast<int>(expected.size());
  // The memory is large enough for serial and terminator; just the size passed in is one short. A
  // call that ignored the size would change the x's, not run past the buffer.
  std::string buffer(expected.size() + 1, 'x');
  EXPECT_FALSE(cert.GetIssuerSerialNr(buffer.data(), &size));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, static_cast<int>(expected.size()));
  EXPECT_EQ(buffer, std::string(expected.size() + 1, 'x'));

  EXPECT_FALSE(cert.GetIssuerSerialNr(nullptr, nullptr));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_INVALID_ARGUMENT);

  // Default-constructed, so it holds no certificate. That is reported with a code of its own,
  // different from the one for a null size pointer.
  KZ4Certificate empty;
  size = 0;
  EXPECT_FALSE(empty.GetIssuerSerialNr(nullptr, &size));
  EXPECT_EQ(empty.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
  EXPECT_EQ(size, 0);
}

// ---------------------------------------------------------------------------------------------
// GetCertuficatePath

TEST_F(KZ4CertificateStoresTest, CertificatePathWalksCaThenRoot) {
  struct Case {
    const char* label;
    std::string subject;
    bool asContext;  // given as the context argument rather than held
    std::vector<std::string> root;
    std::vector<std::string> ca;
    std::string path;
  };
  // A path that cannot be completed is no failure: with the intermediate missing it ends after the
  // signer and the call still returns true. The walk also finds a root that lies in "CA", and a
  // self-signed certificate ends the path at itself.
  const Case cases[] = {
      {"intermediate in CA, root in ROOT",
       "signer",
       false,
       {"root"},
       {"intermediate"},
       kSigner + "\r\n" + kIntermediate + "\r\n" + kRoot},
      {"both in CA",
       "signer",
       false,
       {},
       {"intermediate", "root"},
       kSigner + "\r\n" + kIntermediate + "\r\n" + kRoot},
      {"intermediate missing", "signer", false, {"root"}, {}, kSigner},
      {"context argument", "intermediate", true, {"root"}, {}, kIntermediate + "\r\n" + kRoot},
      {"self-signed root", "root", false, {"root"}, {"intermediate"}, kRoot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    kz4test::TempDir stores;
    kz4::certstore::SetStoreRoot(stores.path());
    AddCertificates("ROOT", c.root);
    AddCertificates("CA", c.ca);
    const Bytes der = Der(c.subject);
    const auto context = CertContext::FromDer(der);
    KZ4Certificate cert;
    // For the context case the object stays empty, so the path can come only from the argument.
    // The argument is a raw pointer into the shared context above, which lives until the end of
    // the iteration.
    if (!c.asContext) {
      cert.SetCertificate(der.data(), static_cast<uint32_t>(der.size()));
    }
    const CertContext* argument = c.asContext ? context.get() : nullptr;

    int size = 0;
    EXPECT_TRUE(cert.GetCertuficatePath(nullptr, &size, argument));
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
    EXPECT_EQ(size, static_cast<int>(c.path.size()) + 1);

    std::string buffer(static_cast<size_t>(size), 'x');
    EXPECT_TRUE(cert.GetCertuficatePath(buffer.data(), &size, argument));
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
    EXPECT_EQ(size, static_cast<int>(c.path.size()) + 1);
    EXPECT_EQ(buffer, c.path + '\0');
  }
}

TEST_F(KZ4CertificateStoresTest, CertificatePathFailures) {
  AddCertificates("ROOT", {"root"});
  AddCertificates("CA", {"intermediate"});
  const Bytes der = Der("signer");
  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
  const std::string path = kSigner + "\r\n" + kIntermediate + "\r\n" + kRoot;

  // A buffer one byte short of the reported size is refused and not written.
  int size = static_cast<int>(path.size());
  // The size passed is the text's length without room for the terminator. The eight spare
  // characters would show a write beyond that size as well as one inside it.
  std::string buffer(path.size() + 8, 'x');
  EXPECT_FALSE(cert.GetCertuficatePath(buffer.data(), &size));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_BUFFER_TOO_SMALL);
  EXPECT_TRUE(IsLineMessage(Description(cert), "GetCertuficatePath", "Buffer too small"))
      << Description(cert);
  EXPECT_EQ(size, static_cast<int>(path.size()));
  EXPECT_EQ(buffer, std::string(path.size() + 8, 'x'));

  EXPECT_FALSE(cert.GetCertuficatePath(buffer.data(), nullptr));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_TRUE(IsLineMessage(Description(cert), "GetCertuficatePath", "Invalid argument"))
      << Description(cert);

  KZ4Certificate empty;
  size = 0;
  EXPECT_FALSE(empty.GetCertuficatePath(nullptr, &size));
  EXPECT_EQ(empty.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
  // The message is compared letter by letter, so the expected text keeps the spelling the library
  // uses.
  EXPECT_TRUE(IsLineMessage(Description(empty), "GetCertuficatePath", "Certyficate not found"))
      << Description(empty);
  EXPECT_EQ(size, 0);
}

// ---------------------------------------------------------------------------------------------
// InstallCert and InstallCRL: where the bytes come from

// Where a case puts the object it names: a folder for files, a file the HTTP server serves; and
// the short HTTP deadline of the one case that the deadline must end, for that case only.
struct SourcePlace {
  kz4test::TempDir dir;
  // Set when a case's source function runs and kept until the iteration ends. The source is only a
  // URL, so the file behind it has to exist until the install has read it.
  std::optional<kz4test::ServedFile> served;
  std::optional<kz4test::ScopedHttpLimits> deadline;
};

struct SourceCase {
  const char* label;
  // Bit 1 says that the source is the object's text itself; without it the source is a URL. Bit 2
  // selects the replacing behaviour: add only if newer for certificates, delete older lists for
  // CRLs. Mode 4 lies outside these bits and is refused.
  uint32_t mode;
  // Builds the source from the object's DER.
  std::function<std::string(const Bytes&, SourcePlace&)> source;
  bool result;
  uint32_t code;
  std::string description;
};

std::string UpperFileUrl(const fs::path& path) { return "FILE://" + path.string(); }
std::string FileUrl(const fs::path& path) { return "file://" + path.string(); }

// The sources both members read alike; `label` is "CERTIFICATE" or "X509 CRL".
std::vector<SourceCase> SharedSourceCases(const std::string& label, int httpPort) {
  // The source functions run after this function has returned, so they capture the label and this
  // address by value. A captured reference would be dangling by then.
  const std::string http = "http://127.0.0.1:" + std::to_string(httpPort);
  return {
      {"text, PEM", 1, [label](const Bytes& der, auto&) { return Pem(der, label); }, true, KZ4ER_OK,
       ""},
      {"text, bare base64", 1, [](const Bytes& der, auto&) { return kz4::base64::Encode(der); },
       true, KZ4ER_OK, ""},
      {"FILE:/// in capitals, DER", 0,
       [](const Bytes& der, SourcePlace& place) {
         return UpperFileUrl(place.dir.WriteFile("object.der", AsText(der)));
       },
       true, KZ4ER_OK, ""},
      {"file:///, PEM", 0,
       [label](const Bytes& der, SourcePlace& place) {
         return FileUrl(place.dir.WriteFile("object.pem", Pem(der, label)));
       },
       true, KZ4ER_OK, ""},
      {"http://, DER", 0,
       [http](const Bytes& der, SourcePlace& place) {
         // The file is put up when the case runs, not when the table is built, so it is served for
         // this case alone.
         place.served.emplace("install.der", AsText(der));
         return http + place.served->path();
       },
       true, KZ4ER_OK, ""},
      {"mode 4", 4, [](const Bytes& der, auto&) { return Pem(der, "X"); }, false,
       KZ4ER_INVALID_ARGUMENT, ""},
      {"missing file", 0,
       [](const Bytes&, SourcePlace& place) { return FileUrl(place.dir.path() / "missing.der"); },
       false, KZ4ER_FILE_NOT_FOUND, "Unable to read file - kz4certificate-1.95"},
      {"http:// not served", 0,
       [http](const Bytes&, auto&) { return http + "/files/" + kz4test::UniqueName("none.der"); },
       false, KZ4ER_FILE_NOT_FOUND, "Unable to read file - kz4certificate-1.125"},
      // Two bytes a second: ended by the short overall deadline the case sets.
      {"http:// dripping past the deadline", 0,
       [http](const Bytes&, SourcePlace& place) {
         // The deadline belongs to the case's SourcePlace and so covers the install that follows
         // this function. The limits end with the iteration, before the next case.
         place.deadline.emplace(2);
         return http + "/drip/100000";
       },
       false, KZ4ER_FILE_NOT_FOUND, "Unable to read file - kz4certificate-1.125"},
      {"armour with one mark only", 1,
       [label](const Bytes& der, auto&) {
         // The opening line lacks its closing dashes and there is no END line, so the text starts
         // like PEM but cannot be split as PEM.
         return "-----BEGIN " + label + "\r\n" + kz4::base64::Encode(der);
       },
       false, KZ4ER_BAD_DATA, "Error file format - kz4certificate-1.162"},
      {"base64 that is no object", 1, [](const Bytes&, auto&) { return std::string("QUJDRA=="); },
       false, KZ4ER_BAD_DATA, "Error file format - kz4certificate-1.181"},
  };
}

TEST_F(KZ4CertificateStoresTest, InstallCertSources) {
  KZ4_REQUIRE_HTTP(ports);
  std::vector<SourceCase> cases = SharedSourceCases("CERTIFICATE", ports.http);
  // These two sources stay out of the shared table because the two members report them
  // differently: InstallCert complains of the file format, InstallCRL of being unable to read the
  // list.
  cases.push_back({"https:// is not read", 0,
                   [](const Bytes&, auto&) { return std::string("https://127.0.0.1/a.der"); },
                   false, KZ4ER_BAD_DATA, "Error file format - kz4certificate-1.181"});
  cases.push_back({"empty text", 1, [](const Bytes&, auto&) { return std::string(); }, false,
                   KZ4ER_BAD_DATA, "Error file format - kz4certificate-1.181"});
  const Bytes der = Der("intermediate");
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.label);
    kz4test::TempDir stores;
    kz4::certstore::SetStoreRoot(stores.path());
    // Created inside the loop so that files, served file and deadline of one case are gone before
    // the next one starts.
    SourcePlace place;
    const std::string source = c.source(der, place);
    KZ4Certificate cert;
    EXPECT_EQ(cert.InstallCert(c.mode, source.c_str()), c.result);
    EXPECT_EQ(cert.GetLastError(), c.code);
    EXPECT_EQ(Description(cert), c.description);
    // The store is compared as a whole: a success leaves exactly the given certificate, and a
    // failure must leave nothing behind.
    EXPECT_EQ(CaCertificates(), c.result ? std::vector<Bytes>{der} : std::vector<Bytes>{});
  }
}

TEST_F(KZ4CertificateStoresTest, InstallCrlSources) {
  KZ4_REQUIRE_HTTP(ports);
  // A list is accepted only when its issuer's certificate is found and verifies it, so the issuers
  // go in first. Without them the cases meant to succeed would fail for another reason than their
  // source.
  AddCertificates("ROOT", {"root"});
  AddCertificates("CA", {"intermediate"});
  std::vector<SourceCase> cases = SharedSourceCases("X509 CRL", ports.http);
  cases.push_back({"https:// gives no bytes", 0,
                   [](const Bytes&, auto&) { return std::string("https://127.0.0.1/a.crl"); },
                   false, KZ4ER_BAD_DATA, "Unable to read crl"});
  cases.push_back({"empty text", 1, [](const Bytes&, auto&) { return std::string(); }, false,
                   KZ4ER_BAD_DATA, "Unable to read crl"});
  cases.push_back({"empty file", 0,
                   [](const Bytes&, SourcePlace& place) {
                     return FileUrl(place.dir.WriteFile("empty.crl", ""));
                   },
                   false, KZ4ER_BAD_DATA, "Unable to read crl"});
  const Bytes der = ReadAll(m_pki / "crl-intermediate.crl.der");
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The stores keep the issuers; only the lists are taken away again.
    for (const Bytes& crl : CaCrls()) {
      // Deleting the lists one by one keeps the issuer certificates in the same store, which a
      // fresh store root would lose.
      FolderStore::Open("CA")->DeleteCrl(*CrlContext::FromDer(crl));
    }
    SourcePlace place;
    const std::string source = c.source(der, place);
    KZ4Certificate cert;
    EXPECT_EQ(cert.InstallCRL(c.mode, source.c_str()), c.result);
    EXPECT_EQ(cert.GetLastError(), c.code);
    EXPECT_EQ(Description(cert), c.description);
    EXPECT_EQ(CaCrls(), c.result ? std::vector<Bytes>{der} : std::vector<Bytes>{});
  }
}

TEST_F(KZ4CertificateStoresTest, InstallCrlNeedsItsIssuerInTheStores) {
  const Bytes crl = ReadAll(m_pki / "crl-intermediate.crl.der");
  // The maker is a temporary; its folder may go at the end of this statement because Make returned
  // the bytes.
  const Bytes impostorCrl = CrlMaker(m_pki).Make("impostor", -1);
  struct Case {
    const char* label;
    std::vector<std::string> root;
    std::vector<std::string> ca;
    std::vector<std::string> carried;  // placed as carried CA certificates 5001, 5002, ...
    // Points at one of the two lists above, which outlive the table.
    const Bytes* crl;
    bool result;
    uint32_t code;
    std::string description;
  };
  const std::string refused = "Unable to verify CRL signature with issuer certificate";
  // An issuer may come from "CA", "ROOT" or the carried certificates. A certificate with the right
  // name but another key counts as no issuer, so the impostor's list ends with the same code and
  // text as a list whose issuer is nowhere.
  const Case cases[] = {
      {"issuer in CA", {}, {"intermediate"}, {}, &crl, true, KZ4ER_OK, ""},
      {"issuer in ROOT", {"intermediate"}, {}, {}, &crl, true, KZ4ER_OK, ""},
      {"issuer carried", {}, {}, {"root", "intermediate"}, &crl, true, KZ4ER_OK, ""},
      {"no issuer", {"root"}, {}, {"root"}, &crl, false, KZ4ER_NO_ISSUER_CERTIFICATE, refused},
      {"same name, other key",
       {"root"},
       {"intermediate"},
       {},
       &impostorCrl,
       false,
       KZ4ER_NO_ISSUER_CERTIFICATE,
       refused},
      {"same name carried, other key",
       {},
       {},
       {"intermediate"},
       &impostorCrl,
       false,
       KZ4ER_NO_ISSUER_CERTIFICATE,
       refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    kz4test::TempDir stores;
    kz4::certstore::SetStoreRoot(stores.path());
    AddCertificates("ROOT", c.root);
    AddCertificates("CA", c.ca);
    kz4test::TempDir carriedDir;
    // The first name becomes 5001.der, the second 5002.der. The order in the table therefore
    // decides which number a certificate is carried under.
    for (size_t k = 0; k < c.carried.size(); ++k) {
      fs::copy_file(m_pki / (c.carried[k] + ".der"),
                    carriedDir.path() / (std::to_string(5001 + k) + ".der"));
    }
    // Set even when nothing is carried: the variable then names an empty folder, so a case
    // expecting no issuer does not depend on what the environment pointed to before. It is
    // declared after the folder and so is restored before the folder goes.
    const kz4test::ScopedEnv carried("KZ4_CORE_RESOURCE_DIR", carriedDir.path().string());
    KZ4Certificate cert;
    EXPECT_EQ(cert.InstallCRL(1, Pem(*c.crl, "X509 CRL").c_str()), c.result);
    EXPECT_EQ(cert.GetLastError(), c.code);
    EXPECT_EQ(Description(cert), c.description);
    EXPECT_EQ(CaCrls(), c.result ? std::vector<Bytes>{*c.crl} : std::vector<Bytes>{});
  }
}

// ---------------------------------------------------------------------------------------------
// InstallCert: the add-newer rule

TEST_F(KZ4CertificateStoresTest, InstallCertAddNewerRefusesTheSameCertificate) {
  const Bytes der = Der("signer");
  const std::string pem = Pem(der, "CERTIFICATE");
  struct Step {
    uint32_t mode;
    bool result;
    uint32_t code;
    std::string description;
  };
  // The steps run on one object in this order. The first add-newer install succeeds, the second
  // meets an equal certificate and is refused. The third, without bit 2, succeeds but leaves the
  // earlier error in place, so after a success the last error may be a stale one and the return
  // value is what counts.
  const Step steps[] = {
      {3, true, KZ4ER_OK, ""},
      {3, false, KZ4ER_INTERNAL_ERROR, "Unable to add to store new certificate"},
      {1, true, KZ4ER_INTERNAL_ERROR,
       "Unable to add to store new certificate"},  // record unchanged
  };
  KZ4Certificate cert;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    EXPECT_EQ(cert.InstallCert(step.mode, pem.c_str()), step.result);
    EXPECT_EQ(cert.GetLastError(), step.code);
    EXPECT_EQ(Description(cert), step.description);
    // The store holds the certificate once after every step, also after the last one, which
    // reports success for a certificate already there.
    EXPECT_EQ(CaCertificates(), std::vector<Bytes>{der});
  }
}

// A re-issued certificate (same issuer and serial, later start) replaces the older one; the
// older one cannot come back over it.
TEST_F(KZ4CertificateStoresTest, InstallCertAddNewerReplacesAnOlderIssue) {
  kz4test::TempDir dir;
  // Each call makes a new key under the same subject and serial. The two certificates thus agree
  // in issuer and serial but differ in bytes and start time.
  auto issue = [&dir](const std::string& name) {
    const fs::path out = dir.path() / (name + ".der");
    RunOpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", (dir.path() / (name + ".key")).string(), "-subj", "/CN=Reissued",
                "-set_serial", "77", "-days", "30", "-outform", "DER", "-out", out.string()});
    return ReadAll(out);
  };
  const Bytes older = issue("older");
  // The next one starts in a later second: its notBefore is later.
  const std::time_t olderIssued = std::time(nullptr);
  // Certificate times count whole seconds. The clock is read after the older one was made, so its
  // start cannot be later than this value; if it was issued in second 100, the newer one is made
  // in second 101 or after.
  ASSERT_TRUE(kz4test::PollUntil([olderIssued] { return std::time(nullptr) > olderIssued; }));
  const Bytes newer = issue("newer");
  ASSERT_NE(older, newer);

  KZ4Certificate cert;
  ASSERT_TRUE(cert.InstallCert(3, Pem(older, "CERTIFICATE").c_str()));
  EXPECT_EQ(CaCertificates(), std::vector<Bytes>{older});
  ASSERT_TRUE(cert.InstallCert(3, Pem(newer, "CERTIFICATE").c_str()));
  EXPECT_EQ(CaCertificates(), std::vector<Bytes>{newer});
  // Refused because the stored one starts later. The check that follows makes sure the refused
  // install did not remove or replace it.
  EXPECT_FALSE(cert.InstallCert(3, Pem(older, "CERTIFICATE").c_str()));
  EXPECT_EQ(CaCertificates(), std::vector<Bytes>{newer});
}

// Installing one certificate after another reads none of those installed before, however many
// there are: the work per install is counted in store files read.
TEST_F(KZ4CertificateStoresTest, InstallCertReadsNoInstalledCertificate) {
  constexpr int kCount = 120;
  const std::vector<Bytes> certs = kz4test::GenerateCertificates(kCount, "Installed");
  ASSERT_EQ(certs.size(), static_cast<size_t>(kCount));
  std::vector<uint64_t> readsPerInstall;
  for (const Bytes& der : certs) {
    KZ4Certificate cert;
    // The counter goes on across installs, so the work of one install is the difference between
    // its value after and before.
    const uint64_t before = FolderStore::EntryFilesReadForTests();
    ASSERT_TRUE(cert.InstallCert(1, Pem(der, "CERTIFICATE").c_str()));
    readsPerInstall.push_back(FolderStore::EntryFilesReadForTests() - before);
  }
  // Comparing the list of counts instead of a sum shows in a failure which install began to read
  // files, for instance whether the number grows with the store.
  EXPECT_EQ(readsPerInstall, std::vector<uint64_t>(kCount, 0));
  // Also proves that the certificates come back in the order they were installed.
  EXPECT_EQ(CaCertificates(), certs);
}

// A certificate is deleted with its properties from the user part only.
TEST_F(KZ4CertificateStoresTest, StoreDeletesCertificatesOfTheUserPartOnly) {
  AddCertificates("CA", {"intermediate"});
  const auto intermediate = CertContext::FromDer(Der("intermediate"));
  auto store = FolderStore::Open("CA");
  ASSERT_EQ(store->SetProperty(*intermediate, kz4::certstore::CertProperty::FriendlyName, "x"),
            kz4::certstore::StoreResult::Ok);
  EXPECT_EQ(store->DeleteCertificate(*intermediate), kz4::certstore::StoreResult::Ok);
  EXPECT_TRUE(CaCertificates().empty());
  // The first delete removed it, so a repeated one finds nothing and says so instead of reporting
  // success.
  EXPECT_EQ(store->DeleteCertificate(*intermediate), kz4::certstore::StoreResult::NotFound);
  // Added again, it carries no property of its earlier self.
  AddCertificates("CA", {"intermediate"});
  // Opened again because the certificate was added through another instance inside
  // AddCertificates.
  store = FolderStore::Open("CA");
  EXPECT_FALSE(store->GetProperty(*intermediate, kz4::certstore::CertProperty::FriendlyName));

  const Bytes root = Der("root");
  {
    // Written straight into the system part, bypassing the store. The stream is a temporary,
    // closed at the end of the statement, so the file is complete before the store is opened
    // below.
    std::ofstream(m_system.path() / "CA" / "root.der", std::ios::binary)
        .write(reinterpret_cast<const char*>(root.data()),
               static_cast<std::streamsize>(root.size()));
  }
  store = FolderStore::Open("CA");
  EXPECT_EQ(store->DeleteCertificate(*CertContext::FromDer(root)),
            kz4::certstore::StoreResult::ReadOnly);
}

// ---------------------------------------------------------------------------------------------
// InstallCRL: deleting older lists of the same issuer

TEST_F(KZ4CertificateStoresTest, InstallCrlDeletesOlderListsOfTheSameIssuerOnly) {
  AddCertificates("ROOT", {"root"});
  AddCertificates("CA", {"intermediate"});
  // One maker for all lists, so the intermediate's share a key and a numbering. They are made in
  // the order -48, -1, -24, -72 hours and numbered 1 to 4. The oldest has the highest number and
  // the latest a lower one than the new list, so the expected results hold only if age is judged
  // by thisUpdate and not by number.
  CrlMaker maker(m_pki);
  const Bytes intOlder = maker.Make("intermediate", -48);
  const Bytes rootOlder = maker.Make("root", -48);
  const Bytes impostorOlder = maker.Make("impostor", -48);
  const Bytes intLater = maker.Make("intermediate", -1);
  const Bytes intNew = maker.Make("intermediate", -24);
  const Bytes intOldest = maker.Make("intermediate", -72);

  struct Case {
    const char* label;
    uint32_t mode;
    std::vector<Bytes> expected;  // the store's lists afterwards, in order
  };
  // The new list is 24 hours old, so modes 2 and 3 remove the intermediate's lists of 48 and 72
  // hours and keep the one of 1 hour. The impostor's list is older too and bears the same issuer
  // name, but it is signed with another key and stays. What remains keeps the order of adding,
  // with the new list last.
  const Case cases[] = {
      {"mode 0 only adds", 0, {intOlder, rootOlder, impostorOlder, intLater, intOldest, intNew}},
      {"mode 2 deletes the intermediate's older lists",
       2,
       {rootOlder, impostorOlder, intLater, intNew}},
      {"mode 3 from text the same", 3, {rootOlder, impostorOlder, intLater, intNew}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts again from the same five lists, added in the same order, because the
    // expected order depends on it. The issuers stay in the stores.
    for (const Bytes& crl : CaCrls()) {
      FolderStore::Open("CA")->DeleteCrl(*CrlContext::FromDer(crl));
    }
    for (const Bytes* crl : {&intOlder, &rootOlder, &impostorOlder, &intLater, &intOldest}) {
      AddCrl(*crl);
    }
    kz4test::TempDir files;
    // The low bit decides the form of the source: mode 3 gets the text, modes 0 and 2 a file URL.
    const std::string source = (c.mode & 1) != 0
                                   ? Pem(intNew, "X509 CRL")
                                   : FileUrl(files.WriteFile("new.crl", AsText(intNew)));
    KZ4Certificate cert;
    EXPECT_TRUE(cert.InstallCRL(c.mode, source.c_str()));
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
    EXPECT_EQ(Description(cert), "");
    EXPECT_EQ(CaCrls(), c.expected);
  }
}

TEST_F(KZ4CertificateStoresTest, InstallCrlReportsAListItCannotDelete) {
  AddCertificates("ROOT", {"root"});
  AddCertificates("CA", {"intermediate"});
  CrlMaker maker(m_pki);
  const Bytes readOnlyOlder = maker.Make("intermediate", -72);
  const Bytes userOlder = maker.Make("intermediate", -48);
  const Bytes rootOlder = maker.Make("root", -48);
  const Bytes intNew = maker.Make("intermediate", -24);
  // Must come before the permissions are changed, since afterwards no file can be created in the
  // folder. Both this list and the user's are older than the new one, so the install tries to
  // delete both.
  m_system.WriteFile("CA/old.crl", AsText(readOnlyOlder));
  fs::permissions(m_system.path() / "CA", fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
  AddCrl(userOlder);
  AddCrl(rootOlder);
  // Fixes the starting order, user part first and system part last, on which the final comparison
  // relies.
  ASSERT_EQ(CaCrls(), (std::vector<Bytes>{userOlder, rootOlder, readOnlyOlder}));

  KZ4Certificate cert;
  // False does not mean that nothing happened: the new list is stored and the older list of the
  // user part is deleted, while the failure concerns just the list in the system part. The root's
  // list is untouched because it has another issuer.
  EXPECT_FALSE(cert.InstallCRL(3, Pem(intNew, "X509 CRL").c_str()));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_CRL_READ_ONLY);
  EXPECT_EQ(Description(cert), "Unable to delete CRL(read-only) - kz4certificate-1.259");
  // The new list stays, the user's older one is gone, the read-only one is still there.
  EXPECT_EQ(CaCrls(), (std::vector<Bytes>{rootOlder, intNew, readOnlyOlder}));
}

}  // namespace
