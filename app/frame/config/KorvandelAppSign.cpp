// "conf.xml": signing defaults, history switch, digest choice and interface language.
#include "AppLog.h"
#include "CapicomFindType.h"
#include "CertContext.h"
#include "FileUtilities.h"
#include "KZ4Capicom.h"
#include "KeyHandle.h"
#include "KorvandelApp.h"
#include "MarkupReader.h"
#include "ProgramValues.h"
#include "SettingsText.h"
#include "TextConversions.h"
#include "Variant.h"

namespace {

constexpr char kConfDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// Any value other than 1 and 3 is written as SHA-1, so a digest number such as 2 would come back
// from the next load as 0.
const char* HashTypeText(int hashType) {
  if (hashType == 1) {
    return "SHA-256";
  }
  if (hashType == 3) {
    return "SHA-512";
  }
  return "SHA-1";
}

// A name that is none of the three (a file edited by hand) gives the default.
int HashTypeOf(const std::string& text) {
  if (text == "SHA-1") {
    return 0;
  }
  if (text == "SHA-256") {
    return 1;
  }
  if (text == "SHA-512") {
    return 3;
  }
  return kDefaultHashType;
}

bool IsZeroOrOne(int value) { return value == 0 || value == 1; }

// What a complete "conf.xml" holds before it is taken over.
struct ConfValues {
  std::string cert;
  std::string thumbprint;
  std::string comments;
  std::string history;
  std::string path;
  std::string folder;
};

// The four "conf" children in their order; false when one is missing or fails its condition.
bool ReadConfChildren(MarkupReader& reader, ConfValues& out) {
  // Each search for "conf" moves the reader on to the next child, so an element's attribute and
  // text must be taken before the following search. The children are told apart by position alone.
  // The cert flag must be exactly one character long, while the other three only have to be
  // non-empty: "10" fails as cert but passes as Comments.
  if (!reader.FindElem("conf")) {
    return false;
  }
  out.cert = reader.GetAttrib("cert");
  out.thumbprint = reader.GetData();
  if (out.cert.size() != 1 || !reader.FindElem("conf")) {
    return false;
  }
  out.comments = reader.GetAttrib("Comments");
  if (out.comments.empty() || !reader.FindElem("conf")) {
    return false;
  }
  out.history = reader.GetAttrib("Histry");
  if (out.history.empty() || !reader.FindElem("conf")) {
    return false;
  }
  out.path = reader.GetAttrib("Path");
  out.folder = reader.GetData();
  return !out.path.empty();
}

// The default certificate's DER from the user's personal store, by its thumbprint.
bool FindDefaultCertificate(const std::u16string& thumbprint, std::vector<uint8_t>& der) {
  KZ4Capicom capicom;
  kz4::certstore::CertContextPtr certificate;
  kz4::certstore::KeyHandle provider;
  // A result of 1 without a certificate counts as not found too. The caller's bytes are replaced
  // only on success, so after a failure they are what they were before the call.
  if (capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH,
                                kz4::win::Variant::FromText(thumbprint), "", "", &certificate,
                                &provider, 0) != 1 ||
      certificate == nullptr) {
    return false;
  }
  der = certificate->Der();
  return true;
}

}  // namespace

CKorvandelApp::StoredSignSettings CKorvandelApp::CurrentSignSettings() const {
  // Filled by position, so the order must follow the fields of StoredSignSettings. Several
  // neighbours share the type int32_t, and two of them swapped would still compile.
  return StoredSignSettings{m_bUseDefaultCert, m_strDefaultCertHash, m_bXmlComments, m_bRegisterHistory,
                            m_bUseDefaultFolder, m_strDefaultFolder, m_nHashType};
}

// Writes conf.xml from the settings and the current language; 1 when written.
int CKorvandelApp::WriteSignSettings(const StoredSignSettings& settings, int show) {
  std::string text = kConfDeclaration;
  text += "<confList>";
  // The order of the four "conf" elements is what ReadConfChildren relies on. The folder is
  // encoded because the text is joined by hand with no escaping of markup characters; LoadSign
  // decodes it again.
  text += std::string("<conf cert=\"") + FlagText(settings.useDefaultCert) + "\">" +
          NarrowFromWide(settings.certHash) + "</conf>";
  text += std::string("<conf Comments=\"") + FlagText(settings.xmlComments) + "\"/>";
  text += std::string("<conf Histry=\"") + FlagText(settings.registerHistory) + "\"/>";
  text += std::string("<conf Path=\"") + FlagText(settings.useDefaultFolder) + "\">" +
          NarrowFromWide(EncodeWideText(settings.folder)) + "</conf>";
  text += std::string("<SHA_TYPE>") + HashTypeText(settings.hashType) + "</SHA_TYPE>";
  // The language comes from the global and not from the settings passed in, so each kind of save
  // writes the current one.
  text += "<LANGUAGE>" + std::to_string(g_nLanguage) + "</LANGUAGE>";
  text += "</confList>";
  const int written = WriteTextFile(kBaseDataFolder, kSettingsFolder, u"conf.xml",
                                    WideFromNarrow(text), 1);
  if (written != 1) {
    WriteAppLog(u"SaveSign conf.xml not written");
  } else {
    // Changed only once the file is written: after a failed save the snapshot still matches what
    // was last read or written, and SaveLanguage goes on from that.
    m_storedSign = settings;
  }
  if (show != 0 && m_showSaveResult) {
    m_showSaveResult(written == 1);
  }
  return written;
}

