// An outsider's edits of genuine enveloped signatures (the engine's and xmlsec1's), each judged
// by the one-pass route, the forced tree route and xmlsec1, which must give one verdict; no edit
// of what is signed may come back valid.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "XmlUris.h"
#include "document/StreamingRoute.h"
#include "document/XmlElementSpans.h"
#include "tests/CurrentRouteForced.h"
#include "verification/tests/ForgeryFixture.h"

namespace outsider {

using Edited = std::optional<std::string>;

// One edit of a signed text; mustFail when it changes what is signed.
struct Edit {
  std::string name;
  std::function<Edited(const std::string&)> change;
  bool mustFail;
};

// The root element and the first element named Signature (any prefix) of a text.
struct Layout {
  kz4::xades::ElementSpan root;
  kz4::xades::ElementSpan signature;
  bool found = false;
};

inline Layout LayoutOf(const std::string& text) {
  Layout layout;
  const auto spans = kz4::xades::ScanElementSpans(text);
  if (!spans || spans->empty()) {
    return layout;
  }
  layout.root = spans->front();
  for (const kz4::xades::ElementSpan& span : *spans) {
    const size_t colon = span.name.find(':');
    if ((colon == std::string::npos ? span.name : span.name.substr(colon + 1)) == "Signature") {
      layout.signature = span;
      layout.found = true;
      break;
    }
  }
  return layout;
}

inline Edited Replaced(const std::string& text, size_t at, size_t length, const std::string& with) {
  if (at == std::string::npos) {
    return std::nullopt;
  }
  return std::string(text).replace(at, length, with);
}

class StreamedDigestOutsider : public forgery::SignerForgeryFixture {
 protected:
  // The engine's one-pass enveloped signature of the document.
  std::string EngineSigned(const std::string& document, bool onePass = true) {
    const uint64_t before = kz4::xades::RoutesTaken().signsStreamed;
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    const bool signedIt = x.SignEx(1, "ds", "xades", 0, 0, 2);
    EXPECT_TRUE(signedIt) << engtest::ErrorText(x);
    if (onePass) {
      EXPECT_NE(kz4::xades::RoutesTaken().signsStreamed, before) << "not signed in one pass";
    }
    return signedIt ? engtest::Signed(x) : std::string();
  }

  // The engine's enveloped signature made on the route of the whole document's tree.
  std::string TreeRouteSigned(const std::string& document) {
    const CurrentRouteForced forced;
    return EngineSigned(document, false);
  }

  // xmlsec1's enveloped signature (Canonical XML) put in front of the root's end tag.
  std::string XmlsecSigned(const std::string& document) {
    const std::string signatureTemplate = checkfix::SignatureTemplate(checkfix::Reference(
        "",
        checkfix::Transform(kz4::uri::kEnvelopedSignature) + checkfix::Transform(kz4::uri::kC14n)));
    const size_t rootEndTag = LayoutOf(document).root.endTagBegin;
    return checkfix::SignWithXmlsec(m_pki, m_dir, "shape",
                                    std::string(document).insert(rootEndTag, signatureTemplate));
  }

  static std::string SignatureIdOf(const std::string& text) {
    const Layout layout = LayoutOf(text);
    const size_t tagEnd = layout.signature.startTagEnd;
    const size_t id = text.find(" Id=\"", layout.signature.begin);
    return id < tagEnd ? text.substr(id + 5, text.find('"', id + 5) - id - 5) : std::string();
  }

  bool XmlsecAccepts(const std::string& text, const std::string& signatureId) {
    const std::filesystem::path file = m_dir.WriteFile("judged.xml", text);
    if (signatureId.empty()) {
      return checkfix::VerifyWithXmlsec(m_pki, file, {}).exitCode == 0;
    }
    return signtest::XmlsecVerify(m_pki, file, signatureId, m_xmlsecIds).exitCode == 0;
  }

  // Further elements whose Id attributes xmlsec1 is to know (another producer's references).
  std::vector<std::string> m_xmlsecIds;

  // Every edit gets one verdict from the one-pass route, the tree route and xmlsec1; no edit of
  // what is signed comes back valid; the genuine text verifies in one pass.
  void ExpectVerdictsAlike(const std::string& name, const std::string& signedText,
                           const std::vector<Edit>& edits, bool onePass = true) {
    ASSERT_FALSE(signedText.empty()) << name;
    const std::string signatureId = SignatureIdOf(signedText);
    {
      SCOPED_TRACE(name + " / genuine");
      const uint64_t before = kz4::xades::RoutesTaken().verifiesStreamed;
      EXPECT_TRUE(forgery::Read(signedText).verified);
      if (onePass) {
        EXPECT_NE(kz4::xades::RoutesTaken().verifiesStreamed, before) << "not verified in one pass";
      }
      EXPECT_TRUE(XmlsecAccepts(signedText, signatureId));
    }
    for (const Edit& edit : edits) {
      const Edited text = edit.change(signedText);
      if (!text) {
        continue;
      }
      SCOPED_TRACE(name + " / " + edit.name);
      bool loaded = false;
      bool oneRoute = false;
      {
        KZ4XAdES x;
        loaded = x.SetSignatureFile(1, text->c_str());
        oneRoute = loaded && x.VerifySignature(0, nullptr);
      }
      bool treeLoaded = false;
      bool treeRoute = false;
      {
        const CurrentRouteForced forced;
        KZ4XAdES x;
        treeLoaded = x.SetSignatureFile(1, text->c_str());
        treeRoute = treeLoaded && x.VerifySignature(0, nullptr);
      }
      const bool xmlsec = XmlsecAccepts(*text, signatureId);
      std::cout << "[edit] " << name << " / " << edit.name << ": " << loaded << oneRoute
                << treeRoute << xmlsec << "\n";
      EXPECT_EQ(loaded, treeLoaded);
      EXPECT_EQ(oneRoute, treeRoute);
      if (loaded) {
        EXPECT_EQ(oneRoute, xmlsec);
      }
      if (edit.mustFail) {
        EXPECT_FALSE(oneRoute);
        EXPECT_FALSE(treeRoute);
      }
    }
  }
};

}  // namespace outsider
