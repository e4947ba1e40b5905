// The exported boundary of the core objects: memory running out inside a member becomes the
// member's failure value, the internal-error code and a text naming the member, never an
// exception in the caller; the object works on afterwards.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ChainTestSupport.h"
#include "FailingAllocation.h"
#include "KZ4Capicom.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KZ4File.h"
#include "StoreLocations.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "Variant.h"

namespace {

constexpr size_t kFailFrom = size_t{1} << 20;

// A text twice the size from which allocations fail.
std::string LargeText() { return std::string(2 * kFailFrom, 'A'); }

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(KZ4CoreBoundary, CertificateMembersFailAsTheMemberAndTheObjectWorksOn) {
  kz4test::TestCertificates made;
  const kz4test::MadeCertificate boundary = made.Make("boundary", "/CN=Boundary", "");
  const std::string pem = ReadText(boundary.pem);
  ASSERT_FALSE(pem.empty());

  struct Case {
    const char* member;
    std::function<int(KZ4Certificate& cert, const std::string& large)> call;
    int failure;
  };
  const std::vector<Case> cases = {
      {"SetBase64Encoded",
       [](KZ4Certificate& cert, const std::string& large) {
         return cert.SetBase64Encoded(large.c_str()) ? 1 : 0;
       },
       0},
      {"SetTsl",
       [](KZ4Certificate& cert, const std::string& large) {
         return cert.SetTsl(nullptr, large.c_str());
       },
       -1},
  };
  const std::string large = LargeText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    KZ4Certificate cert;
    const int result =
        kz4::test::WhileLargeAllocationsFail(kFailFrom, [&] { return c.call(cert, large); });
    EXPECT_EQ(result, c.failure);
    EXPECT_EQ(cert.GetLastError(), KZ4ER_INTERNAL_ERROR);
    EXPECT_EQ(kz4test::Description(cert),
              std::string("KZ4Certificate::") + c.member + kz4::test::kOutOfMemoryText);
    // The object works on.
    ASSERT_TRUE(cert.SetBase64Encoded(pem.c_str()));
    EXPECT_EQ(cert.GetCertificateContext(nullptr, 0), static_cast<int>(boundary.der.size()));
  }
}

// The file object keeps the escape in its error record.
TEST(KZ4CoreBoundary, FileMemberFailsAsTheMemberAndTheObjectWorksOn) {
  KZ4File file;
  std::string large = LargeText();
  std::vector<unsigned char> bytes(2);
  const int32_t result =
      kz4::test::WhileLargeAllocationsFail(kFailFrom, [&] { return file.str2bin(large, bytes); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(file.ErrorRecord().GetLastError(), KZ4ER_INTERNAL_ERROR);
  EXPECT_EQ(kz4test::Description(file.ErrorRecord()),
            std::string("KZ4File::str2bin") + kz4::test::kOutOfMemoryText);
  // The object works on.
  std::string text = "0aff";
  EXPECT_EQ(file.str2bin(text, bytes), 2);
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0x0A, 0xFF}));
}

// The selection object keeps the escape in its public code and text.
TEST(KZ4CoreBoundary, SelectionFailsAsTheMemberAndTheObjectWorksOn) {
  const kz4test::TempDir dir;
  kz4::certstore::SetStoreRoot(dir.path() / "stores");
  // A thumbprint of hex digits long enough that its bytes cannot be allocated.
  const kz4::win::Variant large = kz4::win::Variant::FromText(std::u16string(2 * kFailFrom, u'A'));
  KZ4Capicom capicom;
  kz4::certstore::CertContextPtr chosen;
  const long result = kz4::test::WhileLargeAllocationsFail(kFailFrom, [&] {
    return capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH, large, "t", "",
                                     &chosen, nullptr, 1);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(capicom.m_errorCode, KZ4ER_INTERNAL_ERROR);
  EXPECT_EQ(capicom.m_errorText, std::string("KZ4Capicom::selectCertificate") + kz4::test::kOutOfMemoryText);
  // The object works on: a thumbprint that is in no store is refused as such.
  EXPECT_EQ(
      capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH,
                                kz4::win::Variant::FromText(u"00"), "t", "", &chosen, nullptr, 1),
      0);
  EXPECT_EQ(capicom.m_errorCode, KZ4ER_CERTIFICATE_SELECTION);
  EXPECT_EQ(capicom.m_errorText, kKZ4CapicomNotSelected);
  kz4::certstore::SetStoreRoot(std::nullopt);
}

}  // namespace
