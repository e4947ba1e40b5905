// The key folder and PFX import: keys saved as PKCS#8 files of mode 0600 and read back, refused
// container names, the key found from a certificate's property, and the three PFX files of the
// test PKI (AES, non-ASCII password, legacy RC2/3DES) read and saved into "MY".
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "ChangeStamp.h"
#include "FileIdentity.h"
#include "FolderStore.h"
#include "KeyStore.h"
#include "PfxImport.h"
#include "RunProcess.h"
#include "StoreTestRoot.h"
#include "TestEnv.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertProperty;
using kz4::certstore::FolderStore;
using kz4::certstore::KeyStore;
using kz4::certstore::PfxContents;
using kz4::certstore::PfxImport;
using kz4::certstore::PfxResult;
using kz4::certstore::StoreResult;
using kz4test::ReadBytes;

// Drives KeyStore and PfxImport against real files, checking file modes, owners and directory
// contents as well as return values. PKCS#8 bytes and public keys are compared with test PKI files
// and the openssl command's output. Tests that touch stores or keys first create a StoreTestRoot,
// which must stay alive while they run, because the key folder lies under its store root. The
// tests with planted names swap the folder or key file for one tied to another owner, then require
// a refusal and unchanged files. The later tests follow the link from a certificate's KeyContainer
// property to a key file, ending with a PFX import that sets up both.
kz4::openssl::EvpPkeyPtr ReadPemKey(const std::filesystem::path& path) {
  const std::string pem = kz4test::ReadFileBytes(path);
  // The memory BIO reads pem's buffer in place and does not copy it, so pem is declared first and
  // is destroyed after bio.
  kz4::openssl::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return kz4::openssl::EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// Reads "file=password" lines into a map keyed by file name. A line without '=' is skipped, and a
// name that occurs twice keeps its last password.
std::map<std::string, std::string> PfxPasswords(const std::filesystem::path& pki) {
  std::map<std::string, std::string> passwords;
  std::istringstream in(kz4test::ReadFileBytes(pki / "pfx-passwords.txt"));
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits the line, so a password may itself contain one: "x.pfx=a=b" gives
    // the password "a=b".
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      passwords[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return passwords;
}

// A user who plants names where root works, and one whose files are at stake: owners by number,
// which need no account.
constexpr uid_t kSecondUser = 4242;
constexpr uid_t kThirdUser = 4343;

// Uses stat, which follows links, so for a link this is the mode of its target. The mask drops the
// file type bits and keeps the permission, setuid, setgid and sticky bits.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(KeyStoreTest, SavedKeyIsPkcs8OfMode0600) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  const auto key = ReadPemKey(pki / "signer.key");
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(KeyStore::Save("kz4-test", key.get()));
  const auto file = KeyStore::Folder() / "kz4-test.p8";
  EXPECT_EQ(KeyStore::Folder(), root.Stores() / ".keys");
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ModeOf(KeyStore::Folder()), 0700u);
  // The same PKCS#8 DER as the openssl command writes for that key.
  EXPECT_EQ(ReadBytes(file), ReadBytes(pki / "signer.p8.der"));
  // The openssl command must be able to read the saved file by itself. Both runs print the public
  // half as PEM, so the DER file and the PEM source can be compared as text.
  const auto result = kz4test::RunProcess(
      {"openssl", "pkey", "-inform", "DER", "-in", file.string(), "-pubout", "-outform", "PEM"});
  const auto expected =
      kz4test::RunProcess({"openssl", "pkey", "-in", (pki / "signer.key").string(), "-pubout"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, expected.out);
  const auto loaded = KeyStore::Load("kz4-test");
  ASSERT_NE(loaded, nullptr);
  // EVP_PKEY_eq returns 1 for equal keys, 0 for different ones and negative values when they
  // cannot be compared, so the result is compared with 1 and not taken as a boolean.
  EXPECT_EQ(EVP_PKEY_eq(loaded.get(), key.get()), 1);
  // Saving again replaces it, still 0600, and leaves no temporary file.
  const auto other = ReadPemKey(pki / "tsa.key");
  ASSERT_TRUE(KeyStore::Save("kz4-test", other.get()));
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(EVP_PKEY_eq(KeyStore::Load("kz4-test").get(), other.get()), 1);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(KeyStore::Folder())) {
    ++files;
  }
  EXPECT_EQ(files, 1u);
  // Remove reports whether it removed a key: true here, then false for the same name once the file
  // is gone.
  EXPECT_TRUE(KeyStore::Remove("kz4-test"));
  EXPECT_EQ(KeyStore::Load("kz4-test"), nullptr);
  EXPECT_FALSE(KeyStore::Remove("kz4-test"));
}

