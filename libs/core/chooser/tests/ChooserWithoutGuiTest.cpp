// The chooser called by a library user with no user interface: this binary never makes a
// QApplication, so no window can be made and the selection fails cleanly instead of crashing.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "CertContext.h"
#include "CertificateChooser.h"
#include "ChooserTestStore.h"
#include "KZ4Capicom.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KeyHandle.h"
#include "TestEnv.h"
#include "Variant.h"

namespace {

using kz4::certstore::CertContextPtr;
using kz4::certstore::KeyHandle;

// "intermediate" sits in MY without a key and also in CA, while "signer" and "tsa" have keys. ROOT
// stays empty.
const kz4test::ChooserStoreLayout kLayout = {
    {"signer", "tsa", "intermediate"}, {"signer", "tsa"}, {"intermediate"}, {}};

struct Case {
  const char* what;
  kz4::win::Variant value;
  const char* title;
  const char* text;
};

// Shared by the tests with no application and with a console one, which must fail in the same way.
// It goes through KZ4Capicom first and then asks the chooser directly.
void ExpectWindowModeFails() {
  // Both selectors end in the same error code, but the expected text differs: the integer reports
  // that nothing was selected, the empty variant a SHA1 error.
  const Case cases[] = {
      {"integer selector, titled", kz4::win::Variant::FromInteger(0), "ZOLM - v1.0",
       "SIGN - certificate not selected"},
      {"empty variant, untitled", kz4::win::Variant(), "", "SIGN - selectCertificate SHA1 error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int anyCertificate : {0, 1}) {
      // Fresh objects in each round keep an error or certificate from an earlier round from hiding
      // a wrong result.
      KZ4Capicom capicom;
      CertContextPtr cert;
      KeyHandle key;
      EXPECT_EQ(capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_KEY_USAGE, c.value,
                                          c.title, "", &cert, &key, anyCertificate),
                0);
      EXPECT_EQ(capicom.m_errorCode, KZ4ER_CERTIFICATE_SELECTION);
      EXPECT_EQ(capicom.m_errorText, c.text);
      EXPECT_EQ(cert, nullptr);
      EXPECT_EQ(key, nullptr);
    }
  }
  kz4::core::CertificateChooser chooser;
  CertContextPtr cert;
  EXPECT_FALSE(kz4::core::CertificateChooser::GuiAvailable());
  EXPECT_EQ(chooser.Run(&cert, nullptr, 0), kz4::core::kChooserNothingChosen);
  EXPECT_EQ(cert, nullptr);
}

TEST(ChooserWithoutGuiTest, NoApplicationAtAll) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::ChooserTestStore store(pki, kLayout);
  ASSERT_TRUE(store.Ok()) << store.Error();
  // Checks the precondition of this case. The console test's application is a local that is gone
  // when that test ends, so the tests can run in either order.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  ExpectWindowModeFails();
  // KZ4Certificate::SelectCertificate reports the failed selection as -2.
  KZ4Certificate certificate;
  EXPECT_EQ(certificate.SelectCertificate(), -2);
}

// A console application (QCoreApplication) has no widgets either.
TEST(ChooserWithoutGuiTest, ConsoleApplication) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::ChooserStoreLayout layout = kLayout;
  const kz4test::ChooserTestStore store(pki, layout);
  ASSERT_TRUE(store.Ok()) << store.Error();
  // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both are
  // declared before it and outlive it.
  int argc = 1;
  char name[] = "ChooserWithoutGuiTest";
  char* argv[] = {name, nullptr};
  const QCoreApplication app(argc, argv);
  ExpectWindowModeFails();
}

// A thumbprint still selects without any window.
TEST(ChooserWithoutGuiTest, ThumbprintNeedsNoWindow) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::ChooserTestStore store(pki, kLayout);
  ASSERT_TRUE(store.Ok()) << store.Error();
  // The fingerprint is passed on as OpensslField gives it, with a blank after each byte, so the
  // selector has to accept those blanks.
  std::string sha1 = kz4test::OpensslField(pki, "tsa", "sha1");
  KZ4Capicom capicom;
  CertContextPtr cert;
  KeyHandle key;
  EXPECT_EQ(capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH,
                                      kz4::win::Variant::FromText({sha1.begin(), sha1.end()}), "",
                                      "", &cert, &key, 0),
            1);
  ASSERT_NE(cert, nullptr);
  // MY holds three certificates, so comparing the encoded bytes proves that the thumbprint picked
  // the right one. A key is expected because "tsa" is listed in `withKey`.
  EXPECT_EQ(cert->Der(), store.Der("tsa"));
  EXPECT_NE(key, nullptr);
}

}  // namespace
