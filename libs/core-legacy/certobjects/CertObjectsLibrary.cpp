// The certificate-object library over the folder stores: its entry point and its one object.
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <string>

#include "Base64.h"
#include "CertObjects.h"
#include "FolderStore.h"
#include "KeyStore.h"
#include "NameStrings.h"
#include "StoreCertificates.h"
#include "Utf.h"

namespace kz4::certobjects {
namespace {

class FolderStoreObject final : public Store {
 public:
  explicit FolderStoreObject(std::unique_ptr<kz4::certstore::FolderStore> store)
      : m_store(std::move(store)) {}

  std::unique_ptr<Certificates> AllCertificates() const override {
    // The collection outlives this object, so the key test holds its own store.
    std::shared_ptr<kz4::certstore::FolderStore> store = m_store;
    // The collection gets the certificate list as it is at this call, while the key test asks the
    // shared store each time it runs.
    return std::make_unique<StoreCertificates>(
        m_store->Snapshot().Certificates(), [store](const kz4::certstore::CertContext& cert) {
          // Only the presence of the key container property is tested; no key is loaded, so a
          // later PrivateKey call can still come back empty.
          return store->GetProperty(cert, kz4::certstore::CertProperty::KeyContainer).has_value();
        });
  }

 private:
  std::shared_ptr<kz4::certstore::FolderStore> m_store;
};

class FolderLibrary final : public Library {
 public:
  std::unique_ptr<Store> OpenStore(std::string_view name) override {
    auto store = kz4::certstore::FolderStore::Open(name);
    if (!store) {
      return nullptr;
    }
    return std::make_unique<FolderStoreObject>(std::move(store));
  }

  // Looks in "MY" whatever store the certificate was taken from, and opens it anew at each call.
  kz4::certstore::KeyHandle PrivateKey(const kz4::certstore::CertContext& cert) override {
    const auto store = kz4::certstore::FolderStore::Open("MY");
    if (!store) {
      return nullptr;
    }
    return kz4::certstore::MakeKeyHandle(kz4::certstore::KeyStore::LoadForCertificate(*store, cert));
  }

  bool Display(const kz4::certstore::CertContext& cert) override {
    // Qt widgets may be used only on the thread of the QApplication, so without one, or on another
    // thread, nothing is shown.
    if (QApplication::instance() == nullptr ||
        QThread::currentThread() != QApplication::instance()->thread()) {
      return false;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Certificate"),
                    QString::fromStdString(kz4::certstore::SubjectX500Name(cert)),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("CertificateDisplay"));
    box.setInformativeText(QString::fromStdString(kz4::certstore::IssuerX500Name(cert)));
    // Blocks until the user closes the box.
    box.exec();
    return true;
  }

  // The text becomes UTF-8 before it is encoded: U+00E9 gives the bytes C3 A9 and so "w6k=".
  std::u16string Base64Encode(std::u16string_view text) override {
    const std::string bytes = kz4::text::ToUtf8Lenient(text);
    const std::string encoded = kz4::base64::Encode(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return kz4::text::ToUtf16(encoded);
  }

  // The decoded bytes are read as UTF-8, so this suits encoded text, not binary data such as DER.
  // The string is built from the whole range, so zero bytes do not cut it short.
  std::u16string Base64Decode(std::u16string_view text) override {
    const std::vector<uint8_t> bytes = kz4::base64::Decode(kz4::text::ToUtf8Lenient(text));
    return kz4::text::ToUtf16Lenient(std::string(bytes.begin(), bytes.end()));
  }
};

}  // namespace
}  // namespace kz4::certobjects

extern "C" __attribute__((visibility("default"))) kz4::certobjects::Library*
KZ4CertObjectsLibrary() {
  // Created at the first call and the same for all callers, who must not delete it.
  static kz4::certobjects::FolderLibrary library;
  return &library;
}
