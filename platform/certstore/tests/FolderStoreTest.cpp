// Named stores kept in folders: names, insertion order across reopening, look-ups, the read-only
// system part, certificate properties and where the store root comes from. Every test runs in a
// temporary store root.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FolderStore.h"
#include "OpenSslOutput.h"
#include "RunProcess.h"
#include "StoreLocations.h"
#include "StoreTestRoot.h"
#include "TestEnv.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::CertProperty;
using kz4::certstore::CrlContext;
using kz4::certstore::FolderStore;
using kz4::certstore::StoreResult;
using kz4test::ReadBytes;
using Ders = std::vector<std::vector<uint8_t>>;

CertContextPtr LoadCert(const std::filesystem::path& path) {
  return CertContext::FromDer(ReadBytes(path));
}

// The look-ups by subject and issuer take a name as its DER bytes, which this produces from a
// parsed certificate.
std::vector<uint8_t> NameDer(const X509_NAME* name) {
  return kz4::openssl::DerBytes(i2d_X509_NAME, name).value_or(std::vector<uint8_t>());
}

// The SHA-1 fingerprint as `openssl x509 -fingerprint` prints it, as bytes.
std::vector<uint8_t> OpensslSha1(const std::filesystem::path& der) {
  const auto result = kz4test::RunProcess({"openssl", "x509", "-inform", "DER", "-in", der.string(),
                                           "-noout", "-fingerprint", "-sha1"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<uint8_t> bytes;
  // The output has a label, then '=', then pairs of hex digits with colons between them; only what
  // follows the '=' is wanted.
  const std::string text = result.out.substr(result.out.find('=') + 1);
  // A step of 3 passes two digits and a colon. A SHA-1 hash gives 59 characters and a newline, so
  // i runs from 0 to 57 and yields 20 bytes; at 60 the condition fails and the newline is never
  // parsed.
  for (size_t i = 0; i + 1 < text.size(); i += 3) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Keeps the order, so one comparison with a Ders value checks contents, count and order together.
std::vector<std::vector<uint8_t>> DerOf(const std::vector<CertContextPtr>& certs) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& cert : certs) {
    out.push_back(cert->Der());
  }
  return out;
}

TEST(FolderStoreTest, CanonicalNames) {
  struct Row {
    std::string name;
    std::optional<std::string> expected;  // nothing: refused
  };
  // MY, CA and ROOT are recognised in any letter case, while other names keep theirs; "myself"
  // shows that a mere prefix is not enough. 128 characters is the longest name taken. A dot is
  // fine inside a name but not in front. The name with a zero byte is built with an explicit
  // length, because from the bare literal it would end up as "a".
  const Row rows[] = {
      {"MY", "MY"},
      {"my", "MY"},
      {"My", "MY"},
      {"ca", "CA"},
      {"Root", "ROOT"},
      {"rOOt", "ROOT"},
      {"Trust-2.backup_x", "Trust-2.backup_x"},
      {"myself", "myself"},
      {std::string(128, 'a'), std::string(128, 'a')},
      {std::string(129, 'a'), std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {".keys", std::nullopt},
      {"../MY", std::nullopt},
      {"a/b", std::nullopt},
      {"a\\b", std::nullopt},
      {"a b", std::nullopt},
      {"zaż\xc3\xb3\xc5\x82\xc4\x87", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FolderStore::CanonicalName(row.name), row.expected);
  }
}

TEST(FolderStoreTest, RefusedNamesMakeNoFolder) {
  const kz4test::StoreTestRoot root;
  for (const char* name : {"../escape", "a/b", "", "..", "x y"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FolderStore::Open(name), nullptr);
  }
  // Joined to the store root without a check, "../escape" would land in the root's parent folder,
  // so that is where to look for it.
  EXPECT_FALSE(std::filesystem::exists(root.Stores().parent_path() / "escape"));
  // Both outcomes are accepted: the root was never created, or it was created and holds nothing.
  EXPECT_TRUE(!std::filesystem::exists(root.Stores()) || std::filesystem::is_empty(root.Stores()));
}

TEST(FolderStoreTest, LetterCaseOfTheStandardNamesOpensOneStore) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  auto lower = FolderStore::Open("my");
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->Name(), "MY");
  EXPECT_EQ(lower->Folder(), root.Stores() / "MY");
  // lower stays open and nothing is flushed or reloaded before the second Open, so the certificate
  // must be visible to others as soon as AddCertificate returns.
  ASSERT_EQ(lower->AddCertificate(LoadCert(pki / "signer.der"), nullptr), StoreResult::Ok);
  const auto upper = FolderStore::Open("MY");
  ASSERT_NE(upper, nullptr);
  ASSERT_EQ(upper->Snapshot().Certificates().size(), 1u);
  EXPECT_EQ(upper->Snapshot().Certificates()[0]->Der(), ReadBytes(pki / "signer.der"));
}

