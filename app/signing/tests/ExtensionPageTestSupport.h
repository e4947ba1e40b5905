// What the extension page's tests add to the signing pages' shared ones: signature files made
// now by the engine (countersignatures, time stamps and validation data of the loopback
// servers), the request headers the time-stamp authority saw, the page's tree, and checks of a
// written file per signature Id (countersignatures included).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "CPropertyEasyAppend.h"
#include "CurrentScreenTexts.h"
#include "KZ4XAdES.h"
#include "QtText.h"
#include "RunProcess.h"
#include "SignJob.h"
#include "SigningPageTestSupport.h"

namespace appendtest {

using namespace signingpagetest;
using frametest::Child;
using frametest::Q;

inline const TextEntry& PageText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][entry]; }
inline const TextEntry& FacadeText(int entry) { return g_pScreenTexts[ScreenTextKind::SignMessages][entry]; }

// The headers of the last request the time-stamp authority had under the tag.
inline std::string TsaRequestHeaders(const std::string& tag) {
  const std::optional<int> port = kz4test::ResponderPort("tsa");
  if (!port) {
    return {};
  }
  return kz4test::RunProcess({"curl", "-s", "http://127.0.0.1:" + std::to_string(*port) + "/headers/" + tag}).out;
}

inline size_t Occurrences(const std::string& text, const std::string& part) { return xltest::Occurrences(text, part); }

// The SHA-1 thumbprint of a certificate without blanks, as the engine takes it.
inline std::string ThumbprintOf(const std::vector<uint8_t>& der) {
  MyCertificate certificate;
  return NarrowFromWide(WithoutBlanks(certificate.GetCertificate(der).hash));
}

// A signature document made by the engine: `count` enveloping signatures over small XML objects
// by the certificate (its key in "MY"), each added to the document before it.
inline std::string SignedDocument(int count, const std::vector<uint8_t>& der) {
  std::string document;
  for (int i = 0; i < count; ++i) {
    KZ4XAdES x;
    const std::string object = "<Zalacznik nr=\"" + std::to_string(i + 1) + "\">zażółć</Zalacznik>";
    if (!x.SetXMLToSign(1, "", object.c_str()) || !x.SetCertificateSHA1_2(ThumbprintOf(der).c_str()) ||
        (i > 0 && !x.SetSignatureFile(1, document.c_str())) || !x.SignEx(0, "", "", i > 0 ? 1 | 4 : 1, 0, 2)) {
      return {};
    }
    document = engtest::Signed(x);
  }
  return document;
}

// The document with a countersignature by the certificate under signature n, or under its
// countersignature with the Id; empty on failure.
inline std::string Countersigned(const std::string& document, int n, const std::string& id,
                                 const std::vector<uint8_t>& der, int commitment = 0) {
  KZ4XAdES x;
  if (!x.SetSignatureFile(1, document.c_str()) ||
      x.SignCountersigned(id.c_str(), n, ThumbprintOf(der).c_str(), commitment) != 0) {
    return {};
  }
  return engtest::Signed(x);
}

// The Ids of the countersignatures directly under signature n (or its countersignature), as the
// analysis reads them.
inline std::vector<std::u16string> CountersignatureIds(const std::string& document, int n, const std::u16string& id = u"") {
  AnalizeSign analysis(1, U16(document));
  std::vector<std::u16string> ids;
  const int children = analysis.GetCountersignedChildren(id, n);
  for (int k = 0; k < children; ++k) {
    ids.push_back(analysis.GetCountersignedIdChild(n, k, id));
  }
  return ids;
}

// The tree's items depth first, each as its depth in blanks and its text.
inline QStringList TreeLines(QTreeWidget* tree) {
  QStringList lines;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    lines << QString(depth, QLatin1Char(' ')) + item->text(0);
    for (int i = 0; i < item->childCount(); ++i) {
      walk(item->child(i), depth + 1);
    }
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    walk(tree->topLevelItem(i), 0);
  }
  return lines;
}

// The item reached by positions from the top level down.
inline QTreeWidgetItem* TreeItem(QTreeWidget* tree, std::initializer_list<int> positions) {
  QTreeWidgetItem* item = nullptr;
  for (const int position : positions) {
    item = item == nullptr ? tree->topLevelItem(position) : item->child(position);
    if (item == nullptr) {
      return nullptr;
    }
  }
  return item;
}

// A click (left or right) on the item as the user makes it.
inline void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(tree->viewport(), button, {}, tree->visualItemRect(item).center());
}

// The texts of a list's items.
inline QStringList Items(QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) {
    items << list->itemText(i);
  }
  return items;
}

// The signing pages' test base with the extension page's own helpers.
class ExtensionPageTestBase : public SigningPageTestBase {
 protected:
// The document with signature n time-stamped by the loopback authority, then (when asked) with
  // its validation data.
    std::string Extended(const std::string& document, int n, bool validationData) {
    KZ4XAdES stamping;
    if (!stamping.SetSignatureFile(1, document.c_str()) ||
        !stamping.XadesTSign(n, "", ServerUrl(RandomTag("fixture")).c_str(), nullptr, nullptr)) {
      return {};
    }
    std::string stamped = engtest::Signed(stamping);
    if (!validationData) {
      return stamped;
    }
    KZ4XAdES data;
    if (!data.SetSignatureFile(1, stamped.c_str()) || !data.AddXadesXL(n, "", 0, "")) {
      return {};
    }
    return engtest::Signed(data);
  }

  // xmlsec1 verifies each signature or countersignature of `xmlsecIds` (the test root trusted);
  // xadesjs judges each signature of `xadesjsIds` valid (it resolves no reference to a
  // SignatureValue, so countersignatures are xmlsec1's alone); the engine verifies each of the
  // file's first `engineCount` signatures.
  void CheckSignaturesVerify(const fs::path& file, const std::vector<std::string>& xmlsecIds,
                            const std::vector<std::string>& xadesjsIds, int engineCount) {
    QVERIFY(!xmlsecIds.empty());
    for (const std::string& id : xmlsecIds) {
      const kz4test::ProcessResult xmlsec = kz4test::RunProcess(
          {"xmlsec1", "--verify", "--trusted-pem", (m_fixture->Pki() / "root.crt").string(), "--untrusted-pem",
           (m_fixture->Pki() / "intermediate.crt").string(), "--id-attr:Id", std::string(xltest::kXadesNs) + ":SignedProperties",
           "--id-attr:Id", std::string(xltest::kDsigNs) + ":Object", "--id-attr:Id",
           std::string(xltest::kDsigNs) + ":Signature", "--id-attr:Id", std::string(xltest::kDsigNs) + ":SignatureValue",
           "--node-id", id, file.string()});
      QVERIFY2(xmlsec.exitCode == 0, (id + ": " + xmlsec.err).c_str());
    }
    const kz4test::ProcessResult xadesjs =
        kz4test::RunProcess({"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs.mjs", file.string()});
    if (xadesjs.exitCode != xltest::kNoRegistry) {
      for (const std::string& id : xadesjsIds) {
        QVERIFY2(xadesjs.out.find(id + " valid\n") != std::string::npos, (id + ": " + xadesjs.out + xadesjs.err).c_str());
      }
    }
    AnalizeSign engine;
    QCOMPARE(engine.SetSign(0, U16("file://" + file.string())), 0);
    for (int i = 0; i < engineCount; ++i) {
      const int verified = engine.VerifySignature(i);
      ErrorDescription error;
      engine.GetErrorDesc(error);
      QVERIFY2(verified == 0, NarrowFromWide(error.libraryText + u" " + error.hexCode).c_str());
    }
  }
};

}  // namespace appendtest
