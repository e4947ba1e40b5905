// Writers at the same time: threads and processes adding different certificates to one store
// must all find their certificates there afterwards, each writer's in its own order. The
// certificates are small EC ones made here with the openssl command.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "FolderStore.h"
#include "RunProcess.h"
#include "StoreTestRoot.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::FolderStore;
using kz4::certstore::StoreResult;

// Divides evenly among the writers in both tests: 5 certificates for each of 4 threads, 10 for
// each of 2 processes.
constexpr int kCertificates = 20;

class FolderStoreConcurrencyTest : public ::testing::Test {
 protected:
  // Runs once for the suite, since each certificate costs an openssl process. A failed ASSERT
  // returns early and leaves the list short, which is why each test first checks its size.
  static void SetUpTestSuite() {
    s_certs = new std::vector<CertContextPtr>;
    const kz4test::TempDir dir;
    for (int i = 0; i < kCertificates; ++i) {
      const std::string cert = (dir.path() / ("c" + std::to_string(i) + ".der")).string();
      const std::string key = (dir.path() / ("k" + std::to_string(i) + ".pem")).string();
      const auto result = kz4test::RunProcess(
          {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
           "-nodes", "-keyout", key, "-out", cert, "-outform", "DER", "-days", "1", "-subj",
           "/CN=Writer test " + std::to_string(i)});
      ASSERT_EQ(result.exitCode, 0) << result.err;
      auto context = CertContext::FromDer(kz4test::ReadBytes(cert));
      ASSERT_NE(context, nullptr);
      s_certs->push_back(std::move(context));
    }
  }
  static void TearDownTestSuite() {
    delete s_certs;
    s_certs = nullptr;
  }

  // Position of each certificate in the store's order; -1 when missing.
  static std::vector<int> Positions(const FolderStore& store) {
    std::vector<int> positions;
    const auto& stored = store.Snapshot().Certificates();
    for (const auto& cert : *s_certs) {
      const auto it = std::find_if(stored.begin(), stored.end(), [&](const CertContextPtr& c) {
        // Compared by bytes, so it does not matter whether the store holds the same context
        // object.
        return c->Der() == cert->Der();
      });
      positions.push_back(it == stored.end() ? -1 : static_cast<int>(it - stored.begin()));
    }
    return positions;
  }

  static std::vector<CertContextPtr>* s_certs;
};

std::vector<CertContextPtr>* FolderStoreConcurrencyTest::s_certs = nullptr;

TEST_F(FolderStoreConcurrencyTest, ThreadsLoseNothing) {
  ASSERT_EQ(s_certs->size(), static_cast<size_t>(kCertificates));
  const kz4test::StoreTestRoot root;
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  // One slot for each thread, so no two threads write the same element and no lock is needed. The
  // vector is read only after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it.
    threads.emplace_back([t, &failures] {
      // Each thread has its own store object, opened before any of them writes.
      auto store = FolderStore::Open("Shared");
      // Each thread takes every fourth certificate: thread 1 adds 1, 5, 9, 13 and 17. If the store
      // did not open, the loop is skipped and the line after it counts the failure.
      for (int i = t; store && i < kCertificates; i += kThreads) {
        failures[t] += store->AddCertificate((*s_certs)[i], nullptr) != StoreResult::Ok;
      }
      failures[t] += store == nullptr;
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  const auto store = FolderStore::Open("shared");  // a different store: names keep their case
  EXPECT_TRUE(store->Snapshot().Certificates().empty());
  const auto shared = FolderStore::Open("Shared");
  ASSERT_EQ(shared->Snapshot().Certificates().size(), static_cast<size_t>(kCertificates));
  const auto positions = Positions(*shared);
  for (int i = 0; i < kCertificates; ++i) {
    ASSERT_GE(positions[i], 0) << i;
    // i - kThreads and i were added by the same thread, so 1 must come before 5. Nothing is
    // required between different threads, whose writes may interleave in any way.
    if (i >= kThreads) {
      EXPECT_LT(positions[i - kThreads], positions[i]) << "order of one writer, " << i;
    }
  }
}

TEST_F(FolderStoreConcurrencyTest, ProcessesLoseNothing) {
  ASSERT_EQ(s_certs->size(), static_cast<size_t>(kCertificates));
  const kz4test::StoreTestRoot root;
  // Makes sure before the fork that the store opens at all, since the child can report a problem
  // only through its exit status.
  ASSERT_NE(FolderStore::Open("CA"), nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child adds the odd ones and leaves without running anything of the test framework.
    auto store = FolderStore::Open("CA");
    int failures = store == nullptr;
    for (int i = 1; store && i < kCertificates; i += 2) {
      failures += store->AddCertificate((*s_certs)[i], nullptr) != StoreResult::Ok;
    }
    ::_exit(failures == 0 ? 0 : 1);
  }
  // Opened after the fork, so parent and child each work through a store object of their own.
  auto store = FolderStore::Open("CA");
  ASSERT_NE(store, nullptr);
  for (int i = 0; i < kCertificates; i += 2) {
    // EXPECT goes on after a failed add, so the child is still waited for.
    EXPECT_EQ(store->AddCertificate((*s_certs)[i], nullptr), StoreResult::Ok) << i;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended by itself; after a death by signal this
  // stops the test.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child may have added certificates since this object last read the folder, so its snapshot
  // has to be refreshed before counting.
  store->Reload();
  ASSERT_EQ(store->Snapshot().Certificates().size(), static_cast<size_t>(kCertificates));
  const auto positions = Positions(*store);
  for (int i = 0; i < kCertificates; ++i) {
    ASSERT_GE(positions[i], 0) << i;
    // Even numbers come from the parent and odd ones from the child, so i - 2 and i share a
    // writer.
    if (i >= 2) {
      EXPECT_LT(positions[i - 2], positions[i]) << "order of one writer, " << i;
    }
  }
}

}  // namespace
