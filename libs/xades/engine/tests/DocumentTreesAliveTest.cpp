// What a large enveloped signing and verification hold at once. A DOM tree of a document costs
// many times the document, so the bound here is the tree: signing (with its check and the reload
// of the signed text) and verification each keep at most one whole-document tree alive, plus the
// texts they work on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "EngineTestText.h"
#include "FailingAllocation.h"
#include "KZ4XAdES.h"
#include "KZ4XMLSignTestSupport.h"
#include "document/KZ4XMLSignature.h"
#include "TestEnv.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;
using kz4::test::HeapHighWater;

// A ledger of many small records under a default namespace, as the documents signed in bulk are.
std::string Ledger(int records) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<Ledger xmlns=\"urn:kz4:test:ledger\" period=\"2026-11\">\n";
  for (int n = 1; n <= records; ++n) {
    const std::string no = std::to_string(n);
    text += "<Record no=\"" + no + "\"><Date>2026-11-" + std::to_string(1 + n % 28) +
            "</Date><Party>Kowalski i Synowie " + no + "</Party><Amount currency=\"PLN\">" + no +
            ".45</Amount><Note>Zaplata za towar wedlug faktury " + no + "</Note></Record>\n";
  }
  return text + "</Ledger>";
}

// The most held at once while a signature reader parses the document into its tree.
size_t OneTree(const std::string& document) {
  const HeapHighWater meter;
  {
    // Without a signature it selects nothing, but the tree is built all the same.
    [[maybe_unused]] const KZ4XMLSignature reader(document.c_str(), 0);
  }
  return meter.Peak();
}

class DocumentTreesAlive : public signtest::SignerStoreTest {};

// A second tree alive beside the first (the builder's container beside the check's reader, or
// the reader's beside the enveloped check's) would take the peak to two trees and more.
TEST_F(DocumentTreesAlive, EnvelopedSigningAndVerificationHoldOneTreeAtATime) {
  const std::string document = Ledger(3000);
  const size_t tree = OneTree(document);
  ASSERT_GT(tree, 5 * document.size());

  std::string signedText;
  size_t signing = 0;
  {
    KZ4XAdES signer;
    ASSERT_TRUE(signer.SetSignatureFile(1, document.c_str())) << ErrorText(signer);
    ASSERT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
    const HeapHighWater meter;
    ASSERT_TRUE(signer.SignEx(1, "ds", "xades", 0, 0, 2)) << ErrorText(signer);
    signing = meter.Peak();
    signedText = Signed(signer);
  }

  size_t verifying = 0;
  {
    KZ4XAdES verifier;
    ASSERT_TRUE(verifier.SetSignatureFile(1, signedText.c_str())) << ErrorText(verifier);
    const HeapHighWater meter;
    bool valid = false;
    ASSERT_TRUE(verifier.VerifySignature(0, &valid)) << ErrorText(verifier);
    verifying = meter.Peak();
    EXPECT_TRUE(valid);
  }

  RecordProperty("document", static_cast<int64_t>(document.size()));
  RecordProperty("tree", static_cast<int64_t>(tree));
  RecordProperty("signing", static_cast<int64_t>(signing));
  RecordProperty("verifying", static_cast<int64_t>(verifying));
  // One tree and the texts beside it (each about the document's size, a tree some seventeen
  // times it): signing about 1.19 trees, verifying 1.07. Two trees would pass twice the tree; so
  // did a tree kept through the canonical pass of the enveloped check (signing about 1.35 trees,
  // verifying 1.23). The bounds leave room for allocators that round block sizes apart.
  EXPECT_LT(signing, tree + tree * 3 / 10)
      << "document " << document.size() << ", one tree " << tree;
  EXPECT_LT(verifying, tree + tree / 5) << "document " << document.size() << ", one tree " << tree;
}

}  // namespace
