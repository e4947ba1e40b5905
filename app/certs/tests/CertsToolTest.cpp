// korvandel-certs run as a user runs it, against the test PKI and PKCS#12 files made here by
// openssl with the legacy (RC2/3DES) and the current (AES-256, PBKDF2) encryptions: what lands
// in the stores and the key folder, the message and exit code of every failure, and that the
// program's signing finds and uses an imported key.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CertContext.h"
#include "FolderStore.h"
#include "KZ4XAdES.h"
#include "KeyStore.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "StoreFiles.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

namespace fs = std::filesystem;
using kz4::certstore::CertContext;
using kz4::certstore::FolderStore;
using kz4::certstore::KeyStore;

// Serves both to encrypt the files made here and as the line typed to the tool.
// ExpectPasswordNowhere searches the stores for these very bytes, so it has to be a text that
// would not turn up there by chance.
constexpr const char kPassword[] = "Sekret-7c1!";

// Goes through unsigned bytes because CertContext and the hash functions take vectors of uint8_t,
// while the test helper reads into a string.
std::vector<uint8_t> Bytes(const fs::path& file) {
  const std::string text = kz4test::ReadFileBytes(file);
  return {text.begin(), text.end()};
}

// The raw 20 bytes, as FindBySha1 takes them; Sha1Hex, used elsewhere here, gives the same hash as
// text.
std::vector<uint8_t> Sha1(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> hash(SHA_DIGEST_LENGTH);
  ::SHA1(bytes.data(), bytes.size(), hash.data());
  return hash;
}

// "AB CD ..." as the tool shows it, from openssl's own fingerprint of the file.
std::string ShownThumbprint(const fs::path& der) {
  // The path must be that of the DER file. The PEM file of the same certificate has other bytes
  // and would give another hash.
  const std::string hex = kz4::certstore::Sha1Hex(Bytes(der));
  std::string shown;
  for (size_t i = 0; i < hex.size(); i += 2) {
    shown += (i == 0 ? "" : " ") + hex.substr(i, 2);
  }
  return shown;
}

