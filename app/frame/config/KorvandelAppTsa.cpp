// "TSA.xml": the time-stamp server list. The servers' passwords are kept in the password store,
// never in the file: its Password attributes are written empty. A file from an older
// installation that still holds passwords is read, and the next save moves them out.
#include <algorithm>

#include "AppLog.h"
#include "FileUtilities.h"
#include "KorvandelApp.h"
#include "MarkupWriter.h"
#include "TextConversions.h"
#include "TsaList.h"
#include "TsaPasswordStore.h"

int CKorvandelApp::SaveTSA() {
  WriteAppLog(u"start SaveTSA");
  MarkupWriter writer;
  std::vector<TsaCredential> credentials;
  {
    // Held only while the lists are copied into the document and the credentials; the password
    // store and the disk are used after its release, so other threads do not wait for them.
    const std::lock_guard<std::mutex> lists(m_serverListsLock);
    writer.AddElem("TSAList");
    writer.IntoElem();
    // The lists belong together by index. Should their lengths differ, only complete entries are
    // saved: 3 addresses with 2 logins and 3 passwords give 2.
    const size_t count =
        std::min({m_tsaUrls.size(), m_tsaLogins.size(), m_tsaPasswords.size()});
    for (size_t i = 0; i < count; ++i) {
      writer.AddElem("Address", NarrowFromWide(EncodeWideText(m_tsaUrls[i])));
      writer.SetAttrib("Login", NarrowFromWide(EncodeWideText(m_tsaLogins[i])));
      writer.SetAttrib("Password", "");
      credentials.push_back({m_tsaUrls[i], m_tsaLogins[i], m_tsaPasswords[i]});
    }
    writer.OutOfElem();
  }
  // All three reload bits at once, 0x001, 0x010 and 0x100, so each page picks up the changed list.
  m_nTsaChanged = 0x111;
  WriteAppLog(u"end SaveTSA");
  const bool stored = Passwords().ReplaceAll(credentials);
  if (!stored) {
    WriteAppLog(u"SaveTSA passwords not stored");
  }
  const int written = WriteTextFile(kBaseDataFolder, kSettingsFolder, u"TSA.xml",
                                    WideFromNarrow(writer.GetDoc()), 1);
  return stored ? written : 0;
}

int CKorvandelApp::LoadTSA() {
  WriteAppLog(u"start LoadTSA");
  std::u16string text;
  if (ReadTextFile(kBaseDataFolder, kSettingsFolder, u"TSA.xml", text, 0) == 1 && !text.empty()) {
    const std::lock_guard<std::mutex> lists(m_serverListsLock);
    const std::optional<std::vector<TsaListEntry>> entries = ParseTsaList(NarrowFromWide(text));
    if (entries) {
      for (const TsaListEntry& entry : *entries) {
        m_tsaUrls.push_back(entry.url);
        m_tsaLogins.push_back(entry.login);
        // A password found in the file takes precedence; an empty one is looked up by address and
        // login. One that the store does not have becomes an empty text, so that the three lists
        // grow by one element each.
        m_tsaPasswords.push_back(entry.password.empty()
                                     ? Passwords().Find(entry.url, entry.login).value_or(std::u16string())
                                     : entry.password);
      }
    } else {
      WriteAppLog(u"LoadTSA catch");
      // Emptied together to keep the indexes matching. An absent or empty file does not come here
      // and leaves the lists alone.
      m_tsaUrls.clear();
      m_tsaLogins.clear();
      m_tsaPasswords.clear();
      WriteAppLog(u"end LoadTSA FALSE");
    }
  }
  WriteAppLog(u"end LoadTSA");
  return 0;
}
