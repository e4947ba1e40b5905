// A reader's Id index used and let go on different threads: an engine object may keep its reader
// between calls that an application makes from a worker thread, so the index is found, and taken
// off, on whichever thread the reader is used.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "KZ4XAdES.h"
#include "XmlText.h"
#include "document/KZ4XMLSignature.h"

namespace {

// An enveloped signature beside the element that carries the Id.
std::string SignatureBeside(const std::string& carrier) {
  return "<doc>" + carrier +
         "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
         "<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/"
         "REC-xml-c14n-20010315\"/><ds:SignatureMethod Algorithm=\"b\"/><ds:Reference URI=\"\">"
         "<ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/2000/09/"
         "xmldsig#enveloped-signature\"/></ds:Transforms><ds:DigestMethod Algorithm=\"c\"/>"
         "<ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/></ds:Signature>"
         "</doc>";
}

void OnAnotherThread(const std::function<void()>& work) { std::thread(work).join(); }

// The index is let go on another thread than the one it was made on (the enveloped reading takes
// the signature out of the tree), and another reader indexes its own document there: the lookups
// on the first thread walk the tree again and find this document's element, whatever the other
// thread holds (with the index left attached they read freed memory).
TEST(IdIndexThreads, IndexLetGoOnAnotherThreadAnswersNoMore) {
  const KZ4XAdES keepsXercesUp;
  const std::string first = SignatureBeside("<a Id=\"x\"/>");
  const std::string second = SignatureBeside("<b Id=\"x\"/>");
  const struct {
    const char* name;
    bool indexHere;  // the index made on this thread, else on the other
  } rows[] = {{"indexed here", true}, {"indexed on the other thread", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XMLSignature reader(first.c_str(), 0);
    ASSERT_GE(reader.signatureKind, kSignatureKindXmlDsig);
    const xercesc::DOMNode* root =
        reader.GetSignatureNode()->getOwnerDocument()->getDocumentElement();
    bool ambiguous = false;
    const xercesc::DOMNode* walked = KZ4XMLSignature::ReferencedElement(root, "x", &ambiguous);
    ASSERT_NE(walked, nullptr);
    if (row.indexHere) {
      reader.IndexIds();
    } else {
      OnAnotherThread([&reader] { reader.IndexIds(); });
    }
    ASSERT_EQ(KZ4XMLSignature::ReferencedElement(root, "x", &ambiguous), walked);
    std::unique_ptr<KZ4XMLSignature> other;
    OnAnotherThread([&reader, &other, &second] {
      std::string read;
      reader.ReadReference("", read);
      other = std::make_unique<KZ4XMLSignature>(second.c_str(), 0);
      other->IndexIds();
    });
    const xercesc::DOMNode* found = KZ4XMLSignature::ReferencedElement(root, "x", &ambiguous);
    EXPECT_EQ(found, walked);
    EXPECT_FALSE(ambiguous);
    // The other reader's index answers for its own document on this thread.
    const xercesc::DOMNode* otherRoot =
        other->GetSignatureNode()->getOwnerDocument()->getDocumentElement();
    const xercesc::DOMNode* otherFound =
        KZ4XMLSignature::ReferencedElement(otherRoot, "x", &ambiguous);
    ASSERT_NE(otherFound, nullptr);
    EXPECT_EQ(kz4::xml::FromXml(otherFound->getNodeName()), "b");
  }
}

// An index made on a worker answers the lookups of every thread while its reader keeps the tree:
// an Id taken off the element behind the reader's back is still found on this thread, as the
// index read it, where a walk of the same tree finds nothing.
TEST(IdIndexThreads, IndexMadeOnAWorkerAnswersEveryThread) {
  const KZ4XAdES keepsXercesUp;
  const std::string text = SignatureBeside("<a Id=\"x\"/>");
  auto reader = std::make_unique<KZ4XMLSignature>(text.c_str(), 0);
  ASSERT_GE(reader->signatureKind, kSignatureKindXmlDsig);
  xercesc::DOMNode* root = reader->GetSignatureNode()->getOwnerDocument()->getDocumentElement();
  bool ambiguous = false;
  const xercesc::DOMNode* carrier = KZ4XMLSignature::ReferencedElement(root, "x", &ambiguous);
  ASSERT_NE(carrier, nullptr);
  OnAnotherThread([&reader] { reader->IndexIds(); });
  static_cast<xercesc::DOMElement*>(const_cast<xercesc::DOMNode*>(carrier))
      ->removeAttribute(kz4::xml::ToXml("Id").c_str());
  EXPECT_EQ(KZ4XMLSignature::ReferencedElement(root, "x", &ambiguous), carrier);
  // The same lookup with no index attached: the walk no longer finds it.
  KZ4XMLSignature unindexed(text.c_str(), 0);
  xercesc::DOMNode* unindexedRoot =
      unindexed.GetSignatureNode()->getOwnerDocument()->getDocumentElement();
  xercesc::DOMNode* unindexedCarrier = const_cast<xercesc::DOMNode*>(
      KZ4XMLSignature::ReferencedElement(unindexedRoot, "x", &ambiguous));
  ASSERT_NE(unindexedCarrier, nullptr);
  static_cast<xercesc::DOMElement*>(unindexedCarrier)
      ->removeAttribute(kz4::xml::ToXml("Id").c_str());
  EXPECT_EQ(KZ4XMLSignature::ReferencedElement(unindexedRoot, "x", &ambiguous), nullptr);
}

}  // namespace
