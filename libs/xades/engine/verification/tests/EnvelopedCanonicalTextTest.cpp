// The enveloped check digests the serialised tree of the document without its signature as it
// stands. It used to read that text into a second tree and serialise it again first; over the
// tricky documents the text digested, and so every answer of the check, is the one that round
// trip gave.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "CanonicalStreamDocuments.h"
#include "KZ4XMLObject.h"
#include "TrickyDocuments.h"
#include "document/KZ4XMLSignature.h"
#include "tests/SignatureFixtures.h"

namespace {

// An enveloped signature the reader selects; its values are never checked here.
std::string EnvelopedSignature() {
  return sigfix::Signature(
      "ds:", "",
      sigfix::Reference("ds:", " URI=\"\"",
                        std::string("<ds:Transforms><ds:Transform Algorithm=\"") +
                            sigfix::kEnveloped + "\"/></ds:Transforms>",
                        sigfix::kSha256, 32));
}

std::vector<unsigned char> Sha256(const std::string& text) {
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
  digest.resize(length);
  return digest;
}

// The serialised tree of the document without its signature, as the enveloped check writes it
// (empty for a text no reader takes: the signature is not even selected).
std::string SerialisedWithoutSignature(const std::string& document, bool reads) {
  KZ4XMLSignature reader(document.c_str(), 0);
  EXPECT_EQ(reader.signatureKind >= kSignatureKindXmlDsig, reads);
  xercesc::DOMNode* signature = reader.GetSignatureNode();
  if (signature == nullptr) {
    return {};
  }
  signature->getParentNode()->removeChild(signature);
  KZ4XMLObject view;
  view.setDoc(reader.GetDocument());
  return view.getXml();
}

// The text as the check made it before: the serialised text read into a tree of its own and
// written again, then the canonical form.
bool RereadCanonicalText(const std::string& serialised, std::string& text) {
  text.clear();
  KZ4XMLObject reread;
  if (serialised.empty() || reread.setXml(serialised.c_str(), true) < 0) {
    return false;
  }
  return KZ4XMLSignature::EnvelopedCanonicalText(reread.getXml(), text);
}

TEST(EnvelopedCanonicalText, SameTextAsReadingTheSerialisedTreeAgain) {
  for (const tricky::TrickyDocument& d : tricky::Documents()) {
    SCOPED_TRACE(d.name);
    const std::string document = tricky::WithSignature(d.text, EnvelopedSignature());
    // Empty where the text is no XML: no text either way.
    const std::string serialised = SerialisedWithoutSignature(document, d.reads);
    std::string before;
    std::string now;
    const bool readBefore = RereadCanonicalText(serialised, before);
    const bool readNow = KZ4XMLSignature::EnvelopedCanonicalText(serialised, now);
    EXPECT_EQ(readBefore, d.reloads) << serialised;
    EXPECT_EQ(readNow, readBefore);
    EXPECT_EQ(now, before);
    if (readNow) {
      EXPECT_NE(now.find("doc"), std::string::npos) << now;
      EXPECT_EQ(now.find("Signature"), std::string::npos) << now;
      EXPECT_FALSE(now.starts_with("<?xml ")) << now;
    }
  }
}

TEST(EnvelopedCanonicalText, TextThatDoesNotParseGivesNone) {
  for (const std::string text : {"", "<doc><a></doc>", "<doc>&undeclared;</doc>", "text only"}) {
    SCOPED_TRACE(text);
    std::string out = "left over";
    EXPECT_FALSE(KZ4XMLSignature::EnvelopedCanonicalText(text, out));
    EXPECT_TRUE(out.empty());
  }
}

std::vector<unsigned char> DigestOf(const EVP_MD* md, const std::string& text) {
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest.data(), &length, md, nullptr), 1);
  digest.resize(length);
  return digest;
}

