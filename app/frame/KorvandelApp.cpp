/*
 * Creates the password store with the application object, sets g_nLanguage to 0 and allows
 * swapping the store.
 */
#include "KorvandelApp.h"

#include "ProgramValues.h"
#include "TsaPasswordStore.h"

CKorvandelApp::CKorvandelApp() : m_passwords(TsaPasswordStore::Create()) {
  g_nLanguage = 0;
}

CKorvandelApp::~CKorvandelApp() = default;

void CKorvandelApp::SetPasswordStore(std::unique_ptr<TsaPasswordStore> store) {
  m_passwords = std::move(store);
}