TEST(FolderStoreTest, InsertionOrderSurvivesReopening) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  // Not in alphabetical order, which would be intermediate, root, signer, tsa; listing the folder
  // sorted by name could not reproduce it by chance.
  const char* certs[] = {"signer.der", "root.der", "tsa.der", "intermediate.der"};
  const char* crls[] = {"crl-root.crl.der", "crl-intermediate.crl.der"};
  {
    // This store object ends with the block, so what is checked afterwards comes from a store
    // opened anew.
    auto store = FolderStore::Open("Archive-1");
    ASSERT_NE(store, nullptr);
    for (const char* name : certs) {
      ASSERT_EQ(store->AddCertificate(LoadCert(pki / name), nullptr), StoreResult::Ok) << name;
    }
    for (const char* name : crls) {
      ASSERT_EQ(store->AddCrl(CrlContext::FromDer(ReadBytes(pki / name))), StoreResult::Ok);
    }
  }
  const auto store = FolderStore::Open("Archive-1");
  ASSERT_NE(store, nullptr);
  const auto& got = store->Snapshot().Certificates();
  // The count has to be right before the loop indexes the four elements.
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i]->Der(), ReadBytes(pki / certs[i])) << certs[i];
  }
  const auto& gotCrls = store->Snapshot().Crls();
  ASSERT_EQ(gotCrls.size(), 2u);
  EXPECT_EQ(gotCrls[0]->Der(), ReadBytes(pki / crls[0]));
  EXPECT_EQ(gotCrls[1]->Der(), ReadBytes(pki / crls[1]));
  // Each certificate is kept as its DER bytes in a file named by its SHA-1 hash.
  const auto signerHash = OpensslSha1(pki / "signer.der");
  std::string hex;
  for (const uint8_t b : signerHash) {
    static const char kHex[] = "0123456789ABCDEF";
    // The high half of the byte comes first: 0x3C gives '3' from b >> 4 and 'C' from b & 15. Upper
    // case matters where file names are case-sensitive.
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  // The expected file name comes from the openssl command, so it checks the store's hash against
  // an independent one.
  EXPECT_EQ(ReadBytes(store->Folder() / (hex + ".cer")), ReadBytes(pki / "signer.der"));
}

TEST(FolderStoreTest, AddingTwiceReturnsTheStoredCertificate) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  auto store = FolderStore::Open("CA");
  ASSERT_NE(store, nullptr);
  CertContextPtr first;
  ASSERT_EQ(store->AddCertificate(LoadCert(pki / "intermediate.der"), &first), StoreResult::Ok);
  ASSERT_NE(first, nullptr);
  CertContextPtr second;
  // A separate context with the same bytes, so that the pointer checks below can tell the stored
  // object from the one passed in.
  const auto again = LoadCert(pki / "intermediate.der");
  EXPECT_EQ(store->AddCertificate(again, &second), StoreResult::AlreadyPresent);
  // On AlreadyPresent the out pointer receives the context the store already holds, not the
  // argument.
  EXPECT_EQ(second, store->Snapshot().Certificates()[0]);
  EXPECT_NE(second, again);
  EXPECT_EQ(store->Snapshot().Certificates().size(), 1u);
  const auto crl = CrlContext::FromDer(ReadBytes(pki / "crl-root.crl.der"));
  EXPECT_EQ(store->AddCrl(crl), StoreResult::Ok);
  EXPECT_EQ(store->AddCrl(crl), StoreResult::AlreadyPresent);
  // A null certificate is an invalid argument, whereas a null out pointer is allowed: other tests
  // pass one when they do not need the stored context.
  EXPECT_EQ(store->AddCertificate(nullptr, nullptr), StoreResult::InvalidArgument);
  EXPECT_EQ(store->AddCrl(nullptr), StoreResult::InvalidArgument);
}

