#include "CertificateChooser.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ChooserWindow.h"
#include "FolderStore.h"
#include "NameStrings.h"

namespace kz4::core {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;

bool CertificateChooser::GuiAvailable() {
  const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app != nullptr && QThread::currentThread() == app->thread();
}

bool CertificateChooser::ReadEntries(int anyCertificate) {
  const auto store = kz4::certstore::FolderStore::Open("MY");
  if (!store) {
    return false;
  }
  for (const auto& cert : store->Snapshot().Certificates()) {
    // Without the flag only certificates whose private key the stores know are offered.
    if (anyCertificate == 0 &&
        !store->GetProperty(*cert, kz4::certstore::CertProperty::KeyContainer)) {
      continue;
    }
    if (cert->Der().empty()) {
      continue;
    }
    m_shared.encoded.push_back(cert->Der());
    m_shared.subjectNames.push_back(kz4::certstore::SimpleDisplayName(*cert));
    m_shared.issuerNames.push_back(kz4::certstore::IssuerSimpleDisplayName(*cert));
    m_shared.expiryTexts.push_back(ValidityText(*cert, false));
  }
  return true;
}

int CertificateChooser::ShowWindow() {
  // A class name of its own for each chooser, as the window's object name.
  const int first = std::rand();
  const int second = std::rand();
  const int third = std::rand();
  char name[64];
  std::snprintf(name, sizeof(name), "ZOLMSelectCertificate%x%x%x", third, second, first);
  m_className = name;

  m_shared.command.store(kChooserIdle);
  m_shared.workerState.store(kWorkerNotStarted);
  m_shared.chosenIndex.store(-1);

  QEventLoop loop;
  auto window = std::make_unique<ChooserWindow>(m_shared, QString::fromLatin1(name));
  window->SetDoneCallback([&loop] { loop.quit(); });
  window->show();
  std::thread worker(&CertificateChooser::DetailThread, std::ref(m_shared), window.get());
  loop.exec();
  // The loop can also end because the application quits: stop the worker in any case. It never
  // waits for this thread, so it ends after the step it is in.
  m_shared.command.store(kChooserStop);
  worker.join();
  m_shared.chosenIndex.store(window->ResultRow());
  // Deleting the window drops the updates the worker posted that were not delivered.
  window.reset();
  return 0;
}

int CertificateChooser::Run(CertContextPtr* certificate, kz4::certstore::KeyHandle* key,
                            int anyCertificate) {
  if (certificate == nullptr) {
    return kChooserNoOutPointer;
  }
  if (!ReadEntries(anyCertificate)) {
    if (GuiAvailable()) {
      QMessageBox box(QMessageBox::Information, QString::fromUtf8(kChooserStoreCaption),
                      QString::fromUtf8(kChooserStoreMessage), QMessageBox::Ok);
      box.exec();
    }
    return kChooserStoreClosed;
  }
  // No window can be made without a QApplication on this thread (a library caller without a
  // user interface): nothing is chosen.
  if (!GuiAvailable()) {
    return kChooserNothingChosen;
  }
  ShowWindow();

  if (m_shared.pfxAccepted) {
    if (!m_shared.pfxCertificate || !m_shared.pfxKey) {
      return kChooserNothingChosen;
    }
    *certificate = m_shared.pfxCertificate;
    if (key != nullptr) {
      *key = m_shared.pfxKey;
    }
    return kChooserChosen;
  }
  const int chosen = m_shared.chosenIndex.load();
  CertContextPtr result;
  if (chosen >= 0 && static_cast<size_t>(chosen) < m_shared.encoded.size()) {
    result = CertContext::FromDer(m_shared.encoded[static_cast<size_t>(chosen)]);
  }
  m_shared.encoded.clear();
  m_shared.subjectNames.clear();
  m_shared.issuerNames.clear();
  m_shared.expiryTexts.clear();
  if (!result) {
    return kChooserNothingChosen;
  }
  *certificate = std::move(result);
  return kChooserChosen;
}

QString CertificateChooser::FitValueText(const QString& text,
                                         const std::function<bool(const QString&)>& fits) {
  constexpr int kMaxText = 256;
  QString out = text;
  while (out.size() < kMaxText) {
    const qsizetype lineStart = out.lastIndexOf(u'\n') + 1;
    const QString line = out.mid(lineStart);
    if (fits(line)) {
      break;
    }
    // The last blank at which the line fits, searching backwards from its end.
    qsizetype breakAt = -1;
    for (qsizetype n = line.size() - 1; n > 0;) {
      const qsizetype blank = line.lastIndexOf(u' ', n - 1);
      if (blank < 0) {
        break;
      }
      if (fits(line.left(blank + 1))) {
        breakAt = blank;
        break;
      }
      n = blank;
    }
    if (breakAt < 0 || breakAt == line.size() - 1) {
      break;  // no break point, or nothing follows the blank
    }
    out = out.left(lineStart) + line.left(breakAt + 1) + u'\n' + line.mid(breakAt + 1);
  }
  return out;
}

}  // namespace kz4::core
