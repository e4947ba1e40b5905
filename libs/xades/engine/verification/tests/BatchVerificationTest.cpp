// A batch of records each signed by its own signature beside it, verified one by one by one
// engine object (the object keeps the parse between the calls), and the Id lookups answered from
// the reader's index: every answer is the one a fresh object, or a walk of the tree, gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <xercesc/dom/DOMNode.hpp>

#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "document/KZ4XMLSignature.h"
#include "tests/CountersignFixture.h"
#include "tests/EngineTestText.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlText.h"

namespace {

using checkfix::Reference;
using checkfix::Replace;
using checkfix::SignatureTemplate;

std::string Record(int number) {
  const std::string no = std::to_string(number);
  return "<Record Id=\"r" + no + "\"><Party>Kowalski i Synowie " + no + "</Party></Record>";
}

// Three records, each followed by a signature over it by "#r<n>" made by xmlsec1 (signed one at
// a time in a batch of its own, whose record reads as it reads here); with lastSignsItsObject the
// last signature also signs its own ds:Object by "#obj2".
std::string SignedBatch(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                        bool lastSignsItsObject = false) {
  std::string batch = "<Batch>";
  for (int number = 0; number < 3; ++number) {
    const bool withObject = lastSignsItsObject && number == 2;
    const std::string references =
        Reference("#r" + std::to_string(number), "") +
        (withObject ? Reference("#obj2", "") : std::string());
    const std::string object =
        withObject ? "<ds:Object Id=\"obj2\"><Note>inside \xC4\x85</Note></ds:Object>" : "";
    const std::string signedText = checkfix::SignWithXmlsec(
        pki, dir, "record" + std::to_string(number),
        "<Batch>" + Record(number) +
            SignatureTemplate(references, object,
                              "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
                              "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                              " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"") +
            "</Batch>",
        {"Record", "http://www.w3.org/2000/09/xmldsig#:Object"});
    const size_t begin = signedText.find("<ds:Signature");
    const size_t end = signedText.find("</ds:Signature>");
    if (begin == std::string::npos || end == std::string::npos) {
      return {};
    }
    batch += Record(number) + signedText.substr(begin, end + 15 - begin);
  }
  return batch + "</Batch>";
}

struct Verdict {
  bool valid = false;
  uint32_t code = 0;
  std::string text;
  bool operator==(const Verdict&) const = default;
};

Verdict VerifyIn(KZ4XAdES& engine, int32_t index) {
  Verdict verdict;
  bool outcome = false;
  verdict.valid = engine.VerifySignature(index, &outcome) && outcome;
  verdict.code = engine.GetLastError();
  verdict.text = engtest::ErrorText(engine);
  return verdict;
}

Verdict VerifyFresh(const std::string& text, int32_t index) {
  KZ4XAdES engine;
  EXPECT_TRUE(engine.SetSignatureFile(1, text.c_str()));
  return VerifyIn(engine, index);
}

TEST(BatchVerification, EachSignatureJudgedAsByAFreshObject) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string batch = SignedBatch(pki, dir);
  ASSERT_FALSE(batch.empty());
  const std::string changed = Replace(batch, "Synowie 1<", "Synowie 7<");
  ASSERT_NE(changed, batch);
  const struct {
    const char* name;
    const std::string& text;
    std::vector<int32_t> order;           // the indexes asked, in turn, of one object
    std::vector<uint32_t> expectedCodes;  // the code each gives
  } rows[] = {
      {"in order", batch, {0, 1, 2}, {KZ4ER_OK, KZ4ER_OK, KZ4ER_OK}},
      {"backwards and again", batch, {2, 1, 0, 2}, {KZ4ER_OK, KZ4ER_OK, KZ4ER_OK, KZ4ER_OK}},
      {"past the last", batch, {1, 3, 0}, {KZ4ER_OK, KZ4ER_XADES_NO_REFERENCE, KZ4ER_OK}},
      {"second record changed",
       changed,
       {0, 1, 2, 1},
       {KZ4ER_OK, KZ4ER_XADES_DIGEST_DIFFERS, KZ4ER_OK, KZ4ER_XADES_DIGEST_DIFFERS}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES engine;
    ASSERT_TRUE(engine.SetSignatureFile(1, row.text.c_str()));
    int32_t count = 0;
    ASSERT_TRUE(engine.GetNumberOfSignatures(&count));
    EXPECT_EQ(count, 3);
    for (size_t k = 0; k < row.order.size(); ++k) {
      SCOPED_TRACE(row.order[k]);
      const Verdict kept = VerifyIn(engine, row.order[k]);
      EXPECT_EQ(kept.code, row.expectedCodes[k]) << kept.text;
      EXPECT_EQ(kept, VerifyFresh(row.text, row.order[k]));
    }
  }
}

// The kept reader's Id index beside a fresh object when something else carries a signed Id
// (xml:id, ID inside another signature's Object, a padded Id, a prefixed Id, a lower-case id),
// and a signature over its own ds:Object by Id: each signature, asked in turn of one object, gets
// a fresh object's verdict, code and text.
TEST(BatchVerification, OtherCarriersOfAnIdJudgedAsByAFreshObject) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string batch = SignedBatch(pki, dir, true);
  ASSERT_FALSE(batch.empty());
  const auto before = [&batch](const std::string& mark, const std::string& what) {
    const size_t at = batch.rfind(mark);
    return at == std::string::npos ? std::string() : std::string(batch).insert(at, what);
  };
  constexpr uint32_t kTwice = KZ4ER_XADES_BAD_REFERENCE;  // an Id carried twice
  const struct {
    const char* name;
    std::string text;
    std::vector<int32_t> order;
    std::vector<uint32_t> expectedCodes;
  } rows[] = {
      {"as signed", batch, {0, 1, 2, 0}, {KZ4ER_OK, KZ4ER_OK, KZ4ER_OK, KZ4ER_OK}},
      {"xml:id carries r1 again", before("</Batch>", "<Extra xml:id=\"r1\"/>"),
       {0, 1, 2, 1}, {KZ4ER_OK, kTwice, KZ4ER_OK, kTwice}},
      {"ID in another signature's Object carries r0",
       before("</ds:Signature></Batch>", "<ds:Object><x ID=\"r0\"/></ds:Object>"),
       {2, 0, 1, 0}, {KZ4ER_OK, kTwice, KZ4ER_OK, kTwice}},
      {"a padded Id carries r2", before("</Batch>", "<Extra Id=\" r2 \"/>"),
       {0, 2, 1, 2}, {KZ4ER_OK, kTwice, KZ4ER_OK, kTwice}},
      {"a prefixed Id carries obj2", before("</Batch>", "<Extra xmlns:w=\"urn:w\" w:Id=\"obj2\"/>"),
       {2, 0, 2}, {kTwice, KZ4ER_OK, kTwice}},
      {"lower-case id carries r0", before("</Batch>", "<Extra id=\"r0\"/>"),
       {1, 0, 0}, {KZ4ER_OK, kTwice, kTwice}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.text.empty());
    KZ4XAdES engine;
    ASSERT_TRUE(engine.SetSignatureFile(1, row.text.c_str())) << engtest::ErrorText(engine);
    for (size_t k = 0; k < row.order.size(); ++k) {
      SCOPED_TRACE(row.order[k]);
      const Verdict kept = VerifyIn(engine, row.order[k]);
      EXPECT_EQ(kept.code, row.expectedCodes[k]) << kept.text;
      EXPECT_EQ(kept, VerifyFresh(row.text, row.order[k]));
    }
  }
}