TEST(FolderStoreTest, FindsByThumbprintSubjectAndIssuer) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  auto store = FolderStore::Open("MY");
  ASSERT_NE(store, nullptr);
  // intermediate.der is left out on purpose. Its hash and subject must find nothing below,
  // although its name is the issuer of three of these certificates.
  for (const char* name : {"root.der", "signer.der", "signer-revoked.der", "tsa.der"}) {
    ASSERT_EQ(store->AddCertificate(LoadCert(pki / name), nullptr), StoreResult::Ok);
  }
  for (const char* name : {"root.der", "signer.der", "tsa.der"}) {
    SCOPED_TRACE(name);
    const auto found = store->FindBySha1(OpensslSha1(pki / name));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Der(), ReadBytes(pki / name));
  }
  std::vector<uint8_t> unknown = OpensslSha1(pki / "intermediate.der");
  EXPECT_EQ(store->FindBySha1(unknown), nullptr);
  unknown = OpensslSha1(pki / "signer.der");
  // Leaves 19 of the 20 bytes; a hash must match in full, so a correct beginning finds nothing.
  unknown.pop_back();
  EXPECT_EQ(store->FindBySha1(unknown), nullptr);

  const auto signer = LoadCert(pki / "signer.der");
  const auto rootCert = LoadCert(pki / "root.der");
  const auto intermediate = LoadCert(pki / "intermediate.der");
  const auto signerSubject = NameDer(X509_get_subject_name(signer->Certificate()));
  const auto rootSubject = NameDer(X509_get_subject_name(rootCert->Certificate()));
  const auto intermediateSubject = NameDer(X509_get_subject_name(intermediate->Certificate()));
  EXPECT_EQ(DerOf(store->FindBySubject(signerSubject)), (Ders{signer->Der()}));
  EXPECT_EQ(DerOf(store->FindBySubject(rootSubject)), (Ders{rootCert->Der()}));
  EXPECT_TRUE(store->FindBySubject(intermediateSubject).empty());
  // The root certificate is its own issuer, so it is found under its own subject name.
  EXPECT_EQ(DerOf(store->FindByIssuer(rootSubject)), (Ders{rootCert->Der()}));
  // Several matches come back in insertion order, and the issuer itself need not be in the store.
  EXPECT_EQ(
      DerOf(store->FindByIssuer(intermediateSubject)),
      (Ders{signer->Der(), ReadBytes(pki / "signer-revoked.der"), ReadBytes(pki / "tsa.der")}));
  // The match is on the exact bytes: the same name cut short matches nothing.
  auto cut = signerSubject;
  cut.pop_back();
  EXPECT_TRUE(store->FindBySubject(cut).empty());
}

TEST(FolderStoreTest, SystemPartIsReadOnlyAndComesLast) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  std::filesystem::copy_file(pki / "root.der", root.SystemFolder("ROOT") / "a-root.der");
  std::filesystem::copy_file(pki / "crl-root.crl.der", root.SystemFolder("ROOT") / "b-root.crl");
  // Has to come after the two copies, which need a writable folder.
  root.MakeSystemPartReadOnly();
  auto store = FolderStore::Open("root");
  ASSERT_NE(store, nullptr);
  const auto systemCrl = CrlContext::FromDer(ReadBytes(pki / "crl-root.crl.der"));
  const auto userCrl = CrlContext::FromDer(ReadBytes(pki / "crl-intermediate.crl.der"));
  // Adding works although the system part is read-only, because new entries go to the user part.
  ASSERT_EQ(store->AddCertificate(LoadCert(pki / "intermediate.der"), nullptr), StoreResult::Ok);
  ASSERT_EQ(store->AddCrl(userCrl), StoreResult::Ok);
  // The user part is listed first, so the intermediate stands before the root even though the
  // root's file was there earlier.
  EXPECT_EQ(DerOf(store->Snapshot().Certificates()),
            (Ders{ReadBytes(pki / "intermediate.der"), ReadBytes(pki / "root.der")}));
  ASSERT_EQ(store->Snapshot().Crls().size(), 2u);
  EXPECT_EQ(store->Snapshot().Crls()[1]->Der(), systemCrl->Der());

  const auto rootCert = LoadCert(pki / "root.der");
  EXPECT_TRUE(store->IsReadOnly(*rootCert));
  EXPECT_FALSE(store->IsReadOnly(*LoadCert(pki / "intermediate.der")));
  CertContextPtr existing;
  // The duplicate check covers the system part too: the root is not copied into the user part, and
  // the out pointer gives the system part's entry at index 1.
  EXPECT_EQ(store->AddCertificate(rootCert, &existing), StoreResult::AlreadyPresent);
  EXPECT_EQ(existing, store->Snapshot().Certificates()[1]);
  EXPECT_EQ(store->AddCrl(systemCrl), StoreResult::AlreadyPresent);
  EXPECT_EQ(store->SetProperty(*rootCert, CertProperty::FriendlyName, "x"), StoreResult::ReadOnly);

  struct Row {
    const char* what;
    std::shared_ptr<const CrlContext> crl;
    StoreResult expected;
  };
  // The order of the rows matters: the last one finds nothing because the row before it has
  // deleted the same list.
  const Row rows[] = {
      {"system part", systemCrl, StoreResult::ReadOnly},
      {"user part", userCrl, StoreResult::Ok},
      {"already deleted", userCrl, StoreResult::NotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(store->DeleteCrl(*row.crl), row.expected);
  }
  ASSERT_EQ(store->Snapshot().Crls().size(), 1u);
  EXPECT_EQ(store->Snapshot().Crls()[0]->Der(), systemCrl->Der());
  // A store opened anew also sees one list, so the deletion was written to the folder and not just
  // to this object's snapshot.
  EXPECT_EQ(FolderStore::Open("ROOT")->Snapshot().Crls().size(), 1u);
  // The deleted list's file is gone too: only the certificate, the index and the lock remain.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(store->Folder())) {
    files += entry.path().extension() == ".crl" ? 1 : 0;
  }
  EXPECT_EQ(files, 0u);
}