TEST(KeyStoreTest, RefusesContainerNamesThatLeaveTheFolder) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  const auto key = ReadPemKey(pki / "signer.key");
  // Covers the empty name, parent and absolute paths, both kinds of slash, a leading dot and a
  // space. Save and Load must both refuse each of them.
  for (const char* name : {"", "../escape", "..", "a/b", "/tmp/x", ".hidden", "a b", "x\\y"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(KeyStore::Save(name, key.get()));
    EXPECT_EQ(KeyStore::Load(name), nullptr);
  }
  // "../escape" taken from the key folder would land here, one level up in the store root.
  EXPECT_FALSE(std::filesystem::exists(root.Stores() / "escape.p8"));
  // The refusal has to come before Save creates anything: after eight refused names even the key
  // folder is missing.
  EXPECT_FALSE(std::filesystem::exists(KeyStore::Folder()));
}

// A program run as root writes no key through a name another user may have planted at the key
// folder: a link to a third user's folder or a second user's folder is neither made 0700 nor
// written in, and the key is not saved. Other users are owners by number, which need no account.
TEST(KeyStoreTest, NoKeyIsWrittenThroughAPlantedKeyFolder) {
  KZ4_REQUIRE_PKI(pki);
  if (::geteuid() != 0) {
    GTEST_SKIP() << "folders of other users need root to make";
  }
  const auto key = ReadPemKey(pki / "signer.key");
  ASSERT_NE(key, nullptr);
  struct Row {
    const char* how;
    bool link;  // else the second user's own folder
  };
  for (const Row row :
       {Row{"a link to the third user's folder", true}, Row{"the second user's folder", false}}) {
    SCOPED_TRACE(row.how);
    const kz4test::StoreTestRoot root;
    std::filesystem::create_directories(root.Stores());
    const std::filesystem::path third = root.Stores().parent_path() / "third";
    std::filesystem::create_directory(third);
    ASSERT_EQ(::chown(third.c_str(), kThirdUser, kThirdUser), 0);
    // Set explicitly so that the umask plays no part, and different from the 0700 that Save gives
    // its own folder, so a chmod made through the planted name would show.
    ASSERT_EQ(::chmod(third.c_str(), 0755), 0);
    if (row.link) {
      std::filesystem::create_directory_symlink(third, KeyStore::Folder());
    } else {
      std::filesystem::create_directory(KeyStore::Folder());
      ASSERT_EQ(::chown(KeyStore::Folder().c_str(), kSecondUser, kSecondUser), 0);
      ASSERT_EQ(::chmod(KeyStore::Folder().c_str(), 0755), 0);
    }
    EXPECT_FALSE(KeyStore::Save("kz4-test", key.get()));
    EXPECT_EQ(ModeOf(third), 0755u);
    EXPECT_TRUE(std::filesystem::is_empty(third));
    // For the link row this looks through the link at the third user's folder again; for the other
    // row it checks the second user's own folder. The expected mode is the same in both.
    EXPECT_EQ(ModeOf(KeyStore::Folder()), 0755u);
    EXPECT_TRUE(std::filesystem::is_empty(KeyStore::Folder()));
  }
}

