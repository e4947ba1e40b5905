/*
 * Copies the application's time-stamp servers into a combo box and looks up credentials by the
 * same position, taking m_serverListsLock separately each time, so a row number fits only while
 * the list stays unchanged.
 */
#include "TsaServerList.h"

#include <QComboBox>
#include <mutex>

#include "KorvandelApp.h"
#include "QtText.h"

void FillTsaServerList(QComboBox& list, CKorvandelApp& app) {
  list.clear();
  {
    std::lock_guard<std::mutex> lock(app.m_serverListsLock);
    for (const std::u16string& url : app.m_tsaUrls) {
      list.addItem(ToQString(url));
    }
  }
  list.setCurrentIndex(list.count() > 0 ? 0 : -1);
}

TsaCredentials TsaServerCredentials(CKorvandelApp& app, int index) {
  std::lock_guard<std::mutex> lock(app.m_serverListsLock);
  TsaCredentials credentials;
  if (index < 0 || static_cast<size_t>(index) >= app.m_tsaUrls.size()) {
    return credentials;
  }
  const auto at = static_cast<size_t>(index);
  // The login and password lists may be shorter than the address list: with three addresses and
  // one login, index 2 gets an empty login.
  credentials.login = at < app.m_tsaLogins.size() ? app.m_tsaLogins[at] : u"";
  credentials.password = at < app.m_tsaPasswords.size() ? app.m_tsaPasswords[at] : u"";
  return credentials;
}