// The read-only part's files are parsed once and taken again while their bytes are unchanged; a
// file rewritten, replaced or removed is seen at the next opening, however soon.
TEST(FolderStoreTest, SystemPartFilesAreTakenAgainOnlyWhileUnchanged) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  const auto file = root.SystemFolder("ROOT") / "anchor.der";
  std::filesystem::copy_file(pki / "root.der", file);
  // Copies the list of pointers, which keeps the contexts alive after the temporary store is gone.
  const auto first = FolderStore::Open("ROOT")->Snapshot().Certificates();
  ASSERT_EQ(DerOf(first), Ders{ReadBytes(pki / "root.der")});
  // Compares addresses: the same context must come back, not an equal one parsed again. Since
  // first still holds it, the address cannot have been reused.
  EXPECT_EQ(FolderStore::Open("ROOT")->Snapshot().Certificates()[0], first[0]);

  struct Row {
    const char* what;
    std::function<void()> change;
    Ders expected;
  };
  // The rows build on each other: each change acts on the file as the previous row left it.
  const Row rows[] = {
      {"rewritten in place",
       [&] {
         // The target exists, so without overwrite_existing copy_file would throw.
         std::filesystem::copy_file(pki / "intermediate.der", file,
                                    std::filesystem::copy_options::overwrite_existing);
       },
       Ders{ReadBytes(pki / "intermediate.der")}},
      {"replaced by a rename",
       [&] {
         // The new file is written beside the old one and then renamed over it, so the path leads
         // to a different file and no leftover is there when the store is opened.
         std::filesystem::copy_file(pki / "signer.der", file.string() + ".new");
         std::filesystem::rename(file.string() + ".new", file);
       },
       Ders{ReadBytes(pki / "signer.der")}},
      {"removed", [&] { std::filesystem::remove(file); }, Ders{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.change();
    // There is no pause between the change and the opening, so noticing it cannot depend on the
    // clock having moved on to a later second.
    EXPECT_EQ(DerOf(FolderStore::Open("ROOT")->Snapshot().Certificates()), row.expected);
  }
}

TEST(FolderStoreTest, PropertiesLiveBesideTheCertificate) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  // Loaded outside the store and used with both store objects, so properties must be found by the
  // certificate's content and not by the context object.
  const auto signer = LoadCert(pki / "signer.der");
  {
    auto store = FolderStore::Open("MY");
    ASSERT_NE(store, nullptr);
    // A property needs its certificate in the store; before the certificate is added the answer is
    // NotFound.
    EXPECT_EQ(store->SetProperty(*signer, CertProperty::KeyContainer, "kz4-1"),
              StoreResult::NotFound);
    ASSERT_EQ(store->AddCertificate(signer, nullptr), StoreResult::Ok);
    // A property that was never set is reported as no value.
    EXPECT_FALSE(store->GetProperty(*signer, CertProperty::KeyContainer).has_value());
    EXPECT_EQ(store->SetProperty(*signer, CertProperty::KeyContainer, "kz4-1"), StoreResult::Ok);
    EXPECT_EQ(
        store->SetProperty(*signer, CertProperty::FriendlyName, "Podpis \xc5\xbc\xc3\xb3\xc5\x82w"),
        StoreResult::Ok);
    // A line break is refused, and the refusal leaves the earlier value alone: the reopened store
    // still returns it below.
    EXPECT_EQ(store->SetProperty(*signer, CertProperty::FriendlyName, "two\nlines"),
              StoreResult::InvalidArgument);
  }
  auto store = FolderStore::Open("my");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->GetProperty(*signer, CertProperty::KeyContainer), "kz4-1");
  EXPECT_EQ(store->GetProperty(*signer, CertProperty::FriendlyName),
            "Podpis \xc5\xbc\xc3\xb3\xc5\x82w");
  EXPECT_EQ(store->SetProperty(*signer, CertProperty::FriendlyName, ""), StoreResult::Ok);
  EXPECT_FALSE(store->GetProperty(*signer, CertProperty::FriendlyName).has_value());
  // Changing one property must leave the other as it was.
  EXPECT_EQ(store->GetProperty(*signer, CertProperty::KeyContainer), "kz4-1");
  // Another store does not see them.
  EXPECT_FALSE(FolderStore::Open("CA")->GetProperty(*signer, CertProperty::KeyContainer));
}

