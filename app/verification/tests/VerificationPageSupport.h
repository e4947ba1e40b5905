// What the verification page's Qt tests share: the schemas in the program folder, the test PKI's
// CRLs in the user's "CA" store, the signer's thumbprint, the Ids of a file's signatures and the
// HTML and picture of a run's report; a watch that cancels the worker's questions for a CRL's address.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <regex>
#include <string>

#include "AnalizeSign.h"
#include "CDialogDesc.h"
#include "CDialogGetCrl.h"
#include "CPropertyEasyVerify.h"
#include "CertificateScreens.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "MyCertificate.h"
#include "TextConversions.h"
#include "Utf.h"
#include "WaitDeadline.h"

namespace verifypagetest {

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

}  // namespace verifypagetest
