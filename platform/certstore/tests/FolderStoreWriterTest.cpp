// What a change to a folder store costs and what it leaves: adding reads none of the stored
// certificates, a store object parses each file once, and a writer killed half-way leaves
// nothing behind once the next writer has come. Work is counted in files read, never timed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FolderStore.h"
#include "GeneratedCertificates.h"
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

}  // namespace