// An application that verifies on a worker thread: one object asked on the worker and here in
// turn, its reader (and the reader's Id index) kept between the calls, judges as a fresh object.
TEST(BatchVerification, KeptReaderUsedOnAWorkerAndHere) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string batch = SignedBatch(pki, dir, true);
  ASSERT_FALSE(batch.empty());
  const std::string changed = Replace(batch, "Synowie 1<", "Synowie 7<");
  ASSERT_NE(changed, batch);
  KZ4XAdES engine;
  const struct {
    const std::string& text;
    int32_t index;
    bool onWorker;
    bool load;  // loads the text before asking
    uint32_t expectedCode;
  } calls[] = {
      {batch, 0, false, true, KZ4ER_OK},
      {batch, 2, true, false, KZ4ER_OK},
      {batch, 1, false, false, KZ4ER_OK},
      {changed, 1, true, true, KZ4ER_XADES_DIGEST_DIFFERS},
      {changed, 2, false, false, KZ4ER_OK},
      {batch, 1, false, true, KZ4ER_OK},
      {batch, 0, true, false, KZ4ER_OK},
      {batch, 2, false, false, KZ4ER_OK},
  };
  for (size_t k = 0; k < std::size(calls); ++k) {
    SCOPED_TRACE(k);
    const auto& call = calls[k];
    Verdict verdict;
    const auto ask = [&] {
      if (call.load) {
        EXPECT_TRUE(engine.SetSignatureFile(1, call.text.c_str()));
      }
      verdict = VerifyIn(engine, call.index);
    };
    if (call.onWorker) {
      std::thread(ask).join();
    } else {
      ask();
    }
    EXPECT_EQ(verdict.code, call.expectedCode) << verdict.text;
    EXPECT_EQ(verdict, VerifyFresh(call.text, call.index));
  }
}

