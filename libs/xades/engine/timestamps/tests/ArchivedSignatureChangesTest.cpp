// Members that add unsigned properties refuse a signature an archive time stamp covers: a time
// stamp on a countersignature under the stamp or on the archived signature itself, a new
// countersignature, new validation values. Each refusal names the code and leaves the document
// byte for byte as it was loaded; before the archive stamp the same calls succeed, and a further
// archive stamp is still taken.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/ArchiveStampFixture.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "common/KZ4XAdESCodes.h"
#include "KZ4XMLCodes.h"
#include "TrustedTestPki.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;

class ArchivedSignatureChanges : public archivetest::ArchiveStampFixture {
 protected:
  // The stamped signature with validation values and one countersignature (its Id in
  // countersignature) in its unsigned properties.
  std::string Countersigned(std::string& countersignature) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, StampedSignature().c_str())) << ErrorText(x);
    EXPECT_EQ(x.SignCountersigned("", 0, m_thumbprint.c_str(), 0), 0) << ErrorText(x);
    const char* id = x.GetCountersignedIdChild("", 0, 0);
    countersignature = id == nullptr ? std::string() : std::string(id);
    return Signed(x);
  }
};

struct Change {
  const char* name;
  // The change on an engine loaded with the document: whether the member answered success.
  std::function<bool(KZ4XAdES&, const std::string& countersignature)> run;
};

TEST_F(ArchivedSignatureChanges, AnythingAddedUnderOrAfterTheArchiveStampIsRefusedAndNothingChanges) {
  std::string countersignature;
  const std::string before = Countersigned(countersignature);
  ASSERT_FALSE(countersignature.empty());
  const std::string archived = Archived(before, Url("archived-changes"));
  ASSERT_FALSE(archived.empty());
  ASSERT_EQ(VerifyStamp(archived, 0), 0);

  const std::string server = Url("archived-change");
  const Change changes[] = {
      {"a time stamp on the countersignature under the stamp",
       [&](KZ4XAdES& x, const std::string& id) {
         return x.XadesTSign(0, id.c_str(), server.c_str(), nullptr, nullptr);
       }},
      {"a second signature time stamp on the archived signature",
       [&](KZ4XAdES& x, const std::string&) {
         return x.XadesTSign(0, "", server.c_str(), nullptr, nullptr);
       }},
      {"a countersignature of the archived signature",
       [&](KZ4XAdES& x, const std::string&) {
         return x.SignCountersigned("", 0, m_thumbprint.c_str(), 0) == 0;
       }},
      {"a countersignature of the countersignature under the stamp",
       [&](KZ4XAdES& x, const std::string& id) {
         return x.SignCountersigned(id.c_str(), 0, m_thumbprint.c_str(), 0) == 0;
       }},
      {"validation values of the archived signature",
       [&](KZ4XAdES& x, const std::string&) { return x.AddXadesXL(0, "", 0, ""); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const kz4test::TestPkiTrustedWhile trusted(m_pki);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, archived.c_str())) << ErrorText(x);
    const std::string loaded = Signed(x);
    EXPECT_FALSE(change.run(x, countersignature));
    EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_ARCHIVE_COVERED) << ErrorText(x);
    EXPECT_EQ(Signed(x), loaded);
    EXPECT_EQ(VerifyStamp(Signed(x), 0), 0);
  }

  // The same time stamp on the countersignature is taken before the archive stamp.
  {
    const kz4test::TestPkiTrustedWhile trusted(m_pki);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, before.c_str())) << ErrorText(x);
    EXPECT_TRUE(x.XadesTSign(0, countersignature.c_str(), server.c_str(), nullptr, nullptr))
        << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    EXPECT_NE(Signed(x), before);
  }
  // A further archive stamp covers the first and is taken.
  const std::string twice = Archived(archived, Url("archived-again"));
  ASSERT_FALSE(twice.empty());
  EXPECT_EQ(VerifyStamp(twice, 0), 0);
  EXPECT_EQ(VerifyStamp(twice, 1), 0);
}

}  // namespace
