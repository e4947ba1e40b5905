// The read-only part's files are parsed once and taken again while unchanged. These rows change
// those files behind a store in the ways an administrator, a package or an attacker could (a root
// added to or taken out of a folder or a bundle, a bundle rewritten in place with its length and
// times put back, a replacement by rename, a newer CRL, symlinks, rights, another extension, the
// read-only part's root moved elsewhere) and check that a store opened afterwards shows what the
// files now hold, and that a chain walk anchors only on a root that is still there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChangeStamp.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "OpenSslOwned.h"
#include "StoreLocations.h"
#include "StoreTestRoot.h"
#include "TestEnv.h"
#include "UntrustedRoot.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;
using kz4::certstore::FolderStore;
using kz4test::ReadBytes;
using Bytes = std::vector<uint8_t>;
using Ders = std::vector<Bytes>;

Ders Sorted(Ders ders) {
  std::sort(ders.begin(), ders.end());
  return ders;
}

// The DER of each item (certificate or CRL), sorted.
template <typename Items>
Ders DersOf(const Items& items) {
  Ders out;
  for (const auto& item : items) {
    out.push_back(item->Der());
  }
  return Sorted(out);
}

Ders CertificateDers(const std::string& store) {
  return DersOf(FolderStore::Open(store)->Snapshot().Certificates());
}

