// Members that add unsigned properties refuse a signature an archive time stamp covers: a time
// stamp on a countersignature under the stamp or on the archived signature itself, a new
// countersignature, new validation values. Each refusal names the code and leaves the document
// byte for byte as it was loaded; before the archive stamp the same calls succeed, and a further
// archive stamp is still taken.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
      {"validation values of the countersignature under the stamp",
       [&](KZ4XAdES& x, const std::string& id) { return x.AddXadesXL(0, id.c_str(), 0, ""); }},
      {"validation values appended to the archived document given to SignXadesXL",
       [&](KZ4XAdES& x, const std::string&) {
         const std::string document = Signed(x);
         return x.SignXadesXL(1, document.c_str(), 0);
       }},
      {"complete references of the archived signature",
       [&](KZ4XAdES& x, const std::string&) { return x.AddXAdESC(0, "", false) == 0; }},
      {"complete references of the countersignature under the stamp",
       [&](KZ4XAdES& x, const std::string& id) { return x.AddXAdESC(0, id.c_str(), false) == 0; }},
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

// ArchiveForbidsChange, the judgement the pages take, says what the members do: true exactly
// where XadesTSign refuses the same signature with KZ4ER_XADES_ARCHIVE_COVERED; false for an Id
// that names no signature.
TEST_F(ArchivedSignatureChanges, ArchiveForbidsChangeSaysWhatTheMembersDo) {
  std::string countersignature;
  const std::string before = Countersigned(countersignature);
  ASSERT_FALSE(countersignature.empty());
  const std::string archived = Archived(before, Url("forbids-archived"));
  ASSERT_FALSE(archived.empty());
  const struct Row {
    const char* name;
    const std::string* document;
    bool countersigned;  // the countersignature chosen by its Id, else signature 0
    bool forbidden;
  } rows[] = {
      {"the signature before its archive stamp", &before, false, false},
      {"its countersignature before the archive stamp", &before, true, false},
      {"the archived signature", &archived, false, true},
      {"the countersignature under the archive stamp", &archived, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = row.countersigned ? countersignature : std::string();
    KZ4XAdES judged;
    ASSERT_TRUE(judged.SetSignatureFile(1, row.document->c_str())) << ErrorText(judged);
    EXPECT_EQ(judged.ArchiveForbidsChange(0, id.c_str()), row.forbidden);
    const kz4test::TestPkiTrustedWhile trusted(m_pki);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.document->c_str())) << ErrorText(x);
    const std::string server = Url("forbids-" + std::to_string(&row - rows));
    EXPECT_EQ(x.XadesTSign(0, id.c_str(), server.c_str(), nullptr, nullptr), !row.forbidden)
        << ErrorText(x);
    EXPECT_EQ(x.GetLastError() == KZ4ER_XADES_ARCHIVE_COVERED, row.forbidden) << ErrorText(x);
  }
  KZ4XAdES unnamed;
  ASSERT_TRUE(unnamed.SetSignatureFile(1, archived.c_str())) << ErrorText(unnamed);
  EXPECT_FALSE(unnamed.ArchiveForbidsChange(0, "brak-takiego-id"));
}

// Two signatures in one document, the first archived: each member refuses the archived one and
// still extends the other, whose new property the archive stamp does not cover.
TEST_F(ArchivedSignatureChanges, OnlyTheArchivedOneOfTwoSignaturesIsRefused) {
  const std::string archived = Archived(StampedSignature(), Url("archived-one-of-two"));
  ASSERT_FALSE(archived.empty());
  std::string both;
  {
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, archived.c_str())) << ErrorText(x);
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(x.SetXMLToSign(1, "", "<umowa nr=\"8\"/>")) << ErrorText(x);
    ASSERT_TRUE(x.SignEx(4, "ds", "xades", 4, 0, 0)) << ErrorText(x);
    both = Signed(x);
  }
  int32_t count = 0;
  {
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, both.c_str())) << ErrorText(x);
    ASSERT_TRUE(x.GetNumberOfSignatures(&count));
  }
  ASSERT_EQ(count, 2);
  ASSERT_LT(both.find("<faktura"), both.find("<umowa"));
  // The two signatures' Ids, in document order.
  std::vector<std::string> ids;
  for (size_t at = both.find("<ds:Signature "); at != std::string::npos;
       at = both.find("<ds:Signature ", at + 1)) {
    const size_t start = both.find("Id=\"", at) + 4;
    ids.push_back(both.substr(start, both.find('"', start) - start));
  }
  ASSERT_EQ(ids.size(), 2u);
  const std::string server = Url("archived-one-of-two-change");
  struct Member {
    const char* name;
    std::function<bool(KZ4XAdES&, int32_t index)> run;
    int32_t signatures;  // tried on the first this many signatures
  };
  const Member members[] = {
      {"a signature time stamp",
       [&](KZ4XAdES& x, int32_t index) {
         return x.XadesTSign(index, "", server.c_str(), nullptr, nullptr);
       },
       2},
      {"validation values",
       [&](KZ4XAdES& x, int32_t index) { return x.AddXadesXL(index, "", 0, ""); }, 2},
      {"complete references",
       [&](KZ4XAdES& x, int32_t index) { return x.AddXAdESC(index, "", false) == 0; }, 2},
      {"a countersignature",
       [&](KZ4XAdES& x, int32_t index) {
         return x.SignCountersigned(ids[index].c_str(), 0, m_thumbprint.c_str(), 0) == 0;
       },
       1},
  };
  for (const Member& member : members) {
    for (int32_t index = 0; index < member.signatures; ++index) {
      SCOPED_TRACE(std::string(member.name) + ", signature " + std::to_string(index));
      const kz4test::TestPkiTrustedWhile trusted(m_pki);
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, both.c_str())) << ErrorText(x);
      const std::string loaded = Signed(x);
      const bool written = member.run(x, index);
      // The signatures stand in document order: the archived one (its Object the faktura) first.
      if (index == 0) {
        EXPECT_FALSE(written);
        EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_ARCHIVE_COVERED) << ErrorText(x);
        EXPECT_EQ(Signed(x), loaded);
      } else {
        EXPECT_TRUE(written) << ErrorText(x);
        EXPECT_NE(Signed(x), loaded);
        EXPECT_EQ(VerifyStamp(Signed(x), 0), 0);
      }
    }
  }
}

}  // namespace
