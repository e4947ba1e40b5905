// The certificate objects' dialogs under a running QApplication (offscreen): the selection
// dialog cancelled and accepted through the older selection members, and the certificate
// display. Each dialog is answered from the event loop once it is shown.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "Base64.h"
#include "Bstr.h"
#include "Utf.h"
#include "SignerStore.h"
#include "TestEnv.h"
#include "core-legacy/KZ4Capicom.h"

namespace {

using kz4::certstore::CertContextPtr;
using kz4::certstore::KeyHandle;
using kz4::legacy::KZ4Capicom;

// Runs the answer on the first shown top-level widget of that object name; the timer keeps
// looking from the event loop until the dialog is there. Returns the answered flag's owner.
class DialogAnswer {
 public:
  // Must be created before the call that opens the dialog, since that call does not return until
  // the dialog is answered. The callback holds this object's address, so the object has to stay in
  // place while the timer runs.
  DialogAnswer(const QString& objectName, std::function<void(QWidget*)> answer) {
    QObject::connect(&m_timer, &QTimer::timeout, [this, objectName, answer] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A dialog can exist before it is shown; waiting until it is visible keeps the answer from
        // coming too early.
        if (widget->objectName() == objectName && widget->isVisible()) {
          // Stopped before the answer runs, so that events handled during the answer cannot
          // trigger a second one.
          m_timer.stop();
          m_answered = true;
          answer(widget);
          // The answer may close or delete widgets, so the list is not walked any further.
          return;
        }
      }
    });
    m_timer.start(0);
  }
  bool Answered() const { return m_answered; }

 private:
  QTimer m_timer;
  bool m_answered = false;
};

// The cast is unchecked and relies on the object name having picked out a QDialog.
void Cancel(QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); }

void ChooseFirst(QWidget* dialog) {
  auto* list = dialog->findChild<QListWidget*>(QStringLiteral("certificates"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 1);  // only the signer has a key
  // The row has to be current before accept, as the dialog's result is taken from the selection.
  list->setCurrentRow(0);
  static_cast<QDialog*>(dialog)->accept();
}

TEST(SelectionDialogTest, SelectionAnsweredByTheUser) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  struct Case {
    const char* name;
    void (*answer)(QWidget*);
    int32_t result;
    uint32_t step;
  };
  // Cancelling gives the same 0 and kStepDialog as a dialog that could not be shown at all.
  const Case cases[] = {
      {"cancelled", &Cancel, 0, kz4::legacy::kStepDialog},
      {"signer chosen", &ChooseFirst, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DialogAnswer answer(QStringLiteral("CertificateSelectionDialog"), c.answer);
    KZ4Capicom capicom;
    CertContextPtr context;
    KeyHandle key;
    EXPECT_EQ(capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_KEY_USAGE,
                                        kz4::win::Variant::FromInteger(0), "ZOLM - v1.0",
                                        "Choose", &context, &key),
              c.result);
    // Tells a cancelled dialog from one that never appeared, which the result and step code alone
    // cannot do.
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(capicom.GetStepCode(), c.step);
    if (c.result == 1) {
      ASSERT_NE(context, nullptr);
      EXPECT_EQ(context->Der(), store.Der("signer.der"));
      EXPECT_EQ(EVP_PKEY_eq(key.get(), X509_get0_pubkey(context->Certificate())), 1);
    } else {
      EXPECT_EQ(context, nullptr);
    }
  }
}

TEST(SelectionDialogTest, SecondFormHandsOutCertificateAndKey) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  const DialogAnswer answer(QStringLiteral("CertificateSelectionDialog"), &ChooseFirst);
  KZ4Capicom capicom;
  CertContextPtr certificate;
  KeyHandle privateKey;
  const std::string sha1 = store.Sha1("signer.der");
  EXPECT_EQ(capicom.selectCertificate2(kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH,
                                       kz4::win::Variant::FromText(
                                           std::u16string(sha1.begin(), sha1.end())),
                                       nullptr, nullptr, &certificate, &privateKey),
            1);
  ASSERT_NE(certificate, nullptr);
  CertContextPtr context;
  KeyHandle provider;
  // Passes on what selectCertificate2 handed out: the first pair is emptied and the second filled,
  // so the references move and are not shared.
  EXPECT_EQ(capicom.getCertContextAndCryptoProv(&certificate, &privateKey, &context, &provider), 1);
  EXPECT_EQ(certificate, nullptr);  // given up by the call
  EXPECT_EQ(privateKey, nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->Der(), store.Der("signer.der"));
  EXPECT_EQ(EVP_PKEY_eq(provider.get(), X509_get0_pubkey(context->Certificate())), 1);
  // The same call again, now with the emptied pair: it must fail at the context step instead of
  // using null handles.
  EXPECT_EQ(capicom.getCertContextAndCryptoProv(&certificate, &privateKey, &context, &provider), 0);
  EXPECT_EQ(capicom.GetStepCode(), kz4::legacy::kStepContext);
}

TEST(SelectionDialogTest, ShowCertificate) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  // The answer also checks the displayed text, since the dialog is gone once showCertificate
  // returns.
  const DialogAnswer answer(QStringLiteral("CertificateDisplay"), [](QWidget* box) {
    EXPECT_TRUE(static_cast<QMessageBox*>(box)->text().contains(QStringLiteral("Jan Kowalski")));
    static_cast<QMessageBox*>(box)->accept();
  });
  KZ4Capicom capicom;
  kz4::win::BSTR text = kz4::win::SysAllocString(
      kz4::text::ToUtf16(kz4::base64::Encode(store.Der("signer.der"))));
  // Success is 0 here, unlike the selection members, which answer 1.
  EXPECT_EQ(capicom.showCertificate(text), 0);
  EXPECT_TRUE(answer.Answered());
  kz4::win::SysFreeString(text);
  // "AAAA" is correct base64 for three zero bytes, but no certificate, as DER would begin with a
  // sequence tag. The timer has already stopped, so the refusal must come without a dialog that
  // waits for an answer.
  kz4::win::BSTR notCertificate = kz4::win::SysAllocString(u"AAAA");
  EXPECT_EQ(capicom.showCertificate(notCertificate), kz4::legacy::kKZ4CapicomUnavailable);
  kz4::win::SysFreeString(notCertificate);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform while QApplication is constructed, so the variable has to be set first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Lives until the tests have run: the dialogs need it, and so do the timers that answer them.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