// Gives each test a temporary folder with its own store root, and helpers that run the tool as a
// separate process and then look at the stores from this one. Most tests follow the same path:
// make input files with openssl, run Tool, compare exit code and message with ExpectOutcome, then
// open the stores or the key folder to see what was really saved. The environment set in SetUp
// ties both sides to the same stores.
class CertsToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pki = kz4test::PkiDir();
    if (!pki) {
      // A skip in SetUp keeps the test body from running, so the tests below can use m_pki without
      // checking it.
      GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    m_stores = m_temp.path() / "stores";
    // Set in this process, so that FolderStore::Open called by the tests and the tool started by
    // them work on the same folder and not on the user's own stores.
    m_env = std::make_unique<kz4test::ScopedEnv>("KZ4_STORE_DIR", m_stores.string());
    // A locale without a language of the program's: the tool speaks English, whatever the
    // machine's locale is.
    m_locale = std::make_unique<kz4test::ScopedEnv>("LC_ALL", "C.UTF-8");
    // No value stands for an unset variable. LANGUAGE takes precedence over the locale's own
    // language, so one set on the machine could otherwise change the messages the tests compare.
    m_languages = std::make_unique<kz4test::ScopedEnv>("LANGUAGE", std::nullopt);
  }

  // The arguments are taken by value because the tool's path is put in front of them. Without
  // input the tool meets the end of standard input at once, so a command that wrongly asks for a
  // password fails and does not hang.
  kz4test::ProcessResult Tool(std::vector<std::string> args, std::string_view input = {}) {
    args.insert(args.begin(), KZ4_CERTS_TOOL);
    return kz4test::RunProcess(args, input);
  }

  // The signer's key, certificate and chain as openssl pkcs12 -export writes them.
  fs::path MakePfx(const std::string& name, bool legacy, const std::string& password) {
    const fs::path out = m_temp.path() / name;
    // The chain file brings the intermediate and the root into the PKCS#12 file, which is why
    // importing it also fills CA. The password is read from standard input, not given as an
    // argument.
    std::vector<std::string> argv = {"openssl", "pkcs12", "-export",
                                     "-in", (m_pki / "signer.crt").string(),
                                     "-inkey", (m_pki / "signer.key").string(),
                                     "-certfile", (m_pki / "chain.crt").string(),
                                     "-out", out.string(), "-passout", "stdin"};
    if (legacy) {
      argv.push_back("-legacy");
    } else {
      // Key and certificates are both encrypted with AES-256 and the MAC uses SHA-256. Naming them
      // here keeps the file the same whatever defaults the installed openssl has.
      for (const char* option : {"-keypbe", "AES-256-CBC", "-certpbe", "AES-256-CBC", "-macalg", "sha256"}) {
        argv.push_back(option);
      }
    }
    const kz4test::ProcessResult made = kz4test::RunProcess(argv, password + "\n");
    // An ASSERT would not compile here, because it returns without a value and this method returns
    // a path. A failure is recorded and the test goes on.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return out;
  }

  std::vector<fs::path> KeyFiles() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code a missing key folder gives an empty list and no exception, which is the
    // normal state after a refused import.
    for (const auto& entry : fs::directory_iterator(m_stores / ".keys", ec)) {
      files.push_back(entry.path());
    }
    return files;
  }

  // The signer is in "MY", its key is found from its key-container property, as the chooser
  // and signing find it, and its key file is the owner's alone.
  void ExpectSignerWithKey() {
    // The store is opened anew here, after the tool has ended, so what is checked is what reached
    // the disk. A failed ASSERT leaves only this helper, not the test that called it.
    const auto my = FolderStore::Open("MY");
    ASSERT_NE(my, nullptr);
    const auto signer = CertContext::FromDer(Bytes(m_pki / "signer.der"));
    ASSERT_NE(signer, nullptr);
    ASSERT_NE(my->FindBySha1(Sha1(signer->Der())), nullptr);
    EXPECT_NE(KeyStore::LoadForCertificate(*my, *signer), nullptr);
    const std::vector<fs::path> keys = KeyFiles();
    // Exactly one file shows that importing did not leave a second copy of the key behind. Callers
    // must therefore start from an empty store root or import only this one key.
    ASSERT_EQ(keys.size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(keys[0].c_str(), &info), 0);
    // The mask drops the file-type bits that st_mode also carries; 0600 means that the owner may
    // read and write and nobody else may do anything.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }

  // No file under the store root holds the password, in any form the tool could have seen it.
  void ExpectPasswordNowhere(const std::string& password) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(m_stores, ec)) {
      if (entry.is_regular_file()) {
        // Searches the raw bytes of every regular file, key files included, so the password would
        // be found in the middle of binary data too.
        EXPECT_EQ(kz4test::ReadFileBytes(entry.path()).find(password), std::string::npos)
            << entry.path();
      }
    }
  }

  // The exit code, and the message on standard output for success, on standard error otherwise.
  static void ExpectOutcome(const kz4test::ProcessResult& run, int exitCode, const std::string& message) {
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    // The message is looked for as a part of the stream, so a row need give only the piece that
    // matters; both streams are printed when it is not found.
    EXPECT_NE((exitCode == 0 ? run.out : run.err).find(message), std::string::npos)
        << run.out << run.err;
  }

  // The key folder is checked along with the store, since a refused import could leave a key file
  // without a certificate, which a look at MY alone would not show.
  void ExpectMyEmpty() {
    const auto my = FolderStore::Open("MY");
    ASSERT_NE(my, nullptr);
    EXPECT_TRUE(my->Snapshot().Certificates().empty());
    EXPECT_TRUE(KeyFiles().empty());
  }

  fs::path m_pki;
  kz4test::TempDir m_temp;
  // Only a path: the fixture does not create the folder, so the first import also has to cope with
  // a store root that does not exist.
  fs::path m_stores;
  // Pointers, because the variables can be set only in SetUp, once the paths are known. Members
  // are destroyed in reverse order, so the environment is put back before m_temp goes.
  std::unique_ptr<kz4test::ScopedEnv> m_env;
  std::unique_ptr<kz4test::ScopedEnv> m_locale;
  std::unique_ptr<kz4test::ScopedEnv> m_languages;
};

// One run of the tool in a table: its arguments, exit code and a piece of its message.
struct ToolRow {
  const char* name;
  std::vector<std::string> args;
  // In the rows below 0 is success, 2 a wrong command line, 3 a file that cannot be used and 6 a
  // thumbprint that no searched store holds.
  int exitCode;
  const char* message;
};

