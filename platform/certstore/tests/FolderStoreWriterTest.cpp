// What a change to a folder store costs and what it leaves: adding reads none of the stored
// certificates, a store object parses each file once, and a writer killed half-way leaves
// nothing behind once the next writer has come. Work is counted in files read, never timed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FolderStore.h"
#include "GeneratedCertificates.h"
#include "LinkOnTheWay.h"
#include "LinkSwapper.h"
#include "StoreFiles.h"
#include "StoreTestRoot.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::CertProperty;
using kz4::certstore::FolderStore;
using kz4::certstore::StoreResult;
using Ders = std::vector<std::vector<uint8_t>>;

constexpr int kStoreSize = 120;

uint64_t FilesRead() { return FolderStore::EntryFilesReadForTests(); }

Ders StoredDers(const FolderStore& store) {
  Ders out;
  for (const CertContextPtr& cert : store.Snapshot().Certificates()) {
    out.push_back(cert->Der());
  }
  return out;
}

std::set<std::string> FileNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The third user's folder beside the store root, holding their 0600 file "notes.txt".
std::filesystem::path MakeThirdUsersFolder(const kz4test::StoreTestRoot& root) {
  constexpr uid_t kThirdUser = 4343;
  const std::filesystem::path third = root.Stores().parent_path() / "third";
  std::filesystem::create_directory(third);
  std::ofstream(third / "notes.txt") << "theirs";
  for (const std::filesystem::path& path : {third, third / "notes.txt"}) {
    EXPECT_EQ(::chown(path.c_str(), kThirdUser, kThirdUser), 0);
  }
  EXPECT_EQ(::chmod((third / "notes.txt").c_str(), 0600), 0);
  return third;
}