// Root reads and removes no key through a name another user may have planted: a link at the key
// folder's name, the second user's key folder, a link or a hard link at the key file's name to
// the third user's key, or a key file of another owner. The third user's key is neither read
// (to sign with it) nor removed.
TEST(KeyStoreTest, NoKeyIsReadOrRemovedThroughAPlantedName) {
  KZ4_REQUIRE_PKI(pki);
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  const auto key = ReadPemKey(pki / "signer.key");
  ASSERT_NE(key, nullptr);
  struct Row {
    const char* how;
    std::function<void(const std::filesystem::path& thirdKey)> plant;
  };
  // A lambda and not a path, because the rows are built before the loop creates the StoreTestRoot
  // that decides where the key folder is.
  const auto keyFile = [] { return KeyStore::Folder() / "kz4-test.p8"; };
  const Row rows[] = {
      {"the key folder a link to the third user's folder",
       [](const std::filesystem::path& thirdKey) {
         std::filesystem::create_directory_symlink(thirdKey.parent_path(), KeyStore::Folder());
       }},
      {"the key folder the second user's, holding the key",
       [&](const std::filesystem::path& thirdKey) {
         std::filesystem::create_directory(KeyStore::Folder());
         // The copy is made by root and belongs to root, so in this row the foreign owner is the
         // folder's and not the key file's.
         std::filesystem::copy_file(thirdKey, keyFile());
         ASSERT_EQ(::chown(KeyStore::Folder().c_str(), kSecondUser, kSecondUser), 0);
       }},
      {"the key file a link to the third user's key",
       [&](const std::filesystem::path& thirdKey) {
         // Root makes the folder in this row and the next two, so the refusal has to come from
         // looking at the key file itself.
         std::filesystem::create_directory(KeyStore::Folder());
         std::filesystem::create_symlink(thirdKey, keyFile());
       }},
      {"the key file a hard link to the third user's key",
       [&](const std::filesystem::path& thirdKey) {
         std::filesystem::create_directory(KeyStore::Folder());
         // A hard link is no symbolic link to detect: the name leads straight to the third user's
         // inode, which keeps its owner and now has two names.
         std::filesystem::create_hard_link(thirdKey, keyFile());
       }},
      {"the key file the second user's",
       [&](const std::filesystem::path& thirdKey) {
         std::filesystem::create_directory(KeyStore::Folder());
         std::filesystem::copy_file(thirdKey, keyFile());
         ASSERT_EQ(::chown(keyFile().c_str(), kSecondUser, kSecondUser), 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const kz4test::StoreTestRoot root;
    // The third user's key, saved as a key of the program and then given to that user.
    ASSERT_TRUE(KeyStore::Save("kz4-test", key.get()));
    const std::filesystem::path third = root.Stores().parent_path() / "third";
    std::filesystem::create_directory(third);
    // A rename keeps the inode and its 0600 mode, which is the mode checked again at the end of
    // the row.
    std::filesystem::rename(keyFile(), third / "kz4-test.p8");
    // The plants create something at this name, so it must be free. The removal works because the
    // rename has just taken the only file out of the folder.
    std::filesystem::remove(KeyStore::Folder());
    ASSERT_EQ(::chown(third.c_str(), kThirdUser, kThirdUser), 0);
    ASSERT_EQ(::chown((third / "kz4-test.p8").c_str(), kThirdUser, kThirdUser), 0);
    row.plant(third / "kz4-test.p8");
    EXPECT_EQ(KeyStore::Load("kz4-test"), nullptr);
    EXPECT_FALSE(KeyStore::Remove("kz4-test"));
    EXPECT_TRUE(std::filesystem::exists(third / "kz4-test.p8"));
    EXPECT_EQ(ModeOf(third / "kz4-test.p8"), 0600u);
  }
}

// The user's own key file is read and removed as before.
TEST(KeyStoreTest, AnOwnKeyIsReadAndRemoved) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  ASSERT_TRUE(KeyStore::Save("kz4-own", ReadPemKey(pki / "signer.key").get()));
  EXPECT_NE(KeyStore::Load("kz4-own"), nullptr);
  EXPECT_TRUE(KeyStore::Remove("kz4-own"));
  EXPECT_EQ(KeyStore::Load("kz4-own"), nullptr);
  EXPECT_FALSE(KeyStore::Remove("kz4-own"));
}

TEST(KeyStoreTest, NewContainerNamesAreRandomAndSafe) {
  const std::string a = KeyStore::NewContainerName();
  const std::string b = KeyStore::NewContainerName();
  // The four characters of "kz4-" are followed by 32 more.
  EXPECT_EQ(a.size(), 36u);
  EXPECT_EQ(a.rfind("kz4-", 0), 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(FolderStore::CanonicalName(a).has_value());
}

TEST(KeyStoreTest, KeyFoundFromTheCertificateProperty) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  auto store = FolderStore::Open("MY");
  const auto signer = CertContext::FromDer(ReadBytes(pki / "signer.der"));
  ASSERT_EQ(store->AddCertificate(signer, nullptr), StoreResult::Ok);
  EXPECT_EQ(KeyStore::LoadForCertificate(*store, *signer), nullptr);  // no property yet
  ASSERT_TRUE(KeyStore::Save("right", ReadPemKey(pki / "signer.key").get()));
  ASSERT_TRUE(KeyStore::Save("wrong", ReadPemKey(pki / "tsa.key").get()));
  struct Row {
    const char* container;
    bool found;
  };
  // "wrong" names a key that exists and loads but belongs to another certificate, so the key must
  // also be matched with the certificate's public key. "missing" has no file, and "../right" is a
  // name that leaves the folder.
  const Row rows[] = {{"right", true}, {"wrong", false}, {"missing", false}, {"../right", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.container);
    ASSERT_EQ(store->SetProperty(*signer, CertProperty::KeyContainer, row.container),
              StoreResult::Ok);
    EXPECT_EQ(KeyStore::LoadForCertificate(*store, *signer) != nullptr, row.found);
  }
}

// A caller that keeps its keys gets the kept one only while the key file is unchanged: a key
// saved again (replaced by rename), a change of rights or a removal is seen at the next load.
TEST(KeyStoreTest, AKeptKeyIsTakenOnlyWhileItsFileIsUnchanged) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  const settingstest::SettledClock settled;
  auto store = FolderStore::Open("MY");
  const auto signer = CertContext::FromDer(ReadBytes(pki / "signer.der"));
  ASSERT_EQ(store->AddCertificate(signer, nullptr), StoreResult::Ok);
  ASSERT_EQ(store->SetProperty(*signer, CertProperty::KeyContainer, "right"), StoreResult::Ok);
  const auto key = ReadPemKey(pki / "signer.key");
  ASSERT_TRUE(KeyStore::Save("right", key.get()));

  // State shared by the two callbacks: decode fills in the key and the identity of the file it
  // came from, and kept hands the key out only for that same identity.
  std::optional<kz4::settings::FileIdentity> keptFile;
  kz4::openssl::EvpPkeyPtr keptKey;
  int decodings = 0;
  KeyStore::KeyDecoding decoding;
  decoding.kept = [&](const CertContext&, const kz4::settings::FileIdentity& file) {
    // The checks run in this order because keptFile must hold a value before it is dereferenced,
    // and the reference is taken only when the key will be returned.
    if (!keptFile || !(*keptFile == file) || EVP_PKEY_up_ref(keptKey.get()) != 1) {
      return kz4::openssl::EvpPkeyPtr();
    }
    // The caller's pointer frees its key when done. The reference just added pays for that, so
    // keptKey stays valid for later loads.
    return kz4::openssl::EvpPkeyPtr(keptKey.get());
  };
  decoding.decode = [&](const CertContext&, std::span<const uint8_t> pkcs8,
                        const std::optional<kz4::settings::FileIdentity>& file) {
    ++decodings;
    // If no identity is passed, keptFile becomes empty too, so kept finds nothing at the next load
    // and the key is decoded again.
    keptFile = file;
    keptKey = KeyStore::Decode(pkcs8);
    return EVP_PKEY_up_ref(keptKey.get()) == 1 ? kz4::openssl::EvpPkeyPtr(keptKey.get())
                                               : kz4::openssl::EvpPkeyPtr();
  };
  const std::filesystem::path file = KeyStore::Folder() / "right.p8";
  // The decodings count runs on across the rows: 1 for the first load, still 1 while nothing
  // changes, 2 after the second save, 3 after the change of rights, and 3 to the end. The second
  // save writes the same key, so it is the file's identity that counts and not its content.
  const struct {
    const char* what;
    std::function<void()> change;
    bool found;
    int decodings;  // after the load
  } rows[] = {
      {"first load", [] {}, true, 1},
      {"unchanged", [] {}, true, 1},
      {"unchanged again", [] {}, true, 1},
      {"saved again", [&] { ASSERT_TRUE(KeyStore::Save("right", key.get())); }, true, 2},
      {"rights changed",
       [&] {
         // A chmod changes neither content nor modification time, only the mode and the change
         // time. File times advance in coarse ticks, so two changes close together could carry the
         // same stamp.
         settingstest::WaitForALaterChangeStamp(file);
         // The mode goes from 0600 to 0400. The owner can still read the file, so the key is
         // found, but only by decoding it again.
         std::filesystem::permissions(file, std::filesystem::perms::owner_read);
       },
       true, 3},
      {"unchanged after that", [] {}, true, 3},
      {"removed", [&] { ASSERT_TRUE(KeyStore::Remove("right")); }, false, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.change();
    const auto loaded = KeyStore::LoadForCertificate(*store, *signer, decoding);
    // After the removal the test still holds keptKey, yet the load must return null and must not
    // decode anything.
    EXPECT_EQ(loaded != nullptr, row.found);
    EXPECT_EQ(decodings, row.decodings);
    if (loaded) {
      EXPECT_EQ(EVP_PKEY_eq(loaded.get(), key.get()), 1);
    }
  }
}

TEST(PfxImportTest, AllThreeFilesRead) {
  KZ4_REQUIRE_PKI(pki);
  const auto passwords = PfxPasswords(pki);
  const auto signerDer = ReadBytes(pki / "signer.der");
  for (const char* file : {"signer.pfx", "signer-pl.pfx", "signer-legacy.pfx"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(passwords.count(file), 1u);
    // A copy, because Read empties the password it is given, as checked below, and the map is used
    // again after the loop.
    std::string password = passwords.at(file);
    PfxContents contents;
    ASSERT_EQ(PfxImport::Read(ReadBytes(pki / file), password, &contents), PfxResult::Ok);
    EXPECT_TRUE(password.empty());
    ASSERT_NE(contents.certificate, nullptr);
    EXPECT_EQ(contents.certificate->Der(), signerDer);
    ASSERT_NE(contents.key, nullptr);
    // The certificate's key is borrowed from the certificate and must not be freed here. Equality
    // shows that the private key in the file belongs to this certificate.
    EXPECT_EQ(
        EVP_PKEY_eq(contents.key.get(), X509_get0_pubkey(contents.certificate->Certificate())), 1);
    std::vector<std::vector<uint8_t>> others;
    for (const auto& other : contents.others) {
      others.push_back(other->Der());
    }
    // Searched for and not indexed, so the test relies on no order among the other certificates.
    EXPECT_NE(std::find(others.begin(), others.end(), ReadBytes(pki / "intermediate.der")),
              others.end());
  }
  // Makes sure the file with the non-ASCII password is not simply opened with the plain one used
  // in the refusal test below.
  EXPECT_NE(passwords.at("signer-pl.pfx"), "test1234");
}

TEST(PfxImportTest, WrongPasswordAndBadFilesFailCleanly) {
  KZ4_REQUIRE_PKI(pki);
  const auto passwords = PfxPasswords(pki);
  std::string plAscii = "zazolc gesla";
  struct Row {
    const char* file;
    std::string password;
    PfxResult expected;
  };
  // The wrong passwords include near misses: one character too many, the other letter case, plain
  // ASCII letters for the non-ASCII password, and none at all. The last two rows are a certificate
  // and a key, not PFX files, and must be reported as Malformed and not as a wrong password.
  const Row rows[] = {
      {"signer.pfx", "test12345", PfxResult::WrongPassword},
      {"signer.pfx", "", PfxResult::WrongPassword},
      {"signer-legacy.pfx", "TEST1234", PfxResult::WrongPassword},
      {"signer-pl.pfx", plAscii, PfxResult::WrongPassword},
      {"signer.der", "test1234", PfxResult::Malformed},
      {"signer.key", "test1234", PfxResult::Malformed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " / " + row.password);
    std::string password = row.password;
    PfxContents contents;
    EXPECT_EQ(PfxImport::Read(ReadBytes(pki / row.file), password, &contents), row.expected);
    // The password is emptied on failure as well, and contents receives neither a key nor a
    // certificate, so a caller cannot pick up half a result.
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(contents.key, nullptr);
    EXPECT_EQ(contents.certificate, nullptr);
  }
}

TEST(PfxImportTest, ImportIntoMyStoreSavesKeyAndCertificate) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  std::string password = PfxPasswords(pki).at("signer-pl.pfx");
  PfxContents contents;
  ASSERT_EQ(PfxImport::ImportIntoMyStore(ReadBytes(pki / "signer-pl.pfx"), password, &contents),
            PfxResult::Ok);
  EXPECT_TRUE(password.empty());
  EXPECT_EQ(contents.keyContainer.rfind("kz4-", 0), 0u);
  const auto my = FolderStore::Open("MY");
  ASSERT_EQ(my->Snapshot().Certificates().size(), 1u);
  // Copies the pointer out of the temporary snapshot, so the certificate stays valid after that
  // statement.
  const auto stored = my->Snapshot().Certificates()[0];
  EXPECT_EQ(stored->Der(), ReadBytes(pki / "signer.der"));
  EXPECT_EQ(my->GetProperty(*stored, CertProperty::KeyContainer), contents.keyContainer);
  // Follows the whole chain the import set up: the property on the stored certificate names the
  // container, the container names the key file, and the key in it must match the certificate.
  const auto key = KeyStore::LoadForCertificate(*my, *stored);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_eq(key.get(), ReadPemKey(pki / "signer.key").get()), 1);
  EXPECT_EQ(ModeOf(KeyStore::Folder() / (contents.keyContainer + ".p8")), 0600u);
  const auto ca = FolderStore::Open("CA");
  // The other certificates from the PFX file go into "CA", while "MY" holds only the signer. The
  // counts can be compared because this store root started out empty.
  EXPECT_EQ(ca->Snapshot().Certificates().size(), contents.others.size());
}

}  // namespace