// A text loaded after a verification is judged anew, never on the parse of the text before.
TEST(BatchVerification, ALoadedTextIsParsedAgain) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string batch = SignedBatch(pki, dir);
  ASSERT_FALSE(batch.empty());
  const std::string changed = Replace(batch, "Synowie 2<", "Synowie 9<");
  KZ4XAdES engine;
  ASSERT_TRUE(engine.SetSignatureFile(1, batch.c_str()));
  EXPECT_EQ(VerifyIn(engine, 2).code, KZ4ER_OK);
  ASSERT_TRUE(engine.SetSignatureFile(1, changed.c_str()));
  EXPECT_EQ(VerifyIn(engine, 2).code, KZ4ER_XADES_DIGEST_DIFFERS);
  EXPECT_EQ(VerifyIn(engine, 0).code, KZ4ER_OK);
  ASSERT_TRUE(engine.SetSignatureFile(1, batch.c_str()));
  EXPECT_EQ(VerifyIn(engine, 2).code, KZ4ER_OK);
}

// The reader's Id index answers every lookup as the walk of the tree does: the element a "#Id"
// names, or none when the Id is carried more than once.
TEST(BatchVerification, IndexedLookupsAnswerAsTheWalk) {
  const std::string signature =
      "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
      "<ds:CanonicalizationMethod Algorithm=\"a\"/><ds:SignatureMethod Algorithm=\"b\"/>"
      "<ds:Reference URI=\"#x\"><ds:DigestMethod Algorithm=\"c\"/><ds:DigestValue/>"
      "</ds:Reference></ds:SignedInfo><ds:SignatureValue/>"
      "<ds:Object><inside Id=\"in\"/><inside2 Id=\"twice\"/></ds:Object></ds:Signature>";
  const struct {
    const char* name;
    const char* content;  // beside the signature
    const char* id;
    const char* found;  // name of the element found, "" for none
    bool ambiguous;
  } rows[] = {
      {"one carrier", "<a Id=\"x\"/>", "x", "a", false},
      {"two carriers", "<a Id=\"x\"/><b ID=\"x\"/>", "x", "", true},
      {"one element, two names", "<a Id=\"x\" ID=\"x\"/>", "x", "a", false},
      {"prefixed name counted, not searched", "<a wsu:Id=\"x\"/>", "x", "", false},
      {"padded value counted, not searched", "<a Id=\" x \"/>", "x", "", false},
      {"padded and plain", "<a Id=\" x \"/><b Id=\"x\"/>", "x", "", true},
      {"inside the signature and beside it", "<a wsu:Id=\"twice\"/>", "twice", "", true},
      {"inside the signature", "<a Id=\"y\"/>", "in", "inside", false},
      {"namespace declaration named id", "<a xmlns:Id=\"x\"/><b Id=\"x\"/>", "x", "b", false},
      {"a list of two", "<a Id=\"x\"/><b Id=\"y\"/>", "y/x", "", true},
      {"none", "<a Id=\"x\"/>", "z", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = std::string("<doc xmlns:wsu=\"urn:w\">") + row.content + signature +
                             "</doc>";
    KZ4XMLSignature reader(text.c_str(), 0);
    ASSERT_GE(reader.signatureKind, kSignatureKindXmlDsig);
    const xercesc::DOMNode* node = reader.GetSignatureNode();
    bool walkedAmbiguous = false;
    const xercesc::DOMNode* walked =
        KZ4XMLSignature::ReferencedElement(node, row.id, &walkedAmbiguous);
    reader.IndexIds();
    bool indexedAmbiguous = false;
    const xercesc::DOMNode* indexed =
        KZ4XMLSignature::ReferencedElement(node, row.id, &indexedAmbiguous);
    EXPECT_EQ(indexed, walked);
    EXPECT_EQ(indexedAmbiguous, walkedAmbiguous);
    EXPECT_EQ(indexedAmbiguous, row.ambiguous);
    EXPECT_EQ(indexed == nullptr ? std::string() : kz4::xml::FromXml(indexed->getNodeName()),
              row.found);
  }
}

// One object verifies both signatures of a file (its reader kept between them), countersigns the
// first in the same load and verifies again: every verdict, code and text is a fresh object's on
// the text as it stands then, and the countersignature's new Ids are found.
class KeptReaderCountersigned : public countersign::Countersigning {};

TEST_F(KeptReaderCountersigned, JudgedAsByAFreshObjectAfterACountersignature) {
  std::string first;
  {
    KZ4XAdES signer;
    ASSERT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(signer.SetXMLToSign(1, "", "<faktura Id=\"x\"><nr>1</nr></faktura>"));
    ASSERT_TRUE(signer.Sign(0, 0)) << engtest::ErrorText(signer);
    first = engtest::Signed(signer);
  }
  ASSERT_FALSE(first.empty());
  std::string both;
  {
    KZ4XAdES second;
    ASSERT_TRUE(second.SetSignatureFile(1, first.c_str())) << engtest::ErrorText(second);
    ASSERT_TRUE(second.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(second.SetXMLToSign(1, "", "<b Id=\"y\">2</b>")) << engtest::ErrorText(second);
    ASSERT_TRUE(second.SignEx(4, "ds", "xades", 4, 0, 0)) << engtest::ErrorText(second);
    both = engtest::Signed(second);
  }
  ASSERT_FALSE(both.empty());
  KZ4XAdES engine;
  ASSERT_TRUE(engine.SetSignatureFile(1, both.c_str())) << engtest::ErrorText(engine);
  int32_t count = 0;
  ASSERT_TRUE(engine.GetNumberOfSignatures(&count));
  ASSERT_EQ(count, 2);
  const auto judge = [&engine](int32_t index, const std::string& text) {
    SCOPED_TRACE(index);
    const Verdict kept = ::VerifyIn(engine, index);  // not the fixture's VerifyIn
    EXPECT_EQ(kept.code, KZ4ER_OK) << kept.text;
    EXPECT_EQ(kept, VerifyFresh(text, index));
  };
  judge(0, both);
  judge(1, both);
  // No countersignature yet; "" countersigns the first signature itself.
  EXPECT_EQ(engine.GetCountersignedIdChild("", 0, 0), nullptr);
  ASSERT_EQ(engine.SignCountersigned("", 0, m_thumbprint.c_str(), 0), 0)
      << engtest::ErrorText(engine);
  const std::string countersigned = engtest::Signed(engine);
  ASSERT_NE(countersigned, both);
  judge(1, countersigned);
  judge(0, countersigned);
  const char* added = engine.GetCountersignedIdChild("", 0, 0);
  ASSERT_NE(added, nullptr);
  const std::string addedId = added;
  EXPECT_EQ(Countersigning::VerifyIn(countersigned, addedId), 1);  // valid in a fresh object
  EXPECT_EQ(engine.VerifyCountersigned(addedId.c_str()), 1);
  judge(0, countersigned);
}

}  // namespace
