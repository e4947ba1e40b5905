// What the verification page's Qt tests share: the schemas in the program folder, the test PKI's
// CRLs in the user's "CA" store, the signer's thumbprint, the Ids of a file's signatures and the
// HTML and picture of a run's report; a watch that cancels the worker's questions for a CRL's address.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "AnalizeSign.h"
#include "CDialogDesc.h"
#include "CColorListBox.h"
#include "CDialogGetCrl.h"
#include "CPropertyEasyVerify.h"
#include "CertificateScreens.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "MyCertificate.h"
#include "ScopedEnv.h"
#include "TextConversions.h"
#include "Utf.h"
#include "WaitDeadline.h"

namespace verifypagetest {

// The process's zone for as long as it lives; the zone before it afterwards. The C library reads
// TZ again only when asked to.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : m_env(std::in_place, "TZ", std::string(zone)) { ::tzset(); }
  ~ScopedZone() {
    m_env.reset();
    ::tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<kz4test::ScopedEnv> m_env;
};

// Cancels each CRL-address question while it lives, counting them.
class CrlQuestionCanceller {
 public:
  CrlQuestionCanceller() {
    QObject::connect(&m_watch, &QTimer::timeout, &m_watch, [this] {
      auto* dialog = dynamic_cast<CDialogGetCrl*>(QApplication::activeModalWidget());
      if (dialog != nullptr && dialog->isVisible()) {
        ++asked;
        dialog->OnBnClickedCancel();
      }
    });
    m_watch.start(10);
  }
  int asked = 0;

 private:
  QTimer m_watch;
};

// The schemas the worker's schema check reads from the program folder.
inline void CopySchemas(const std::filesystem::path& programFolder) {
  const std::filesystem::path schemas = programFolder / "korvandelData";
  std::filesystem::create_directories(schemas);
  for (const char* schema : {"xmldsig-core-schema.xsd", "XAdES.xsd"}) {
    std::filesystem::copy_file(std::filesystem::path(KZ4_SCHEMA_DIR) / schema, schemas / schema,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// The test PKI's CRL in that file, added to the current user's "CA" store.
inline void AddCrl(const frametest::CertificateScreenFixture& fixture, const std::string& file) {
  auto ca = kz4::certstore::FolderStore::Open("CA");
  QVERIFY(ca != nullptr);
  ca->AddCrl(kz4::certstore::CrlContext::FromDer(frametest::Bytes(frametest::ReadFile(fixture.Pki() / file))));
}

// The test signer's SHA-1 thumbprint as the engine takes it; empty when it cannot be read.
inline std::u16string SignerThumbprint(const frametest::CertificateScreenFixture& fixture) {
  MyCertificate certificate;
  return certificate.SetCertificate(fixture.Der("signer")) ? certificate.GetHash(1) : std::u16string();
}

// The Id of signature i of the file (its own text's first element), as the report names it.
inline std::u16string TopSignatureId(const std::filesystem::path& file, int i) {
  AnalizeSign reader(0, kz4::text::ToUtf16("file://" + file.string()));
  std::u16string own;
  if (reader.GetCountersignedFile(u"", i, own) != 0) {
    return {};
  }
  const std::string text = NarrowFromWide(own);
  std::smatch match;
  if (!std::regex_search(text, match, std::regex("<[A-Za-z][^>]*? Id=\"([^\"]*)\""))) {
    return {};
  }
  return kz4::text::ToUtf16(match[1].str());
}

// Saves a picture of the report of the page's last run once its view holds the report; false when
// it was not shown or not saved.
// The report of the page's last run, as its window builds it.
inline QString RunReportHtml(CPropertyEasyVerify& page) {
  CDialogDesc report(&page);
  report.m_verifyResults = page.RunFindings();
  report.m_runVerdict = &page.Verdict();
  report.open();
  const QString html = QString::fromStdU16String(report.m_strReport);
  report.reject();
  return html;
}

inline bool SaveRunReportPicture(CPropertyEasyVerify& page, const QString& path) {
  CDialogDesc report(&page);
  report.m_verifyResults = page.RunFindings();
  report.m_runVerdict = &page.Verdict();
  report.open();
  const bool shown = QTest::qWaitForWindowExposed(&report, kz4test::kWaitDeadlineMs) &&
                     QTest::qWaitFor([&] { return !report.TimerActive(); }, kz4test::kRunDeadlineMs);
  const bool saved = shown && report.grab().save(path);
  report.reject();
  return saved;
}

// The lines the details list shows for the page's top-level signature at that row, one a line,
// once it is clicked.
inline QString DetailsText(CPropertyEasyVerify& page, int row) {
  auto* tree = page.findChild<QTreeWidget*>(QString::fromLatin1(kVerifyTree));
  auto* details = page.findChild<CColorListBox*>(QString::fromLatin1(kVerifyDetails));
  if (tree == nullptr || details == nullptr || tree->topLevelItem(row) == nullptr) {
    return {};
  }
  tree->setCurrentItem(tree->topLevelItem(row));
  page.OnNMClickTree2(tree->topLevelItem(row));
  QStringList lines;
  for (int i = 0; i < details->count(); ++i) {
    lines.push_back(details->item(i)->text());
  }
  return lines.join('\n');
}

}  // namespace verifypagetest