int CKorvandelApp::SaveSign(int show) {
  WriteAppLog(u"start SaveSign");
  // The result is dropped here; a failed write shows only in the log and, when asked for, through
  // m_showSaveResult.
  WriteSignSettings(CurrentSignSettings(), show);
  WriteAppLog(u"end SaveSign");
  return 0;
}

int CKorvandelApp::SaveLanguage(int show) {
  WriteAppLog(u"start SaveLanguage");
  // With SHA-256 in the snapshot and m_nHashType set to 3 on a page not yet saved, this writes
  // SHA-256 again, and the 3 stays in the member for a later SaveSign.
  WriteSignSettings(m_storedSign.value_or(CurrentSignSettings()), show);
  WriteAppLog(u"end SaveLanguage");
  return 0;
}

int CKorvandelApp::SaveHistorySwitch(int show) {
  WriteAppLog(u"start SaveHistorySwitch");
  StoredSignSettings settings = m_storedSign.value_or(CurrentSignSettings());
  // Only the copy is altered; the snapshot takes over the new switch when the write succeeds.
  settings.registerHistory = m_bRegisterHistory;
  WriteSignSettings(settings, show);
  WriteAppLog(u"end SaveHistorySwitch");
  return 0;
}

int CKorvandelApp::LoadSign() {
  WriteAppLog(u"start LoadSign");
  std::u16string text;
  MarkupReader reader;
  ConfValues values;
  // The children are collected in a local ConfValues first, so a file that is absent, malformed or
  // lacks one of them reaches the defaults below without having changed a member.
  if (ReadTextFile(kBaseDataFolder, kSettingsFolder, u"conf.xml", text, 0) == 1 &&
      reader.SetDoc(NarrowFromWide(text)) && reader.FindElem("confList") && reader.IntoElem() &&
      ReadConfChildren(reader, values)) {
    // The digest and the language may both be absent. Without a language element g_nLanguage keeps
    // its value and m_bLanguageRead is not set.
    m_nHashType = reader.FindElem("SHA_TYPE") ? HashTypeOf(reader.GetData()) : kDefaultHashType;
    if (reader.FindElem("LANGUAGE")) {
      g_nLanguage = DecimalValue(reader.GetData());
      m_bLanguageRead = true;
    }
    m_bUseDefaultCert = DecimalValue(values.cert);
    m_strDefaultCertHash = WideFromNarrow(values.thumbprint);
    m_strDefaultFolder = DecodeWideText(WideFromNarrow(values.folder));
    m_bUseDefaultFolder = DecimalValue(values.path);
    m_bRegisterHistory = DecimalValue(values.history);
    m_bXmlComments = DecimalValue(values.comments);
    if (IsZeroOrOne(m_bUseDefaultFolder) || IsZeroOrOne(m_bRegisterHistory) ||
        IsZeroOrOne(m_bXmlComments)) {
      // What the file holds, before a default certificate missing from the store is switched
      // off for this run.
      m_storedSign = CurrentSignSettings();
      // The store is searched only when a thumbprint is present and the switch is on. If the
      // certificate is not found, the member becomes 0 while the thumbprint and the snapshot's 1
      // remain, so SaveLanguage still writes cert="1", whereas SaveSign would write 0.
      if (!m_strDefaultCertHash.empty() && m_bUseDefaultCert != 0 &&
          !FindDefaultCertificate(m_strDefaultCertHash, m_defaultCertDer)) {
        m_bUseDefaultCert = 0;
      }
      WriteAppLog(u"end LoadSign");
      return 1;
    }
  }
  m_bUseDefaultCert = 0;
  m_strDefaultCertHash.clear();
  m_bUseDefaultFolder = 0;
  m_strDefaultFolder.clear();
  m_bRegisterHistory = 1;
  m_bXmlComments = 1;
  // The defaults count as the stored settings although no file was written, so a first language
  // switch saves them and not unsaved page changes.
  m_storedSign = CurrentSignSettings();
  WriteAppLog(u"end LoadSign false");
  return 0;
}
