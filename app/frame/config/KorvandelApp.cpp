#include "KorvandelApp.h"

#include "AppLog.h"
#include "ProgramValues.h"
#include "TsaPasswordStore.h"

CKorvandelApp::CKorvandelApp() { g_nLanguage = 0; }

CKorvandelApp::~CKorvandelApp() { WriteAppLog(u"end Korvandel"); }

TsaPasswordStore& CKorvandelApp::Passwords() {
  // Chosen when first needed, so that only the time-stamp list ever asks the session bus.
  if (m_passwords == nullptr) {
    m_passwords = TsaPasswordStore::Create();
  }
  return *m_passwords;
}

void CKorvandelApp::SetPasswordStore(std::unique_ptr<TsaPasswordStore> store) {
  m_passwords = std::move(store);
}
