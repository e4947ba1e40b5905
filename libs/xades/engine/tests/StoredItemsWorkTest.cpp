// Signatures holding many time stamps, validation values or archive stamps: the readers walk the
// document once for all of them (the elements their path queries compare and the canonical bytes
// they write grow with the items, not with their square), and values that are not DER of their
// kind are never handed out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveStampFixture.h"
#include "common/Base64Text.h"
#include "document/EngineQueryWork.h"
#include "EngineTestText.h"
#include "KZ4XAdES.h"

namespace {

using archivetest::Block;
using engtest::ErrorText;
using engtest::ReplaceFirst;
using tstest::Bytes;

// What the text writes between the start tag and the end tag of the first element of that name.
std::string Content(const std::string& text, const std::string& name) {
  const std::string block = Block(text, name);
  const size_t open = block.find('>') + 1;
  return block.substr(open, block.rfind("</") - open);
}

// text with the block repeated so that it stands there count times.
std::string Repeated(const std::string& text, const std::string& block, int count) {
  std::string copies;
  for (int i = 1; i < count; ++i) {
    copies += block;
  }
  return ReplaceFirst(text, block, block + copies);
}

// The elements the path queries of this thread compared while the call ran.
uint64_t ElementsCompared(const std::function<void()>& call) {
  const uint64_t before = kz4::xades::PathElementsCompared();
  call();
  return kz4::xades::PathElementsCompared() - before;
}

// The bytes of canonical XML this thread wrote while the call ran.
uint64_t CanonicalBytes(const std::function<void()>& call) {
  const uint64_t before = kz4::xades::CanonicalBytesWritten();
  call();
  return kz4::xades::CanonicalBytesWritten() - before;
}

class StoredItemsWork : public archivetest::ArchiveStampFixture {
 protected:
  // The work of the call on documents of n and 2n items: twice the items may cost a little more
  // than twice the work (the rest of the document), never the four times a walk per item costs.
  // measure: the work count of a call (path elements compared unless told otherwise).
  static void ExpectLinear(
      const std::function<std::string(int)>& documentOf,
      const std::function<void(KZ4XAdES&, const std::string&)>& call, int n,
      const std::function<uint64_t(const std::function<void()>&)>& measure = ElementsCompared) {
    uint64_t work[2] = {};
    for (int k = 0; k < 2; ++k) {
      const std::string document = documentOf(n << k);
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, document.c_str())) << ErrorText(x);
      work[k] = measure([&] { call(x, document); });
    }
    EXPECT_GT(work[0], static_cast<uint64_t>(n));
    EXPECT_LE(work[1], work[0] * 5 / 2) << work[0] << " then " << work[1];
  }
};

TEST_F(StoredItemsWork, ManySignatureTimeStampsAreWalkedOnce) {
  const std::string stamped = StampedSignature(false);
  const std::string stamp = Block(stamped, "xades:SignatureTimeStamp");
  const auto documentOf = [&](int count) { return Repeated(stamped, stamp, count); };
  constexpr int kStamps = 300;
  {
    // Every one of them is judged, and every one holds.
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, documentOf(kStamps).c_str()));
    EXPECT_EQ(x.VerifyXadesT(-1), 0);
    EXPECT_EQ(x.GetXadesType(1, documentOf(kStamps).c_str(), 0), 2);
  }
  ExpectLinear(
      documentOf, [](KZ4XAdES& x, const std::string&) { EXPECT_EQ(x.VerifyXadesT(-1), 0); },
      kStamps);
  ExpectLinear(
      documentOf,
      [](KZ4XAdES& x, const std::string&) {
        EXPECT_GT(x.ReadXadesTCertificate(nullptr, 0, 1, -1, false), 0);
      },
      kStamps);
  ExpectLinear(
      documentOf,
      [](KZ4XAdES& x, const std::string& document) {
        EXPECT_EQ(x.GetXadesType(1, document.c_str(), 0), 2);
      },
      kStamps);
}