TEST(FolderStoreTest, RootWithoutOverrideReadsTheDebianBundle) {
  const kz4test::StoreTestRoot root;
  // Takes back the override of the system part, so that ROOT reads the system's own bundle; it
  // must come before the store is opened.
  kz4::certstore::SetSystemPartRoot(std::nullopt);
  const auto bundle = kz4::certstore::SystemCaBundle();
  if (!std::filesystem::exists(bundle)) {
    GTEST_SKIP() << bundle << " is not installed";
  }
  const std::string text = kz4test::ReadFileBytes(bundle);
  size_t expected = 0;
  // Counts the PEM headers as an independent expectation. Going on from at + 1 steps past the
  // current match, otherwise the search would find the same header for ever.
  for (size_t at = text.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = text.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++expected;
  }
  // Also makes sure, together with the size check, that element 0 exists further down.
  ASSERT_GT(expected, 0u);
  const auto store = FolderStore::Open("ROOT");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Snapshot().Certificates().size(), expected);
  EXPECT_TRUE(store->IsReadOnly(*store->Snapshot().Certificates()[0]));
  // The bundle belongs to ROOT alone; CA must not pick it up.
  EXPECT_TRUE(FolderStore::Open("CA")->Snapshot().Certificates().empty());
}

TEST(FolderStoreLocationTest, RootFromTheEnvironment) {
  struct Row {
    const char* storeDir;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // The first variable is used as it stands, while the other two are extended: /x/data becomes
  // /x/data/kz4/stores, and /home/u becomes /home/u/.local/share/kz4/stores. With none of them set
  // the result is an empty path, not a guess.
  const Row rows[] = {
      {"/srv/kz4", "/x/data", "/home/u", "/srv/kz4"},
      {nullptr, "/x/data", "/home/u", "/x/data/kz4/stores"},
      {"", "/x/data", "/home/u", "/x/data/kz4/stores"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/kz4/stores"},
      {nullptr, "", "/home/u", "/home/u/.local/share/kz4/stores"},
      {nullptr, nullptr, nullptr, ""},
  };
  const char* names[] = {"KZ4_STORE_DIR", "XDG_DATA_HOME", "HOME"};
  // An optional keeps "unset" apart from "set to nothing", so both can be restored exactly. The
  // values are copied because the pointer from getenv need not survive a later setenv.
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  // Clears any override, so that the answers below come from the variables.
  kz4::certstore::SetStoreRoot(std::nullopt);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    const char* values[] = {row.storeDir, row.xdg, row.home};
    for (int i = 0; i < 3; ++i) {
      // A null entry means unset, and setenv must not be given a null value; the final 1 replaces
      // what the previous row left.
      values[i] ? ::setenv(names[i], values[i], 1) : ::unsetenv(names[i]);
    }
    EXPECT_EQ(kz4::certstore::StoreRoot(), std::filesystem::path(row.expected));
  }
  // The last row has unset all three variables, so this path can come only from the override, and
  // it is used without a suffix.
  kz4::certstore::SetStoreRoot("/override");
  EXPECT_EQ(kz4::certstore::StoreRoot(), std::filesystem::path("/override"));
  kz4::certstore::SetStoreRoot(std::nullopt);
  // The environment belongs to the whole process, so later tests would otherwise run with the
  // values of the last row.
  for (int i = 0; i < 3; ++i) {
    saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
  }
}

}  // namespace
