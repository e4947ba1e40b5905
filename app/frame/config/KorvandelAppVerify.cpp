// "Verify.xml": the trusted-list source and the CRL and OCSP server lists.
#include <algorithm>

#include "AppLog.h"
#include "FileUtilities.h"
#include "KorvandelApp.h"
#include "MarkupReader.h"
#include "MarkupWriter.h"
#include "SettingsText.h"
#include "TextConversions.h"

namespace {

std::string Base64Of(const std::u16string& text) { return NarrowFromWide(EncodeWideText(text)); }

// One server list: its four parallel lists.
struct ServerLists {
  // References to the application's own members, so one pair of functions serves both the CRL and
  // the OCSP lists. The caller must hold m_serverListsLock while they are used.
  std::vector<std::u16string>& issuers;
  std::vector<std::u16string>& urls;
  std::vector<std::u16string>& sha1;
  std::vector<int32_t>& locks;
};

void WriteServers(MarkupWriter& writer, const char* element, const ServerLists& lists) {
  // Index i in all four lists is one server; entries beyond the shortest list are not written.
  const size_t count = std::min({lists.issuers.size(), lists.urls.size(), lists.sha1.size(),
                                 lists.locks.size()});
  for (size_t i = 0; i < count; ++i) {
    // The address is the element's text and the rest are attributes. Address and issuer are
    // encoded, the SHA1 text is not, and ReadServers must mirror this.
    writer.AddElem(element, Base64Of(lists.urls[i]));
    writer.SetAttrib("Issuer", Base64Of(lists.issuers[i]));
    writer.SetAttrib("SHA1", NarrowFromWide(lists.sha1[i]));
    writer.SetAttrib("Lock", lists.locks[i] == 1 ? "1" : "0");
  }
}

void ReadServers(MarkupReader& reader, const char* element, const ServerLists& lists) {
  // Each search moves to the next element of that name, and each pass adds one value to all four
  // lists, which keeps them aligned.
  while (reader.FindElem(element)) {
    lists.issuers.push_back(DecodeWideText(WideFromNarrow(reader.GetAttrib("Issuer"))));
    lists.urls.push_back(DecodeWideText(WideFromNarrow(reader.GetData())));
    lists.sha1.push_back(WideFromNarrow(reader.GetAttrib("SHA1")));
    lists.locks.push_back(reader.GetAttrib("Lock") == "1" ? 1 : 0);
  }
}

}  // namespace

int CKorvandelApp::SaveCrl() {
  // Saves run one after another, and each takes the lists as they stand when it starts, so the
  // last file written holds every change made before the last save began.
  const std::lock_guard<std::mutex> oneSave(m_verifySaveLock);
  std::string text;
  {
    // Taken after m_verifySaveLock; code needing both must keep this order or two threads could
    // block each other. It is released before the file is written, so only other saves wait for
    // the disk.
    const std::lock_guard<std::mutex> lists(m_serverListsLock);
    // Modes other than 1 and 2 are stored as 0.
    const char* tslMode = m_nTslMode == 1 ? "1" : m_nTslMode == 2 ? "2" : "0";
    WriteAppLog(u"start SaveCrl");
    MarkupWriter writer;
    writer.AddElem("Verify");
    writer.IntoElem();
    writer.AddElem("TSLList", tslMode);
    writer.AddElem("CrlList");
    writer.IntoElem();
    WriteServers(writer, "Crl", {m_crlIssuers, m_crlUrls, m_crlSha1, m_crlLocks});
    writer.OutOfElem();
    writer.AddElem("OcspList");
    writer.SetAttrib("Use", FlagText(m_bUseOcsp));
    writer.IntoElem();
    WriteServers(writer, "Ocsp", {m_ocspIssuers, m_ocspUrls, m_ocspSha1, m_ocspLocks});
    writer.OutOfElem();
    text = writer.GetDoc();
  }
  WriteAppLog(u"end SaveCrl");
  return WriteTextFile(kBaseDataFolder, kSettingsFolder, u"Verify.xml", WideFromNarrow(text), 1);
}

int CKorvandelApp::LoadCrl() {
  WriteAppLog(u"start LoadCrl");
  std::u16string text;
  if (ReadTextFile(kBaseDataFolder, kSettingsFolder, u"Verify.xml", text, 0) == 1 &&
      !text.empty()) {
    const std::lock_guard<std::mutex> lists(m_serverListsLock);
    // The mode for a file that cannot be parsed or has no TSLList element; with no file, or an
    // empty one, the member keeps its value.
    m_nTslMode = 1;
    MarkupReader reader;
    if (!reader.SetDoc(NarrowFromWide(text))) {
      WriteAppLog(u"LoadCrl catch");
    } else if (reader.FindElem("Verify") && reader.IntoElem()) {
      if (reader.FindElem("TSLList")) {
        m_nTslMode = DecimalValue(reader.GetData());
      }
      if (reader.FindElem("CrlList")) {
        reader.IntoElem();
        ReadServers(reader, "Crl", {m_crlIssuers, m_crlUrls, m_crlSha1, m_crlLocks});
        // Back to the level of CrlList, because OcspList is its sibling and not its child. The
        // OCSP part is looked for only after a CrlList was found, in the order SaveCrl writes
        // them.
        reader.OutOfElem();
        if (reader.FindElem("OcspList")) {
          m_bUseOcsp = reader.GetAttrib("Use") == "1" ? 1 : 0;
          reader.IntoElem();
          ReadServers(reader, "Ocsp", {m_ocspIssuers, m_ocspUrls, m_ocspSha1, m_ocspLocks});
        }
      }
    }
  }
  WriteAppLog(u"end LoadCrl");
  return 1;
}