// Judging the last of many archive stamps finds it in one walk and canonicalises what it covers
// once: its work grows with the stamps before it, not with their square.
TEST_F(StoredItemsWork, TheLastOfManyArchiveStampsIsJudgedInOneWalk) {
  const std::string archived = Archived(StampedSignature(true), Url("archive-many"));
  ASSERT_FALSE(archived.empty());
  const std::string stamp = Block(archived, "xades:ArchiveTimeStamp");
  // count - 1 copies of the first stamp, then a genuine one over all of them, made last.
  const auto documentOf = [&](int count) {
    return Archived(Repeated(archived, stamp, count - 1), Url("archive-many"));
  };
  static constexpr int kArchives = 100;
  const auto judgeLast = [](KZ4XAdES& x, const std::string& document) {
    int32_t archives = 0;
    for (size_t at = document.find("<xades:ArchiveTimeStamp "); at != std::string::npos;
         at = document.find("<xades:ArchiveTimeStamp ", at + 1)) {
      ++archives;
    }
    ASSERT_GE(archives, kArchives);
    EXPECT_EQ(x.VerifyXadesT(archives - 1), 0) << ErrorText(x);
  };
  ExpectLinear(documentOf, judgeLast, kArchives);
  ExpectLinear(documentOf, judgeLast, kArchives, CanonicalBytes);
}

// A program walks the archive stamps one index at a time, reading each stamp's authority and
// judging it. The walk parses the document once, and what the stamps cover is canonicalised
// once for all of them (stamp k's input holds every stamp before it): its work grows with the
// stamps, not with their square. Every answer is the one a fresh object gives for that stamp
// alone, in whatever order the stamps are asked for.
TEST_F(StoredItemsWork, ManyArchiveStampsAreWalkedOneIndexAtATime) {
  const std::string archived = Archived(StampedSignature(true), Url("archive-walk"));
  ASSERT_FALSE(archived.empty());
  const std::string stamp = Block(archived, "xades:ArchiveTimeStamp");
  // count - 1 copies of the first stamp (each covering less than stands before it), then a
  // genuine one over all of them.
  const auto documentOf = [&](int count) {
    return Archived(Repeated(archived, stamp, count - 1), Url("archive-walk"));
  };
  const auto walk = [](KZ4XAdES& x, const std::string&) {
    std::vector<int32_t> answers;
    for (int32_t i = 0; x.ReadXadesTCertificate(nullptr, 0, 1, i, false) > 0; ++i) {
      answers.push_back(x.VerifyXadesT(i));
    }
    return answers;
  };
  constexpr int kArchives = 40;
  const std::string document = documentOf(kArchives);
  std::vector<int32_t> expected(kArchives, static_cast<int32_t>(-5));
  expected.front() = 0;
  expected.back() = 0;
  {
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, document.c_str())) << ErrorText(x);
    const uint64_t parsedBefore = kz4::xades::StampedDocumentsParsed();
    EXPECT_EQ(walk(x, document), expected);
    EXPECT_EQ(kz4::xades::StampedDocumentsParsed() - parsedBefore, 1u);
    // Backwards, and each stamp alone on a fresh object: the same answers.
    for (int32_t i = kArchives - 1; i >= 0; --i) {
      EXPECT_EQ(x.VerifyXadesT(i), expected[static_cast<size_t>(i)]) << i;
    }
    for (const int32_t i : {kArchives - 1, 0, kArchives / 2}) {
      EXPECT_EQ(VerifyStamp(document, i), expected[static_cast<size_t>(i)]) << i;
    }
    // A new text is parsed anew: its last stamp covers the first one's copies no more.
    const std::string edited = ReplaceFirst(document, "1000 PLN", "1000 EUR");
    ASSERT_TRUE(x.SetSignatureFile(1, edited.c_str())) << ErrorText(x);
    EXPECT_NE(x.VerifyXadesT(kArchives - 1), 0);
  }
  const auto walkAll = [&](KZ4XAdES& x, const std::string& text) {
    EXPECT_GE(walk(x, text).size(), static_cast<size_t>(kArchives));
  };
  ExpectLinear(documentOf, walkAll, kArchives);
  ExpectLinear(documentOf, walkAll, kArchives, CanonicalBytes);
}