// The text the enveloped check digests, written whole (the tree route) and written a piece at a
// time into the digest (the one-pass route): the bytes the canonical steps make of the
// re-serialisation held whole, without its declaration line, and for a digest value of each
// length the digest of that length's algorithm (none for a length no implemented digest has).
TEST(EnvelopedCanonicalText, StreamedDigestIsTheDigestOfTheWholeText) {
  std::vector<canonicalstream::Document> documents = canonicalstream::Documents();
  for (const tricky::TrickyDocument& d : tricky::Documents()) {
    documents.push_back({d.name, d.text});
  }
  const struct {
    size_t length;
    const EVP_MD* md;  // null: no digest
  } digests[] = {{20, EVP_sha1()},   {32, EVP_sha256()}, {48, EVP_sha384()},
                 {64, EVP_sha512()}, {28, nullptr},      {16, nullptr}};
  for (const canonicalstream::Document& d : documents) {
    SCOPED_TRACE(d.name);
    std::string whole = canonicalstream::WholeCanonicalText(d.text, false, true, false, true, true);
    if (whole.starts_with("<?xml ")) {
      whole.erase(0, whole.find('<', 1));  // the declaration line, cut off as the check cuts it
    }
    std::string written;
    EXPECT_EQ(KZ4XMLSignature::EnvelopedCanonicalText(d.text, written), !whole.empty());
    EXPECT_EQ(written, whole);
    std::string pieces;
    EXPECT_EQ(KZ4XMLSignature::WriteEnvelopedCanonicalText(
                  d.text, [&pieces](std::string_view piece) { pieces.append(piece); }),
              !whole.empty());
    if (whole.empty()) {
      continue;
    }
    EXPECT_EQ(pieces, whole);
    for (const auto& digest : digests) {
      SCOPED_TRACE(digest.length);
      const std::vector<unsigned char> expected =
          digest.md == nullptr ? std::vector<unsigned char>() : DigestOf(digest.md, whole);
      const std::vector<unsigned char> taken = KZ4XMLSignature::EnvelopedCanonicalDigest(
          d.text, std::vector<unsigned char>(digest.length, 7));
      EXPECT_EQ(taken, expected);
    }
  }
}

// The check itself: the digest of the text the round trip gave matches, one of a changed
// document does not.
TEST(EnvelopedCanonicalText, CheckMatchesTheDigestOfTheRereadText) {
  for (const tricky::TrickyDocument& d : tricky::Documents()) {
    SCOPED_TRACE(d.name);
    const std::string document = tricky::WithSignature(d.text, EnvelopedSignature());
    std::string before;
    if (!RereadCanonicalText(SerialisedWithoutSignature(document, d.reads), before)) {
      KZ4XMLSignature reader(document.c_str(), 0);
      EXPECT_EQ(reader.VerifyEnvelopedReference(std::vector<unsigned char>(32, 7), ""),
                d.reads ? kEnvelopedNoText : kEnvelopedNoSignature);
      continue;
    }
    {
      KZ4XMLSignature reader(document.c_str(), 0);
      EXPECT_EQ(reader.VerifyEnvelopedReference(Sha256(before), ""), kEnvelopedMatches);
    }
    const std::string changed = tricky::WithSignature(d.text, EnvelopedSignature() + "<more/>");
    KZ4XMLSignature reader(changed.c_str(), 0);
    EXPECT_EQ(reader.VerifyEnvelopedReference(Sha256(before), ""), kEnvelopedDigestMismatch);
  }
}

}  // namespace

// The reader's last check answers as the check does, on the same text, whatever the digest, and
// leaves the reader without its tree: nothing of the document stays alive for the canonical pass
// or for the second form the check may parse.
TEST(EnvelopedCanonicalText, LastCheckAnswersAsTheCheckAndReleasesTheTree) {
  int matched = 0;
  for (const tricky::TrickyDocument& d : tricky::Documents()) {
    SCOPED_TRACE(d.name);
    const std::string document = tricky::WithSignature(d.text, EnvelopedSignature());
    std::string before;
    RereadCanonicalText(SerialisedWithoutSignature(document, d.reads), before);
    const std::string changed = tricky::WithSignature(d.text, EnvelopedSignature() + "<more/>");
    struct Row {
      const char* name;
      const std::string& text;
      std::vector<unsigned char> digest;
    } rows[] = {
        {"its digest", document, Sha256(before)},
        {"another digest", document, std::vector<unsigned char>(32, 7)},
        {"a digest of no algorithm", document, std::vector<unsigned char>(28, 7)},
        {"changed document", changed, Sha256(before)},
        {"no signature", d.text, Sha256(before)},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      KZ4XMLSignature check(row.text.c_str(), 0);
      const int32_t expected = check.VerifyEnvelopedReference(row.digest, "");
      KZ4XMLSignature last(row.text.c_str(), 0);
      EXPECT_EQ(last.VerifyLastEnvelopedReference(row.digest, ""), expected);
      EXPECT_EQ(last.GetDocument(), nullptr);
      EXPECT_EQ(last.GetSignatureNode(), nullptr);
      EXPECT_EQ(last.signatureKind, kSignatureKindNone);
      matched += expected == kEnvelopedMatches ? 1 : 0;
    }
  }
  // The table reaches the match too, not only the failures.
  EXPECT_GT(matched, 0);
}