// The third user's folder holds only their file, with its bytes and mode and `links` names.
void ExpectThirdUsersFolderKept(const std::filesystem::path& third, nlink_t links) {
  EXPECT_EQ(FileNames(third), (std::set<std::string>{"notes.txt"}));
  EXPECT_EQ(kz4test::ReadFileBytes(third / "notes.txt"), "theirs");
  struct stat status {};
  ASSERT_EQ(::stat((third / "notes.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_nlink, links);
}

std::string CerName(const std::vector<uint8_t>& der) {
  return kz4::certstore::Sha1Hex(der) + ".cer";
}

TEST(FolderStoreWriterTest, AddingReadsNoStoredCertificateHoweverLargeTheStore) {
  const kz4test::StoreTestRoot root;
  const Ders certs = kz4test::GenerateCertificates(kStoreSize, "Growth");
  ASSERT_EQ(certs.size(), static_cast<size_t>(kStoreSize));
  // Each add through a store opened for it, as an install does.
  std::vector<uint64_t> readsPerAdd;
  for (const auto& der : certs) {
    const auto store = FolderStore::Open("CA");
    ASSERT_NE(store, nullptr);
    const uint64_t before = FilesRead();
    ASSERT_EQ(store->AddCertificate(CertContext::FromDer(der), nullptr), StoreResult::Ok);
    readsPerAdd.push_back(FilesRead() - before);
  }
  EXPECT_EQ(readsPerAdd, std::vector<uint64_t>(kStoreSize, 0));

  // The counter sees real reads: the snapshot of the full store reads every file once, and
  // reading it again parses nothing anew.
  const auto store = FolderStore::Open("CA");
  uint64_t before = FilesRead();
  EXPECT_EQ(StoredDers(*store), certs);
  EXPECT_EQ(FilesRead() - before, static_cast<uint64_t>(kStoreSize));
  before = FilesRead();
  store->Reload();
  EXPECT_EQ(StoredDers(*store), certs);
  EXPECT_EQ(FilesRead() - before, 0u);
}

TEST(FolderStoreWriterTest, StoreObjectParsesOnlyTheNewFileAfterEachAdd) {
  const kz4test::StoreTestRoot root;
  const Ders certs = kz4test::GenerateCertificates(kStoreSize, "Kept open");
  ASSERT_EQ(certs.size(), static_cast<size_t>(kStoreSize));
  const auto store = FolderStore::Open("CA");
  std::vector<uint64_t> readsPerAdd;
  for (const auto& der : certs) {
    const uint64_t before = FilesRead();
    CertContextPtr stored;
    // Asking for the stored certificate reads the snapshot again after the change.
    ASSERT_EQ(store->AddCertificate(CertContext::FromDer(der), &stored), StoreResult::Ok);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Der(), der);
    readsPerAdd.push_back(FilesRead() - before);
  }
  EXPECT_EQ(readsPerAdd, std::vector<uint64_t>(kStoreSize, 1));
  EXPECT_EQ(StoredDers(*store), certs);
  EXPECT_EQ(StoredDers(*FolderStore::Open("CA")), certs);
}

// A forked writer stopped just before it renames the new index into place, then killed: the
// next writer removes its leftovers and the store holds exactly what was committed.
TEST(FolderStoreWriterTest, NextWriterRemovesWhatAKilledWriterLeft) {
  const Ders certs = kz4test::GenerateCertificates(4, "Killed");
  ASSERT_EQ(certs.size(), 4u);
  struct Row {
    const char* label;
    std::function<void(FolderStore&)> killedChange;
    std::vector<std::string> leftovers;  // names of files the killed writer leaves
  };
  const Row rows[] = {
      {"adding",
       [&](FolderStore& store) { store.AddCertificate(CertContext::FromDer(certs[2]), nullptr); },
       {CerName(certs[2])}},
      {"deleting",
       [&](FolderStore& store) { store.DeleteCertificate(*CertContext::FromDer(certs[1])); },
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const kz4test::StoreTestRoot root;
    {
      const auto store = FolderStore::Open("CA");
      ASSERT_EQ(store->AddCertificate(CertContext::FromDer(certs[0]), nullptr), StoreResult::Ok);
      ASSERT_EQ(store->AddCertificate(CertContext::FromDer(certs[1]), nullptr), StoreResult::Ok);
      ASSERT_EQ(
          store->SetProperty(*CertContext::FromDer(certs[1]), CertProperty::FriendlyName, "second"),
          StoreResult::Ok);
    }
    const std::filesystem::path folder = root.Stores() / "CA";
    const std::set<std::string> committedFiles = FileNames(folder);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      kz4::certstore::SetBeforeRenameHookForTests([](const std::filesystem::path& path) {
        if (path.filename() == "index") {
          ::raise(SIGSTOP);
        }
      });
      const auto store = FolderStore::Open("CA");
      if (store) {
        row.killedChange(*store);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // What the killed writer left: its entry file (when adding) and the unrenamed index.
    std::set<std::string> left = FileNames(folder);
    for (const std::string& name : row.leftovers) {
      EXPECT_EQ(left.count(name), 1u) << name;
      left.erase(name);
    }
    std::vector<std::string> temporary;
    for (const std::string& name : left) {
      if (committedFiles.count(name) == 0) {
        temporary.push_back(name);
      }
    }
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_EQ(temporary[0].rfind("index.tmp-", 0), 0u) << temporary[0];

    // Readers see only what was committed, before and after the next writer.
    EXPECT_EQ(StoredDers(*FolderStore::Open("CA")), (Ders{certs[0], certs[1]}));
    const auto next = FolderStore::Open("CA");
    ASSERT_EQ(next->AddCertificate(CertContext::FromDer(certs[3]), nullptr), StoreResult::Ok);
    std::set<std::string> expectedFiles = committedFiles;
    expectedFiles.insert(CerName(certs[3]));
    EXPECT_EQ(FileNames(folder), expectedFiles);
    const auto reopened = FolderStore::Open("CA");
    EXPECT_EQ(StoredDers(*reopened), (Ders{certs[0], certs[1], certs[3]}));
    EXPECT_EQ(reopened->GetProperty(*CertContext::FromDer(certs[1]), CertProperty::FriendlyName),
              "second");
  }
}

// Root changes no store through a name another user may have planted (as under "sudo -E", which
// keeps the user's store folder): the lock file a link, a hard link or a dangling link into the
// third user's folder, the store folder a link to that folder, the store folder or the store
// root the second user's. Nothing of the third user's is written, made or changed, and the store
// is not written. Other users are owners by number, which need no account.
TEST(FolderStoreWriterTest, NoChangeGoesThroughAPlantedName) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  constexpr uid_t kSecondUser = 4242;
  const Ders certificates = kz4test::GenerateCertificates(1, "planted");
  const CertContextPtr cert = CertContext::FromDer(certificates.front());
  struct Row {
    const char* how;
    std::function<void(const std::filesystem::path& store, const std::filesystem::path& third)> plant;
    nlink_t thirdLinks = 1;  // the names the third user's file has after the plant
  };
  const auto own = [](const std::filesystem::path& store) { std::filesystem::create_directories(store); };
  const Row rows[] = {
      {"the lock file a link to the third user's file",
       [&](const auto& store, const auto& third) {
         own(store);
         std::filesystem::create_symlink(third / "notes.txt", store / ".lock");
       }},
      {"the lock file a hard link to the third user's file",
       [&](const auto& store, const auto& third) {
         own(store);
         std::filesystem::create_hard_link(third / "notes.txt", store / ".lock");
       },
       2},
      {"the lock file a dangling link into the third user's folder",
       [&](const auto& store, const auto& third) {
         own(store);
         std::filesystem::create_symlink(third / "made", store / ".lock");
       }},
      {"the store folder a link to the third user's folder",
       [&](const auto& store, const auto& third) {
         std::filesystem::create_directories(store.parent_path());
         std::filesystem::create_directory_symlink(third, store);
       }},
      {"the store folder the second user's",
       [&](const auto& store, const auto&) {
         own(store);
         ASSERT_EQ(::chown(store.c_str(), kSecondUser, kSecondUser), 0);
       }},
      {"the store root the second user's",
       [&](const auto& store, const auto&) {
         own(store);
         ASSERT_EQ(::chown(store.parent_path().c_str(), kSecondUser, kSecondUser), 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const kz4test::StoreTestRoot root;
    const std::filesystem::path third = MakeThirdUsersFolder(root);
    const std::filesystem::path store = root.Stores() / "CA";
    row.plant(store, third);
    const std::unique_ptr<FolderStore> opened = FolderStore::Open("CA");
    if (opened != nullptr) {
      EXPECT_EQ(opened->AddCertificate(cert, nullptr), StoreResult::IoError);
    }
    EXPECT_FALSE(std::filesystem::exists(store / CerName(certificates.front())));
    ExpectThirdUsersFolderKept(third, row.thirdLinks);
  }
}

// Root makes no store through a link on the way to the store root (KZ4_STORE_DIR kept under
// "sudo -E"): a link in the second user's folder to the third user's folder, or to a name missing
// there, opens no store and makes nothing there; root's own store root, missing until the first
// store, is made as before.
TEST(FolderStoreWriterTest, NoStoreIsMadeThroughALinkOnTheWayToTheStoreRoot) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  const kz4test::StoreTestRoot root;
  const kz4test::LinkOnTheWay plant(root.Stores().parent_path());
  ASSERT_TRUE(plant.Made());
  struct Row {
    const char* how;
    std::filesystem::path stores;
    bool opened;
  };
  const Row rows[] = {
      {"a link to the third user's folder", plant.Linked() / "stores", false},
      {"a link to a name missing there", plant.Dangling() / "stores", false},
      {"the second user's folder", plant.Second() / "stores", false},
      {"root's own store root", root.Stores().parent_path() / "own" / "stores", true},
  };
  const Ders certificates = kz4test::GenerateCertificates(1, "on the way");
  const CertContextPtr cert = CertContext::FromDer(certificates.front());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    kz4::certstore::SetStoreRoot(row.stores);
    const std::unique_ptr<FolderStore> opened = FolderStore::Open("CA");
    EXPECT_EQ(opened != nullptr, row.opened);
    if (opened != nullptr) {
      EXPECT_EQ(opened->AddCertificate(cert, nullptr), StoreResult::Ok);
      EXPECT_TRUE(std::filesystem::exists(row.stores / "CA" / CerName(certificates.front())));
    }
    EXPECT_TRUE(plant.ThirdUntouched()) << "nothing made in the third user's folder";
    EXPECT_FALSE(std::filesystem::exists(plant.Second() / "stores"));
  }
}

}  // namespace

namespace {

// A store folder is read, as it is written, only through the folder Open judged: the second user,
// who keeps the folder above the store root (as under "sudo -E"), puts a store root of theirs in
// its place after root opened a store. Root's store then shows, changes and indexes only its own
// certificates; none of the second user's is taken in and their folder stays as it was.
TEST(FolderStoreWriterTest, AStoreOpenedIsReadOnlyThroughTheFolderItJudged) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  constexpr uid_t kSecondUser = 4242;
  const Ders certificates = kz4test::GenerateCertificates(3, "swapped");
  const std::vector<uint8_t>& own = certificates[0];
  const std::vector<uint8_t>& theirs = certificates[1];
  const std::vector<uint8_t>& added = certificates[2];
  struct Row {
    const char* how;
    std::function<void(FolderStore& store)> use;
  };
  const Row rows[] = {
      {"the store read", [](FolderStore& store) { store.Reload(); }},
      {"a certificate added",
       [&](FolderStore& store) {
         EXPECT_EQ(store.AddCertificate(CertContext::FromDer(added), nullptr), StoreResult::Ok);
       }},
      {"a property set",
       [&](FolderStore& store) {
         EXPECT_EQ(store.SetProperty(*CertContext::FromDer(own), CertProperty::FriendlyName, "mine"), StoreResult::Ok);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const kz4test::StoreTestRoot root;
    {
      const std::unique_ptr<FolderStore> made = FolderStore::Open("CA");
      ASSERT_NE(made, nullptr);
      ASSERT_EQ(made->AddCertificate(CertContext::FromDer(own), nullptr), StoreResult::Ok);
    }
    const std::unique_ptr<FolderStore> store = FolderStore::Open("CA");
    ASSERT_NE(store, nullptr);
    // The second user's store root, put where root's was once root had opened its store.
    const std::filesystem::path kept = root.Stores().parent_path() / "kept";
    std::filesystem::rename(root.Stores(), kept);
    const std::filesystem::path planted = root.Stores() / "CA";
    std::filesystem::create_directories(planted);
    std::ofstream(planted / "index") << "cert " << kz4::certstore::Sha1Hex(theirs) << "\n";
    std::ofstream(planted / CerName(theirs), std::ios::binary)
        .write(reinterpret_cast<const char*>(theirs.data()), static_cast<std::streamsize>(theirs.size()));
    for (const std::filesystem::path& path : {root.Stores(), planted, planted / "index", planted / CerName(theirs)}) {
      ASSERT_EQ(::chown(path.c_str(), kSecondUser, kSecondUser), 0);
    }
    const std::set<std::string> plantedNames = FileNames(planted);

    row.use(*store);
    const Ders shown = StoredDers(*store);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), theirs), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), own), 1);
    EXPECT_EQ(FileNames(planted), plantedNames);
    EXPECT_EQ(kz4test::ReadFileBytes(kept / "CA" / "index").find(kz4::certstore::Sha1Hex(theirs)), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(kept / "CA" / CerName(theirs)));
  }
}

}  // namespace