// Reading the values of a signature whose newest archive stamp does not hold (a copy of the
// first appended last) judges the stamps in one walk to find the newest that does: its work
// grows with the stamps, not with their square.
TEST_F(StoredItemsWork, ValuesBehindManyArchiveStampsAreMarkedInOneWalk) {
  const std::string archived = Archived(StampedSignature(true), Url("archive-cover-many"));
  ASSERT_FALSE(archived.empty());
  const std::string stamp = Block(archived, "xades:ArchiveTimeStamp");
  // count - 2 copies of the first stamp, a genuine one over them, and a copy after it.
  const auto documentOf = [&](int count) {
    const std::string genuine =
        Archived(Repeated(archived, stamp, count - 2), Url("archive-cover-many"));
    return ReplaceFirst(genuine, archivetest::kUnsignedEnd, stamp + archivetest::kUnsignedEnd);
  };
  static constexpr int kArchives = 60;
  const auto readAll = [](KZ4XAdES& x, const std::string&) {
    ASSERT_EQ(x.ReadDataXadesXL(), 1) << ErrorText(x);
    EXPECT_EQ(x.GetXadesXLArchiveCover(0, 0), 1);
    EXPECT_EQ(x.GetXadesXLArchiveCover(1, 0), 1);
  };
  ExpectLinear(documentOf, readAll, kArchives, CanonicalBytes);
}

TEST_F(StoredItemsWork, ManyValuesAreReadInOneWalk) {
  const std::string withValues = StampedSignature(true);
  const std::string certificate = Block(withValues, "xades:EncapsulatedX509Certificate");
  const std::string crl = Block(withValues, "xades:EncapsulatedCRLValue");
  const auto documentOf = [&](int count) {
    return Repeated(Repeated(withValues, certificate, count), crl, count);
  };
  static constexpr int kValues = 400;
  const auto readAll = [](KZ4XAdES& x, const std::string&) {
    ASSERT_EQ(x.ReadDataXadesXL(), 1) << ErrorText(x);
    int32_t certificates = 0;
    int32_t crls = 0;
    x.GetCertFromXadesXL(nullptr, 0, 0, &certificates);
    x.GetCRLFromXadesXL(nullptr, 0, 0, &crls);
    EXPECT_EQ(certificates, crls);
    EXPECT_GE(certificates, kValues);
  };
  ExpectLinear(documentOf, readAll, kValues);
}

// Bytes of another kind, or with bytes after the structure, are not handed out as values.
TEST_F(StoredItemsWork, ValuesThatAreNotDerOfTheirKindAreRefused) {
  const std::string withValues = StampedSignature(true);
  // The values as the text writes them, and their bytes.
  const std::string certificateText = Content(withValues, "xades:EncapsulatedX509Certificate");
  const std::string crlText = Content(withValues, "xades:EncapsulatedCRLValue");
  const Bytes certificate =
      Base64TextToBytes(tstest::ElementText(withValues, "EncapsulatedX509Certificate"));
  const Bytes crl = Base64TextToBytes(tstest::ElementText(withValues, "EncapsulatedCRLValue"));
  ASSERT_FALSE(certificate.empty());
  ASSERT_FALSE(crl.empty());
  const auto withTrailing = [](Bytes bytes) {
    bytes.push_back(0);
    return BytesToBase64Text(bytes);
  };
  struct Case {
    const char* name;
    std::string certificateValue;
    std::string crlValue;
    int32_t certificates;
    int32_t crls;
  };
  const Case cases[] = {
      {"genuine values", certificateText, crlText, 1, 1},
      {"a CRL as the certificate, a certificate as the CRL", crlText, certificateText, 0, 0},
      {"a byte after each structure", withTrailing(certificate), withTrailing(crl), 0, 0},
      {"text that is no DER", BytesToBase64Text(Bytes{'a', 'b', 'c', 'd'}),
       BytesToBase64Text(Bytes{'a', 'b', 'c', 'd'}), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Through marks, so that a value put in the other's place is not replaced again.
    const std::string marked =
        ReplaceFirst(ReplaceFirst(withValues, certificateText, "@certificate@"), crlText, "@crl@");
    const std::string document = ReplaceFirst(
        ReplaceFirst(marked, "@certificate@", c.certificateValue), "@crl@", c.crlValue);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
    ASSERT_EQ(x.ReadDataXadesXL(), 1) << ErrorText(x);
    int32_t certificates = -1;
    int32_t crls = -1;
    x.GetCertFromXadesXL(nullptr, 0, 0, &certificates);
    x.GetCRLFromXadesXL(nullptr, 0, 0, &crls);
    EXPECT_EQ(certificates, c.certificates);
    EXPECT_EQ(crls, c.crls);
    if (c.certificates == 1) {
      Bytes out(certificate.size());
      EXPECT_EQ(x.GetCertFromXadesXL(out.data(), static_cast<int32_t>(out.size()), 0, nullptr),
                static_cast<int32_t>(certificate.size()));
      EXPECT_EQ(out, certificate);
    }
  }
}

}  // namespace