// Both generations of encryption are tried with the right and a wrong password, because they take
// different algorithms to open. A successful row must leave the signer with its key in MY, a
// refused one must leave nothing.
TEST_F(CertsToolTest, PkcsTwelveFilesImportOrFailWithTheirMessage) {
  const struct {
    const char* name;
    bool legacy;
    // The password of the file, kept apart from the typed one so that a row can make them differ.
    // The row with Polish letters shows that a password outside ASCII works as UTF-8.
    std::string madeWith;
    std::string typed;  // standard input; no line at all for "" with typedNothing
    // Tells an empty line from no line: with it the tool gets no byte at all and cannot read a
    // password, while "" alone would still send a line end and count as an empty password.
    bool typedNothing;
    int exitCode;
    const char* message;  // on standard error for a failure, on standard output for success
  } rows[] = {
      {"legacy, right password", true, kPassword, kPassword, false, 0,
       "Imported into MY with its private key: CN=Jan Kowalski, O=KZ4 Test, C=PL"},
      {"current, right password", false, kPassword, kPassword, false, 0,
       "Imported into MY with its private key: CN=Jan Kowalski, O=KZ4 Test, C=PL"},
      {"current, Polish password", false, "zażółć gęślą", "zażółć gęślą", false, 0,
       "Imported into CA: CN=KZ4 Test Intermediate CA, O=KZ4 Test, C=PL"},
      {"legacy, wrong password", true, kPassword, "wrong", false, 4, "wrong password"},
      {"current, wrong password", false, kPassword, "wrong", false, 4, "wrong password"},
      {"current, password with a CR LF line end", false, kPassword, std::string(kPassword) + "\r",
       false, 0, "Imported into MY"},
      {"no password line at all", false, kPassword, "", true, 4, "No password could be read"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts without stores. Otherwise the certificate of a successful row would still be
    // there when a later wrong password is expected to leave MY empty.
    fs::remove_all(m_stores);
    const fs::path pfx = MakePfx("signer.p12", row.legacy, row.madeWith);
    // The line end is added here, so the row whose typed text ends in a carriage return sends CR
    // LF; the import succeeds because the prompt drops both.
    const kz4test::ProcessResult run =
        Tool({"import-pfx", pfx.string()}, row.typedNothing ? "" : row.typed + "\n");
    ExpectOutcome(run, row.exitCode, row.message);
    if (row.exitCode == 0) {
      ExpectSignerWithKey();
      ExpectPasswordNowhere(row.madeWith);
    } else {
      ExpectMyEmpty();
    }
  }
}

// The stores are not cleared between the rows, so MY has to stay empty through all of them; the
// first file wrongly accepted makes its own row fail.
TEST_F(CertsToolTest, BrokenAndMissingFilesAreRefused) {
  const fs::path good = MakePfx("good.p12", false, kPassword);
  // A valid file is read so that half of it can be written back: its beginning is proper PKCS#12
  // and the damage shows only when the structure ends too early.
  const std::string whole = kz4test::ReadFileBytes(good);
  // Some rows fail later than others. The certificate with proper PEM lines holds just three
  // bytes, the bad key comes with a good certificate, and the CRL row passes a sound file of the
  // wrong kind. The message must name what could not be read in each case.
  const ToolRow rows[] = {
      {"truncated PKCS#12", {"import-pfx", m_temp.WriteFile("cut.p12", whole.substr(0, whole.size() / 2)).string()},
       3, "not a PKCS#12 file, or the file is broken"},
      {"text as PKCS#12", {"import-pfx", m_temp.WriteFile("text.p12", "hello\n").string()}, 3,
       "not a PKCS#12 file, or the file is broken"},
      {"missing file", {"import-pfx", (m_temp.path() / "none.p12").string()}, 3, "no such file"},
      {"a folder", {"import-pfx", m_temp.path().string()}, 3, "not a regular file"},
      {"broken certificate",
       {"import-cert", m_temp.WriteFile("bad.crt", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n").string(),
        "--key", (m_pki / "signer.key").string()},
       3, "no certificate could be read"},
      {"broken key",
       {"import-cert", (m_pki / "signer.crt").string(), "--key", m_temp.WriteFile("bad.key", "junk").string()},
       3, "no private key could be read"},
      {"broken CRL", {"import-crl", (m_pki / "signer.crt").string()}, 3, "no revocation list could be read"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The right password is offered in every row, so a refusal comes from the file and not from a
    // missing password.
    const kz4test::ProcessResult run = Tool(row.args, std::string(kPassword) + "\n");
    ExpectOutcome(run, row.exitCode, row.message);
    ExpectMyEmpty();
  }
}

// The certificate is tried in PEM and DER and the key with and without encryption. The last row
// pairs the signer's certificate with the key of another one, which has an exit code of its own,
// 5, as each file is sound by itself.
TEST_F(CertsToolTest, CertificateWithItsKeyGoesIntoMyAndAForeignKeyIsRefused) {
  const fs::path encryptedKey = m_temp.path() / "signer-encrypted.key";
  // The encrypted key is made from the signer's own, so the rows that use it differ from the plain
  // ones in nothing but the password step.
  const kz4test::ProcessResult encrypted = kz4test::RunProcess(
      {"openssl", "pkey", "-in", (m_pki / "signer.key").string(), "-aes256", "-passout", "stdin",
       "-out", encryptedKey.string()},
      std::string(kPassword) + "\n");
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  const struct {
    const char* name;
    fs::path certificate;
    fs::path key;
    // Empty for the keys without encryption. A bare line end is still sent then, but the tool has
    // no reason to read it.
    std::string typed;
    int exitCode;
    const char* message;
  } rows[] = {
      {"PEM certificate, PEM key", m_pki / "signer.crt", m_pki / "signer.key", "", 0, "Imported into MY"},
      {"DER certificate, PEM key", m_pki / "signer.der", m_pki / "signer.key", "", 0, "Imported into MY"},
      {"encrypted key, right password", m_pki / "signer.crt", encryptedKey, kPassword, 0, "Imported into MY"},
      {"encrypted key, wrong password", m_pki / "signer.crt", encryptedKey, "wrong", 4,
       "wrong password for the key"},
      {"key of another certificate", m_pki / "signer.crt", m_pki / "tsa.key", "", 5,
       "the key does not belong to the certificate"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the result of the row before, as ExpectSignerWithKey wants exactly one key file and
    // ExpectMyEmpty none.
    fs::remove_all(m_stores);
    const kz4test::ProcessResult run =
        Tool({"import-cert", row.certificate.string(), "--key", row.key.string()}, row.typed + "\n");
    ExpectOutcome(run, row.exitCode, row.message);
    if (row.exitCode == 0) {
      ExpectSignerWithKey();
      ExpectPasswordNowhere(kPassword);
    } else {
      ExpectMyEmpty();
    }
  }
}

// The same key arrives three times, twice from the PKCS#12 file and once as a PEM file.
// ExpectSignerWithKey then finds a single key file, so neither a repeated import nor another kind
// of input piles up copies.
TEST_F(CertsToolTest, ImportedAgainTheCertificateKeepsOneKeyFile) {
  const fs::path pfx = MakePfx("signer.p12", false, kPassword);
  for (int time = 0; time < 2; ++time) {
    ASSERT_EQ(Tool({"import-pfx", pfx.string()}, std::string(kPassword) + "\n").exitCode, 0);
  }
  // No input is given because this key is not encrypted; a prompt would find the end of input and
  // make the command fail.
  ASSERT_EQ(Tool({"import-cert", (m_pki / "signer.crt").string(), "--key", (m_pki / "signer.key").string()}).exitCode, 0);
  ExpectSignerWithKey();
}

// A PKCS#12 file whose chain ends in a root that ROOT does not hold: the import says that the
// root is not trusted and gives the commands that trust it, which work as given; once the root
// is in ROOT the import says nothing more.
TEST_F(CertsToolTest, AnUntrustedRootOfTheFileIsToldWithTheCommandsThatTrustIt) {
  const fs::path pfx = MakePfx("signer.p12", false, kPassword);
  // Nothing has been put into ROOT yet, so the root that comes with the file is reported. The
  // import still counts as successful, hence exit code 0.
  const kz4test::ProcessResult first = Tool({"import-pfx", pfx.string()}, std::string(kPassword) + "\n");
  ExpectOutcome(first, 0, "The root certificate CN=KZ4 Test Root CA, O=KZ4 Test, C=PL is not in the ROOT store");
  ExpectOutcome(first, 0, "korvandel-certs import-cert ROOT.crt --store ROOT");
  const std::string exportLead = "korvandel-certs export ";
  const size_t at = first.out.find(exportLead);
  ASSERT_NE(at, std::string::npos) << first.out;
  // The thumbprint is taken up to the next blank, so it has to stand in the command without blanks
  // between its bytes, unlike in the listing. Otherwise only its first pair would be cut out and
  // the comparison below would fail.
  const size_t end = first.out.find(' ', at + exportLead.size());
  const std::string thumbprint = first.out.substr(at + exportLead.size(), end - at - exportLead.size());
  // Thirty characters reach just into the file name, " --store CA --pem --out ROOT.c", which is
  // enough to show that the store and options are the ones used in the next step.
  ASSERT_EQ(first.out.substr(end, 30), " --store CA --pem --out ROOT.c");
  const fs::path saved = m_temp.path() / "ROOT.crt";
  // Runs the printed command with one change, the output path, so that the file lands in the
  // temporary folder and not in the current one.
  ASSERT_EQ(Tool({"export", thumbprint, "--store", "CA", "--pem", "--out", saved.string()}).exitCode, 0);
  ExpectOutcome(Tool({"import-cert", saved.string(), "--store", "ROOT"}), 0,
                "Imported into ROOT: CN=KZ4 Test Root CA");
  // The same import with the root now in ROOT. It must succeed again, although the certificate and
  // key are already there, and no longer mention the ROOT store.
  const kz4test::ProcessResult again = Tool({"import-pfx", pfx.string()}, std::string(kPassword) + "\n");
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out.find("ROOT store"), std::string::npos) << again.out;
}

// The rows build on each other and share one store root, so their order matters: the intermediate
// is reported as already present only because the chain file put it into CA one row earlier, in
// PEM where the later row uses DER.
TEST_F(CertsToolTest, CaRootAndCrlImportsAndStoreNames) {
  // The rows with exit code 2 are refused for their command line alone. Among them is "../MY",
  // which must not be taken as a path out of the store root.
  const ToolRow rows[] = {
      {"root into ROOT", {"import-cert", (m_pki / "root.crt").string(), "--store", "ROOT"}, 0,
       "Imported into ROOT: CN=KZ4 Test Root CA, O=KZ4 Test, C=PL"},
      {"chain into CA, lower-case store", {"import-cert", (m_pki / "chain.crt").string(), "--store", "ca"}, 0,
       "Imported into CA: CN=KZ4 Test Root CA"},
      {"the same again", {"import-cert", (m_pki / "intermediate.der").string(), "--store", "CA"}, 0,
       "Already in CA: CN=KZ4 Test Intermediate CA"},
      {"DER CRL into CA", {"import-crl", (m_pki / "crl-intermediate.crl.der").string()}, 0,
       "Imported into CA: revocation list of CN=KZ4 Test Intermediate CA"},
      {"PEM CRL into ROOT", {"import-crl", (m_pki / "crl-root.crl").string(), "--store", "ROOT"}, 0,
       "Imported into ROOT: revocation list of CN=KZ4 Test Root CA"},
      {"unknown store", {"import-cert", (m_pki / "root.crt").string(), "--store", "Trusted"}, 2,
       "Unknown store 'Trusted': the stores are MY, CA and ROOT."},
      {"unknown store in a list", {"list", "--store", "../MY"}, 2, "Unknown store '../MY'"},
      {"certificate without key or store", {"import-cert", (m_pki / "root.crt").string()}, 2,
       "Name the store"},
      {"key with another store", {"import-cert", (m_pki / "signer.crt").string(), "--key",
                                  (m_pki / "signer.key").string(), "--store", "CA"}, 2, "into MY only"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const kz4test::ProcessResult run = Tool(row.args);
    ExpectOutcome(run, row.exitCode, row.message);
  }
  // The messages are not enough: the stores are opened here to see that the certificates really
  // arrived where the tool said.
  const auto root = FolderStore::Open("ROOT");
  const auto ca = FolderStore::Open("CA");
  ASSERT_TRUE(root && ca);
  EXPECT_NE(root->FindBySha1(Sha1(Bytes(m_pki / "root.der"))), nullptr);
  EXPECT_NE(ca->FindBySha1(Sha1(Bytes(m_pki / "intermediate.der"))), nullptr);
  // One list and not two, because the second revocation list was sent to ROOT by its option while
  // the first went to CA by default.
  EXPECT_EQ(ca->Snapshot().Crls().size(), 1u);
  // A refused name must not leave a folder behind. Capitals are checked because the lower-case
  // "ca" above was accepted as CA.
  EXPECT_FALSE(fs::exists(m_stores / "TRUSTED"));
}

TEST_F(CertsToolTest, ListShowsEachCertificateAsTheProgramDoes) {
  ASSERT_EQ(Tool({"import-cert", (m_pki / "signer.crt").string(), "--key", (m_pki / "signer.key").string()}).exitCode, 0);
  // Imported without its key, so that the listing has one certificate with a private key and one
  // without.
  ASSERT_EQ(Tool({"import-cert", (m_pki / "tsa.crt").string(), "--store", "MY"}).exitCode, 0);
  const kz4test::ProcessResult run = Tool({"list", "--store", "MY"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The expected serial and dates come from openssl and not from the project's own code, so an
  // error in reading the certificate cannot hide in both sides of the comparison.
  const std::string serial = kz4test::RunProcess({"openssl", "x509", "-in", (m_pki / "signer.crt").string(),
                                                  "-noout", "-serial"}).out;
  const std::string dates = kz4test::RunProcess({"openssl", "x509", "-in", (m_pki / "signer.crt").string(),
                                                 "-noout", "-dates", "-dateopt", "iso_8601"}).out;
  // Skips the 10 characters of "notBefore=" and takes 19, the length of a date, a blank and a time
  // to the second. The zone letter after them is left out because the tool writes "(UTC)" itself.
  const std::string notBefore = dates.substr(dates.find("notBefore=") + 10, 19);
  const std::string notAfter = dates.substr(dates.find("notAfter=") + 9, 19);
  for (const std::string& expected :
       {std::string("Store MY: 2 certificate(s), 0 revocation list(s)"),
        std::string("Subject:    CN=Jan Kowalski, O=KZ4 Test, C=PL"),
        std::string("Issuer:     CN=KZ4 Test Intermediate CA, O=KZ4 Test, C=PL"),
        // The serial as it stands in the certificate: a leading 00 octet is kept.
        "Serial:     00" + serial.substr(serial.find('=') + 1, serial.find_last_not_of("\r\n") - serial.find('=')),
        "Valid:      " + notBefore + " to " + notAfter + " (UTC)",
        "Thumbprint: " + ShownThumbprint(m_pki / "signer.der") + "\n  Private key: yes",
        "Thumbprint: " + ShownThumbprint(m_pki / "tsa.der") + "\n  Private key: no"}) {
    // The expected pieces include the blanks after the labels, so this also checks the column:
    // "Subject:" is followed by four blanks and "Thumbprint:" by one.
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
}

// Without --store the list shows the certificates the user brought in and only the number of
// the system's trusted roots; "list --store ROOT" lists those too.
TEST_F(CertsToolTest, ListShowsTheSystemRootsOnlyWhenTheirStoreIsAskedFor) {
  const auto store = FolderStore::Open("ROOT");
  ASSERT_TRUE(store);
  const auto& certificates = store->Snapshot().Certificates();
  // The number depends on the machine, so it is counted through the store itself and not written
  // down as a constant.
  const size_t systemRoots = static_cast<size_t>(std::count_if(
      certificates.begin(), certificates.end(), [&](const auto& cert) { return store->IsReadOnly(*cert); }));
  // Without system certificates the two listings would not differ, and there would be nothing to
  // test.
  if (systemRoots == 0) {
    GTEST_SKIP() << "no trusted CA bundle on this system";
  }
  // The test root is the user's own and not read-only, so the short listing has exactly one
  // certificate to show in ROOT beside the hidden ones.
  ASSERT_EQ(Tool({"import-cert", (m_pki / "root.crt").string(), "--store", "ROOT"}).exitCode, 0);
  const std::string rootLine = "Thumbprint: " + ShownThumbprint(m_pki / "root.der");
  const kz4test::ProcessResult mine = Tool({"list"});
  ASSERT_EQ(mine.exitCode, 0) << mine.err;
  for (const std::string& expected :
       {std::string("Store MY: 0 certificate(s)"), std::string("Store CA: 0 certificate(s)"),
        std::string("Store ROOT: 1 certificate(s), 0 revocation list(s)\n(and ") +
            std::to_string(systemRoots) +
            " certificate(s) of the system, not listed: 'list --store ROOT' lists them)",
        rootLine}) {
    EXPECT_NE(mine.out.find(expected), std::string::npos) << expected << "\n" << mine.out;
  }
  // The read-only mark belongs to system certificates alone, so its absence shows that none of
  // them slipped into the short listing.
  EXPECT_EQ(mine.out.find("read-only"), std::string::npos);

  const kz4test::ProcessResult all = Tool({"list", "--store", "ROOT"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  // The heading now counts the system's certificates and the imported one together. On failure
  // only the first 200 characters are printed, since the full listing can be very long.
  EXPECT_NE(all.out.find("Store ROOT: " + std::to_string(systemRoots + 1) + " certificate(s)"),
            std::string::npos)
      << all.out.substr(0, 200);
  EXPECT_NE(all.out.find(rootLine), std::string::npos);
  EXPECT_NE(all.out.find("(read-only: from the system's certificates)"), std::string::npos);
  // Nothing is hidden when the store is named, so the line with the number of hidden certificates
  // must be gone.
  EXPECT_EQ(all.out.find("not listed"), std::string::npos);
}

// Goes through the forms a thumbprint may be typed in and then through the life of one
// certificate: exported, removed, and not found afterwards.
TEST_F(CertsToolTest, ExportAndRemoveFindTheCertificateByThumbprint) {
  ASSERT_EQ(Tool({"import-cert", (m_pki / "signer.crt").string(), "--key", (m_pki / "signer.key").string()}).exitCode, 0);
  ASSERT_EQ(Tool({"import-cert", (m_pki / "root.crt").string(), "--store", "ROOT"}).exitCode, 0);
  const std::string shown = ShownThumbprint(m_pki / "signer.der");
  const fs::path der = m_temp.path() / "out.der";
  // The thumbprint is passed as the listing shows it, blanks included, in one argument, so a user
  // can copy it from there.
  kz4test::ProcessResult run = Tool({"export", shown, "--der", "--out", der.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Compared byte for byte: an exported DER file must be the certificate itself, not a new
  // encoding of it.
  EXPECT_EQ(kz4test::ReadFileBytes(der), kz4test::ReadFileBytes(m_pki / "signer.der"));
  // PEM to standard output, found in ROOT with a lower-case thumbprint with colons.
  std::string colons = kz4::certstore::Sha1Hex(Bytes(m_pki / "root.der"));
  // Each step passes two digits and the colon just inserted, so colons go in at 2, 5, 8 and so on.
  // The size grows along with it, and the loop ends at 59 characters, 40 digits and 19 colons.
  for (size_t i = 2; i < colons.size(); i += 3) {
    colons.insert(i, ":");
  }
  std::transform(colons.begin(), colons.end(), colons.begin(), ::tolower);
  // No store is named, so MY and CA are searched in vain before ROOT. No format is named either,
  // and PEM is what comes out.
  run = Tool({"export", colons});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Equality with the whole file also shows that no message is mixed into standard output.
  EXPECT_EQ(run.out, kz4test::ReadFileBytes(m_pki / "root.crt"));

  // The order matters: the search in the wrong store must leave the signer alone, the next row
  // removes it, and the two after that no longer find it. The last two rows fail on the text
  // itself, one for its length and one for its letters, though it has 40 of them.
  const ToolRow rows[] = {
      {"remove from the wrong store", {"remove", shown, "--store", "CA"}, 6,
       "No certificate with thumbprint " },
      {"remove the signer", {"remove", shown}, 0, "Removed from MY with its private key: CN=Jan Kowalski"},
      {"remove it again", {"remove", shown}, 6, "in MY, CA, ROOT."},
      {"export what is gone", {"export", shown}, 6, "No certificate with thumbprint"},
      {"no thumbprint", {"remove", "12AB"}, 2, "'12AB' is no SHA-1 thumbprint"},
      {"not hexadecimal", {"export", std::string(40, 'G')}, 2, "is no SHA-1 thumbprint"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    run = Tool(row.args);
    ExpectOutcome(run, row.exitCode, row.message);
  }
  // Looks at the key folder as well, so it confirms that the key file went together with the
  // certificate.
  ExpectMyEmpty();
}

TEST_F(CertsToolTest, NoOptionTakesAPassword) {
  const fs::path pfx = MakePfx("signer.p12", false, kPassword);
  const std::string secret = "argv-secret-31";
  // The usual spellings of a password option: as a separate argument, joined with an equals sign,
  // short, in openssl's manner, with another command, and ahead of the command word.
  const std::vector<std::vector<std::string>> attempts = {
      {"import-pfx", pfx.string(), "--password", secret},
      {"import-pfx", pfx.string(), "--password=" + secret},
      {"import-pfx", pfx.string(), "-p", secret},
      {"import-pfx", pfx.string(), "--passin", "pass:" + secret},
      {"import-cert", (m_pki / "signer.crt").string(), "--key", (m_pki / "signer.key").string(),
       "--pass=" + secret},
      {"--password=" + secret, "import-pfx", pfx.string()},
  };
  for (const auto& args : attempts) {
    SCOPED_TRACE(args[2]);
    // The secret is offered on standard input too, so the refusal is caused by the option and not
    // by the lack of a password.
    const kz4test::ProcessResult run = Tool(args, secret + "\n");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    // The message may name the option but must not repeat its value, which would put the password
    // on the screen or into a log.
    EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Try 'korvandel-certs --help'."), std::string::npos) << run.err;
  }
  // The file and the stores were in order, so an import would have been possible; the unknown
  // option has to stop the command before anything is saved.
  ExpectMyEmpty();
  const kz4test::ProcessResult help = Tool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("No option takes a password."), std::string::npos);
  // The search for the beginning of the word covers every spelling tried above that starts this
  // way.
  EXPECT_EQ(help.out.find("--pass"), std::string::npos);
}

// The tool speaks the language of the locale when it is one of the program's eight (LANGUAGE
// first, as the C library reads it), English otherwise; its listing keeps the values in one
// column under labels of any length.
TEST_F(CertsToolTest, SpeaksTheLanguageOfTheLocale) {
  // Imported once under the fixture's locale; the listing rows below then show the same
  // certificate in different languages.
  ASSERT_EQ(Tool({"import-cert", (m_pki / "signer.crt").string(), "--key", (m_pki / "signer.key").string()}).exitCode, 0);
  const struct {
    const char* locale;
    // A list of languages in order of preference. With "fr:de" the German locale gets French,
    // while under C.UTF-8 the variable has no effect and the tool stays with English.
    const char* languages;  // LANGUAGE, or null
    std::vector<std::string> args;
    int exitCode;
    // The rows with "x.crt" name a file that does not exist and still expect exit code 2, so the
    // store name is refused before the file is opened. The Polish listing shows the column: "Numer
    // seryjny" has 13 characters, so "Podmiot:" with 8 is filled up to 15 with 7 blanks.
    std::vector<std::string> said;  // on standard output for success, on standard error otherwise
  } rows[] = {
      {"pl_PL.UTF-8", nullptr, {"import-cert", "x.crt", "--store", "Trusted"}, 2,
       {"Nieznany magazyn 'Trusted': magazyny to MY, CA i ROOT.\nSpróbuj 'korvandel-certs --help'."}},
      {"ru_RU.UTF-8", nullptr, {"import-cert", "x.crt", "--store", "Trusted"}, 2,
       {"Неизвестное хранилище 'Trusted': хранилища — MY, CA и ROOT.\nПопробуйте 'korvandel-certs --help'."}},
      {"en_US.UTF-8", nullptr, {"import-cert", "x.crt", "--store", "Trusted"}, 2,
       {"Unknown store 'Trusted': the stores are MY, CA and ROOT.\nTry 'korvandel-certs --help'."}},
      {"C.UTF-8", "pl", {"import-cert", "x.crt", "--store", "Trusted"}, 2, {"Unknown store 'Trusted'"}},
      {"de_DE.UTF-8", "fr:de", {"remove", "12"}, 2, {"'12' n'est pas une empreinte SHA-1"}},
      {"ja_JP.UTF-8", nullptr, {"remove", "12"}, 2, {"'12' is no SHA-1 thumbprint"}},
      {"pl_PL.UTF-8", nullptr, {"list", "--store", "MY"}, 0,
       {"Magazyn MY: certyfikaty: 1, listy odwołań: 0", "  Podmiot:       CN=Jan Kowalski, O=KZ4 Test, C=PL",
        "  Numer seryjny: ", "  Klucz prywatny: tak"}},
      {"ru_RU.UTF-8", nullptr, {"list", "--store", "MY"}, 0,
       {"  Субъект:         CN=Jan Kowalski, O=KZ4 Test, C=PL", "  Отпечаток SHA-1: ", "  Закрытый ключ: есть"}},
      {"ru_RU.UTF-8", nullptr, {"--help"}, 0, {"Использование: korvandel-certs КОМАНДА [ПАРАМЕТРЫ]\n"}},
      {"es_ES.UTF-8", nullptr, {"export", std::string(40, 'A')}, 6, {"No hay ningún certificado con huella"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + " " + row.args[0]);
    // Both variables cover the fixture's settings for one row and are put back at the end of each
    // pass, so no row inherits the language of the one before.
    const kz4test::ScopedEnv locale("LC_ALL", std::string(row.locale));
    const kz4test::ScopedEnv languages("LANGUAGE", row.languages != nullptr ? std::optional<std::string>(row.languages)
                                                                            : std::nullopt);
    const kz4test::ProcessResult run = Tool(row.args);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    for (const std::string& said : row.said) {
      EXPECT_NE((row.exitCode == 0 ? run.out : run.err).find(said), std::string::npos) << said << "\n"
                                                                                        << run.out << run.err;
    }
    // No line of the tool's own is left in the other language.
    if (std::string_view(row.locale) != "en_US.UTF-8" && std::string_view(row.locale).substr(0, 2) != "C." &&
        std::string_view(row.locale) != "ja_JP.UTF-8") {
      // Catches a message that is only partly translated. The rows where English is the right
      // answer are left out, as these words belong there.
      EXPECT_EQ(run.err.find("Try "), std::string::npos) << run.err;
      EXPECT_EQ(run.out.find("Subject:"), std::string::npos) << run.out;
    }
  }
}

// Without text.dat beside it the tool does nothing and says why, in Polish and English.
TEST_F(CertsToolTest, WithoutItsTextsTheToolStops) {
  // A folder of its own, so that the copied program has no text.dat next to it while the original
  // keeps its file.
  const fs::path alone = m_temp.path() / "alone";
  fs::create_directories(alone);
  fs::copy_file(KZ4_CERTS_TOOL, alone / "korvandel-certs");
  // The copy has to be executable by its owner or the run below would fail before the program
  // starts.
  fs::permissions(alone / "korvandel-certs", fs::perms::owner_all);
  // Its libraries stay where the build put them, beside the tool's own copy.
  const kz4test::ScopedEnv libraries("LD_LIBRARY_PATH", fs::path(KZ4_CERTS_TOOL).parent_path().string());
  // Started directly, because Tool would put the path of the original program in front. "list"
  // would succeed with the texts present, so the failure comes from their absence.
  const kz4test::ProcessResult run = kz4test::RunProcess({(alone / "korvandel-certs").string(), "list"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("Nie można wczytać tekstów programu z pliku text.dat."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("The program's texts could not be read from text.dat."), std::string::npos) << run.err;
  // The listing must not have begun: the program stops before it even reads its arguments.
  EXPECT_TRUE(run.out.empty()) << run.out;
}

// The program's signing finds the imported certificate by its thumbprint in "MY", takes its key
// from the key folder and signs; xmlsec1 checks the signature against the test root.
TEST_F(CertsToolTest, TheEngineSignsWithAnImportedCertificate) {
  // The legacy encryption is used on purpose here, so that a key which came through the old
  // algorithms is shown to work for a real signature.
  const fs::path pfx = MakePfx("signer.p12", true, kPassword);
  ASSERT_EQ(Tool({"import-pfx", pfx.string()}, std::string(kPassword) + "\n").exitCode, 0);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetObjectToSign(1, 0, "<a>imported</a>", ""));
  // The engine is given the thumbprint as plain hexadecimal digits, without the blanks of the
  // listing. It runs in this process and finds the store through the environment set in SetUp.
  ASSERT_TRUE(x.SetCertificateSHA1_2(kz4::certstore::Sha1Hex(Bytes(m_pki / "signer.der")).c_str()));
  ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2));
  uint32_t size = 0;
  // The first call has no buffer and only asks for the size; the second one fills a buffer made to
  // that measure.
  ASSERT_TRUE(x.GetSigned(nullptr, &size, 1));
  std::string text(size + 1, '\0');
  ASSERT_TRUE(x.GetSigned(text.data(), &size, 1));
  // The buffer was made one byte larger than the size asked for; it is cut back so that no zero
  // byte ends up after the XML, which a parser would reject.
  text.resize(size);
  const fs::path signedFile = m_temp.WriteFile("signed.xml", text);
  // Only the root is trusted and the intermediate is merely supplied, so the whole chain from the
  // signer upwards has to hold. The Id options name the elements whose Id attribute the
  // signature's references point to; without them xmlsec1 could not resolve those references.
  const kz4test::ProcessResult verified = kz4test::RunProcess(
      {"xmlsec1", "--verify", "--trusted-pem", (m_pki / "root.crt").string(), "--untrusted-pem",
       (m_pki / "intermediate.crt").string(), "--id-attr:Id",
       "http://uri.etsi.org/01903/v1.3.2#:SignedProperties", "--id-attr:Id",
       "http://www.w3.org/2000/09/xmldsig#:Object", signedFile.string()});
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  // xmlsec1 writes its verdict to standard error, so it is looked for there in addition to the
  // exit code.
  EXPECT_NE(verified.err.find("OK"), std::string::npos) << verified.err;
}

}  // namespace