namespace {

// The second user keeps swapping a link into the third user's folder in for the store root, the
// store folder or its lock file while root opens the store and adds certificates: whichever
// moment a link lands, the third user's folder keeps only its file, with its bytes and mode; once
// the names stand still, root's certificate goes into root's own store.
TEST(FolderStoreWriterTest, NoChangeGoesThroughALinkSwappedIn) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  constexpr int kTries = 60;
  const Ders certificates = kz4test::GenerateCertificates(kTries, "swap loop");
  struct Row {
    const char* how;
    std::filesystem::path (*swapped)(const std::filesystem::path& stores);
    std::filesystem::path (*target)(const std::filesystem::path& third);
  };
  const Row rows[] = {
      {"the store root", [](const auto& stores) { return stores; }, [](const auto& third) { return third; }},
      {"the store folder", [](const auto& stores) { return stores / "CA"; }, [](const auto& third) { return third; }},
      {"the lock file", [](const auto& stores) { return stores / "CA" / ".lock"; },
       [](const auto& third) { return third / "notes.txt"; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const kz4test::StoreTestRoot root;
    const std::filesystem::path third = MakeThirdUsersFolder(root);
    {
      const std::unique_ptr<FolderStore> made = FolderStore::Open("CA");
      ASSERT_NE(made, nullptr);
      ASSERT_EQ(made->AddCertificate(CertContext::FromDer(certificates.front()), nullptr), StoreResult::Ok);
    }
    {
      const kz4test::LinkSwapper swapper(row.swapped(root.Stores()), row.target(third));
      EXPECT_TRUE(swapper.Started());
      for (size_t index = 1; index + 1 < certificates.size(); ++index) {
        const std::unique_ptr<FolderStore> store = FolderStore::Open("CA");
        if (store != nullptr) {
          store->AddCertificate(CertContext::FromDer(certificates[index]), nullptr);
        }
      }
    }
    const std::unique_ptr<FolderStore> store = FolderStore::Open("CA");
    ASSERT_NE(store, nullptr) << "root's store opens once the names stand still";
    EXPECT_EQ(store->AddCertificate(CertContext::FromDer(certificates.back()), nullptr), StoreResult::Ok);
    ExpectThirdUsersFolderKept(third, 1);
  }
}

}  // namespace