Ders CrlDers(const std::string& store) {
  return DersOf(FolderStore::Open(store)->Snapshot().Crls());
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// The same length as `pem`, every character but the line ends made '#': a bundle keeps its
// length when a certificate is taken out this way, and the PEM reader passes over such lines.
Bytes Blanked(const Bytes& pem) {
  Bytes out = pem;
  for (uint8_t& c : out) {
    c = c == '\n' ? c : '#';
  }
  return out;
}

void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

struct stat StatOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

// Rewrites the file in place (the same inode) and puts its modification time back.
void RewriteInPlaceTimesBack(const fs::path& path, const Bytes& bytes) {
  const struct stat before = StatOf(path);
  Write(path, bytes);
  settingstest::PutTimesBack(path, before);
  ASSERT_EQ(StatOf(path).st_ino, before.st_ino);
}

// Puts another file in the place of `path` by a rename, with the old file's times.
void ReplaceByRenameTimesBack(const fs::path& path, const Bytes& bytes) {
  const struct stat before = StatOf(path);
  const fs::path temp = path.string() + ".new";
  Write(temp, bytes);
  settingstest::PutTimesBack(temp, before);
  fs::rename(temp, path);
}

// Makes `link` a symlink to `target`, in one rename when something is there already.
void PointLink(const fs::path& link, const fs::path& target) {
  const fs::path temp = link.string() + ".link";
  fs::create_symlink(target, temp);
  fs::rename(temp, link);
}

// A CRL of the root for an empty revocation list, issued `daysAgo` days ago: two of them differ
// only in their dates and have the same length (an RSA signature has the key's length).
Bytes RootCrl(const fs::path& pki, long daysAgo) {
  const Bytes certBytes = ReadBytes(pki / "root.der");
  const unsigned char* p = certBytes.data();
  const kz4::openssl::X509Ptr root(d2i_X509(nullptr, &p, static_cast<long>(certBytes.size())));
  const kz4::openssl::BioPtr keyBio(BIO_new_file((pki / "root.key").c_str(), "r"));
  const kz4::openssl::EvpPkeyPtr key(
      keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
  const kz4::openssl::X509CrlPtr crl(X509_CRL_new());
  const kz4::openssl::Owned<ASN1_TIME, ASN1_TIME_free> thisUpdate(
      X509_time_adj_ex(nullptr, -daysAgo, 0, nullptr));
  const kz4::openssl::Owned<ASN1_TIME, ASN1_TIME_free> nextUpdate(
      X509_time_adj_ex(nullptr, 30 - daysAgo, 0, nullptr));
  const bool made = root && key && crl && thisUpdate && nextUpdate &&
                    X509_CRL_set_version(crl.get(), 1) == 1 &&
                    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(root.get())) == 1 &&
                    X509_CRL_set1_lastUpdate(crl.get(), thisUpdate.get()) == 1 &&
                    X509_CRL_set1_nextUpdate(crl.get(), nextUpdate.get()) == 1 &&
                    X509_CRL_sign(crl.get(), key.get(), EVP_sha256()) > 0;
  EXPECT_TRUE(made);
  unsigned char* der = nullptr;
  const int length = made ? i2d_X509_CRL(crl.get(), &der) : -1;
  Bytes out;
  if (length > 0) {
    out.assign(der, der + length);
  }
  OPENSSL_free(der);
  return out;
}

// A shared writable mapping of a file, as an editor or a program keeping a file mapped writes it.
class SharedMapping {
 public:
  void Map(const fs::path& path) {
    m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(m_fd, 0) << path;
    m_size = static_cast<size_t>(StatOf(path).st_size);
    void* at = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    ASSERT_NE(at, MAP_FAILED);
    m_bytes = static_cast<uint8_t*>(at);
  }
  // `flush`: msync(MS_SYNC) after the write, as a careful writer does.
  void Write(size_t offset, const Bytes& bytes, bool flush) {
    ASSERT_NE(m_bytes, nullptr);
    ASSERT_LE(offset + bytes.size(), m_size);
    std::copy(bytes.begin(), bytes.end(), m_bytes + offset);
    if (flush) {
      ASSERT_EQ(::msync(m_bytes, m_size, MS_SYNC), 0);
    }
  }
  ~SharedMapping() {
    if (m_bytes != nullptr) {
      ::munmap(m_bytes, m_size);
    }
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }

 private:
  int m_fd = -1;
  uint8_t* m_bytes = nullptr;
  size_t m_size = 0;
};

struct Pki {
  Bytes root, rootPem, other, otherPem, intermediate, signer, olderCrl, newerCrl;
};

Pki LoadPki(const fs::path& pki) {
  return {ReadBytes(pki / "root.der"),
          ReadBytes(pki / "root.crt"),
          ReadBytes(pki / "untrusted-root.der"),
          ReadBytes(pki / "untrusted-root.crt"),
          ReadBytes(pki / "intermediate.der"),
          ReadBytes(pki / "signer.der"),
          RootCrl(pki, 2),
          RootCrl(pki, 1)};
}

// Where a row lays out its files: the read-only part's folders of its store and of "ROOT", and a
// folder outside the read-only part for symlink targets and other system part roots.
struct Places {
  const kz4test::StoreTestRoot& root;
  fs::path store;     // the read-only part's folder of the row's store
  fs::path rootPart;  // the read-only part's folder of "ROOT"
  fs::path outside;
};

void RunChangeRows(const fs::path& pki) {
  const Pki m = LoadPki(pki);
  ASSERT_EQ(m.olderCrl.size(), m.newerCrl.size());
  ASSERT_NE(m.olderCrl, m.newerCrl);
  const Bytes bundle = Concat({m.rootPem, m.otherPem});
  const Bytes bundleWithoutRoot = Concat({Blanked(m.rootPem), m.otherPem});
  ASSERT_EQ(bundle.size(), bundleWithoutRoot.size());
  // The superuser reads a file whatever its rights say, as a reading without memory would.
  const bool readsUnreadable = ::geteuid() == 0;
  SharedMapping mapping;

  struct Row {
    const char* what;
    std::string store;  // the store looked at after the change
    std::function<void(const Places&)> before;
    std::function<void(const Places&)> change;
    Ders certificates;  // of the store, after the change
    Ders crls;
    bool anchored;  // whether the signer's chain reaches a root of "ROOT" after the change
    bool laterStamp =
        true;  // the change gets a later change time than the reading; false: the same
  };
  const Row rows[] = {
      {"a root added to a folder",
       "ROOT",
       [&](const Places& p) { Write(p.store / "a.der", m.other); },
       [&](const Places& p) { Write(p.store / "b.der", m.root); },
       Ders{m.root, m.other},
       {},
       true},
      {"a root removed from a folder",
       "ROOT",
       [&](const Places& p) {
         Write(p.store / "a.der", m.root);
         Write(p.store / "b.der", m.other);
       },
       [&](const Places& p) { fs::remove(p.store / "a.der"); },
       Ders{m.other},
       {},
       false},
      {"a root file rewritten in place with another root, times put back",
       "ROOT",
       [&](const Places& p) { Write(p.store / "a.der", m.root); },
       [&](const Places& p) { RewriteInPlaceTimesBack(p.store / "a.der", m.other); },
       Ders{m.other},
       {},
       false},
      {"a root added to a bundle in place, times put back",
       "ROOT",
       [&](const Places& p) { Write(p.store / "bundle.crt", m.otherPem); },
       [&](const Places& p) { RewriteInPlaceTimesBack(p.store / "bundle.crt", bundle); },
       Ders{m.root, m.other},
       {},
       true},
      {"a root taken out of a bundle in place, same length, times put back",
       "ROOT",
       [&](const Places& p) { Write(p.store / "bundle.pem", bundle); },
       [&](const Places& p) { RewriteInPlaceTimesBack(p.store / "bundle.pem", bundleWithoutRoot); },
       Ders{m.other},
       {},
       false},
      {"a bundle replaced by a rename, same length, times put back",
       "ROOT",
       [&](const Places& p) { Write(p.store / "bundle.pem", bundle); },
       [&](const Places& p) {
         ReplaceByRenameTimesBack(p.store / "bundle.pem", bundleWithoutRoot);
       },
       Ders{m.other},
       {},
       false},
      {"a bundle rewritten within the stamp it was read in, times put back, no clock ahead",
       "ROOT",
       [&](const Places& p) { Write(p.store / "bundle.pem", bundle); },
       [&](const Places& p) { RewriteInPlaceTimesBack(p.store / "bundle.pem", bundleWithoutRoot); },
       Ders{m.other},
       {},
       false,
       false},
      {"a CRL rewritten in place by a newer one of the same length, times put back", "CA",
       [&](const Places& p) { Write(p.store / "root.crl", m.olderCrl); },
       [&](const Places& p) { RewriteInPlaceTimesBack(p.store / "root.crl", m.newerCrl); },
       Ders{m.intermediate}, Ders{m.newerCrl}, true},
      {"a CRL replaced by a rename by a newer one, times put back", "CA",
       [&](const Places& p) { Write(p.store / "root.crl", m.olderCrl); },
       [&](const Places& p) { ReplaceByRenameTimesBack(p.store / "root.crl", m.newerCrl); },
       Ders{m.intermediate}, Ders{m.newerCrl}, true},
      {"a root file turned into a symlink to another root's file",
       "ROOT",
       [&](const Places& p) {
         Write(p.store / "a.der", m.root);
         Write(p.outside / "other.der", m.other);
       },
       [&](const Places& p) { PointLink(p.store / "a.der", p.outside / "other.der"); },
       Ders{m.other},
       {},
       false},
      {"a symlink pointed at another root's file",
       "ROOT",
       [&](const Places& p) {
         Write(p.outside / "root.der", m.root);
         Write(p.outside / "other.der", m.other);
         fs::create_symlink(p.outside / "root.der", p.store / "a.der");
       },
       [&](const Places& p) { PointLink(p.store / "a.der", p.outside / "other.der"); },
       Ders{m.other},
       {},
       false},
      {"a symlink's target rewritten in place, times put back",
       "ROOT",
       [&](const Places& p) {
         Write(p.outside / "root.der", m.root);
         fs::create_symlink(p.outside / "root.der", p.store / "a.der");
       },
       [&](const Places& p) { RewriteInPlaceTimesBack(p.outside / "root.der", m.other); },
       Ders{m.other},
       {},
       false},
      {"a root file made unreadable",
       "ROOT",
       [&](const Places& p) { Write(p.store / "a.der", m.root); },
       [&](const Places& p) { ASSERT_EQ(::chmod((p.store / "a.der").c_str(), 0), 0); },
       readsUnreadable ? Ders{m.root} : Ders{},
       {},
       readsUnreadable},
      {"a root file renamed to a CRL's extension",
       "ROOT",
       [&](const Places& p) { Write(p.store / "a.der", m.root); },
       [&](const Places& p) { fs::rename(p.store / "a.der", p.store / "a.crl"); },
       Ders{},
       {},
       false},
      {"a bundle renamed to a DER certificate's extension",
       "ROOT",
       [&](const Places& p) { Write(p.store / "bundle.pem", bundle); },
       [&](const Places& p) { fs::rename(p.store / "bundle.pem", p.store / "bundle.der"); },
       Ders{},
       {},
       false},
      {"the read-only part's root set to another folder with a file of the same name",
       "ROOT",
       [&](const Places& p) { Write(p.store / "a.der", m.root); },
       [&](const Places& p) {
         fs::create_directories(p.outside / "ROOT");
         Write(p.outside / "ROOT" / "a.der", m.other);
         settingstest::PutTimesBack(p.outside / "ROOT" / "a.der", StatOf(p.store / "a.der"));
         fs::copy(p.store.parent_path() / "CA", p.outside / "CA", fs::copy_options::recursive);
         kz4::certstore::SetSystemPartRoot(p.outside);
       },
       Ders{m.other},
       {},
       false},
      {"the read-only part's root reached through a symlink pointed at another folder",
       "ROOT",
       [&](const Places& p) {
         Write(p.store / "a.der", m.root);
         fs::create_directories(p.outside / "second" / "ROOT");
         fs::copy(p.store.parent_path() / "CA", p.outside / "second" / "CA",
                  fs::copy_options::recursive);
         fs::create_directory_symlink(p.store.parent_path(), p.outside / "link");
         kz4::certstore::SetSystemPartRoot(p.outside / "link");
       },
       [&](const Places& p) {
         Write(p.outside / "second" / "ROOT" / "a.der", m.other);
         PointLink(p.outside / "link", p.outside / "second");
       },
       Ders{m.other},
       {},
       false},
      // A program that keeps a bundle mapped (MAP_SHARED) and writes it through the mapping,
      // after the page was already made dirty once, gives the file neither a new modification
      // nor a new change time: Linux stamps a mapped file only when a clean page is first
      // written. Only the bytes tell the change.
      {"a root taken out of a bundle through a shared mapping written before",
       "ROOT",
       [&](const Places& p) {
         Write(p.store / "bundle.pem", bundle);
         mapping.Map(p.store / "bundle.pem");
         mapping.Write(0, Bytes(bundle.begin(), bundle.begin() + 1), false);
       },
       [&](const Places& p) {
         mapping.Write(0, Blanked(m.rootPem), true);
         ASSERT_EQ(ReadBytes(p.store / "bundle.pem"), bundleWithoutRoot);
       },
       Ders{m.other},
       {},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const kz4test::StoreTestRoot root;
    const Places places{root, root.SystemFolder(row.store), root.SystemFolder("ROOT"),
                        root.Stores().parent_path() / "outside"};
    fs::create_directories(places.store);
    fs::create_directories(places.outside);
    fs::create_directories(root.SystemFolder("CA"));
    // The signer's issuer sits in the read-only part of "CA"; the rows decide about its root.
    Write(root.SystemFolder("CA") / "intermediate.der", m.intermediate);
    if (row.store == "CA") {
      Write(places.rootPart / "root.der", m.root);
    }
    row.before(places);

    // Two openings before the change: the second takes the parsed files again, fresh or not.
    const auto first = FolderStore::Open(row.store)->Snapshot().Certificates();
    const auto second = FolderStore::Open(row.store)->Snapshot().Certificates();
    ASSERT_EQ(first.size(), second.size());
    ASSERT_FALSE(first.empty());
    for (size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(first[i], second[i]) << "certificate " << i;
    }
    if (row.laterStamp) {
      settingstest::WaitForALaterChangeStamp(places.store);
    }

    row.change(places);
    EXPECT_EQ(CertificateDers(row.store), Sorted(row.certificates));
    EXPECT_EQ(CrlDers(row.store), Sorted(row.crls));
    EXPECT_EQ(kz4::certstore::ReachesTrustedRoot(m.signer), row.anchored);
  }
}

TEST(SystemPartCacheOutsiderTest, AStoreOpenedAfterAChangeShowsTheFilesAsTheyNowAre) {
  KZ4_REQUIRE_PKI(pki);
  RunChangeRows(pki);
}

// One root in a file of ROOT's read-only part.
struct AnchorFile {
  explicit AnchorFile(const fs::path& pki)
      : m(LoadPki(pki)), file(root.SystemFolder("ROOT") / "anchor.der") {
    Write(file, m.root);
  }
  const Pki m;
  const kz4test::StoreTestRoot root;
  const fs::path file;
};

// Several threads open "ROOT" over and over while its file is replaced by a rename: each opening
// shows the old root or the new one, never a mixture, and once a thread saw the new one it never
// sees the old one again; every thread comes to the new one.
TEST(SystemPartCacheOutsiderTest, ConcurrentOpeningsWhileTheFileIsReplacedComeToTheNewFile) {
  KZ4_REQUIRE_PKI(pki);
  const AnchorFile anchor(pki);
  const Pki& m = anchor.m;
  const fs::path& file = anchor.file;
  ASSERT_EQ(CertificateDers("ROOT"), Ders{m.root});
  settingstest::WaitForALaterChangeStamp(file);

  constexpr int kThreads = 6;
  std::atomic<int> started{0};
  std::atomic<int> mixed{0};
  std::atomic<int> backToOld{0};
  std::atomic<int> cameToNew{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ++started;
      bool sawNew = false;
      kz4test::PollUntil([&] {
        const Ders now = CertificateDers("ROOT");
        if (now == Ders{m.other}) {
          sawNew = true;
        } else if (now != Ders{m.root}) {
          ++mixed;
        } else if (sawNew) {
          ++backToOld;
        }
        return sawNew;
      });
      if (sawNew) {
        ++cameToNew;
      }
    });
  }
  EXPECT_TRUE(kz4test::PollUntil([&] { return started == kThreads; }));
  ReplaceByRenameTimesBack(file, m.other);
  EXPECT_EQ(CertificateDers("ROOT"), Ders{m.other});
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(cameToNew, kThreads);
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(backToOld, 0);
  EXPECT_FALSE(kz4::certstore::ReachesTrustedRoot(m.signer));
}

// A certificate a caller keeps from one store stays what it was when the file behind it is
// rewritten and the store is opened again.
TEST(SystemPartCacheOutsiderTest, AKeptCertificateIsNotAlteredByLaterOpenings) {
  KZ4_REQUIRE_PKI(pki);
  const AnchorFile anchor(pki);
  const Pki& m = anchor.m;
  const fs::path& file = anchor.file;
  const auto store = FolderStore::Open("ROOT");
  const auto kept = store->Snapshot().Certificates();
  ASSERT_EQ(kept.size(), 1u);
  settingstest::WaitForALaterChangeStamp(file);
  RewriteInPlaceTimesBack(file, m.other);
  ASSERT_EQ(CertificateDers("ROOT"), Ders{m.other});

  unsigned char* der = nullptr;
  const int length = i2d_X509(kept[0]->Certificate(), &der);
  ASSERT_GT(length, 0);
  const Bytes encoded(der, der + length);
  OPENSSL_free(der);
  EXPECT_EQ(kept[0]->Der(), m.root);
  EXPECT_EQ(encoded, m.root);
  EXPECT_EQ(store->Snapshot().Certificates()[0]->Der(), m.root);
}

}  // namespace
