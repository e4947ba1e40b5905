// The program's application object: every setting that more than one screen shares, the loads
// and saves of the settings files in "korvandelData" of the data folder, and the signing
// history writer.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TsaPasswordStore;

// The digest of new signatures until the user chooses another (1 SHA-256); SHA-1 stays
// selectable, and a stored choice of it is kept.
inline constexpr int32_t kDefaultHashType = 1;

class CKorvandelApp {
 public:
  CKorvandelApp();
  // Writes "end Korvandel", the last line of a run's log.
  ~CKorvandelApp();
  CKorvandelApp(const CKorvandelApp&) = delete;
  CKorvandelApp& operator=(const CKorvandelApp&) = delete;

  // "conf.xml": 1 when the file was accepted, 0 when the defaults were set.
  int LoadSign();
  // Writes "conf.xml"; with `show` set the outcome goes to m_showSaveResult. Always 0.
  int SaveSign(int show);
  // Writes "conf.xml" with the current language and every other setting as the file last
  // held it (read at start-up or written by SaveSign), so a language switch saves nothing else:
  // neither a default certificate switched off for the run because the store lacks it, nor a
  // digest chosen on a settings page that was not saved. Before any load or save it writes the
  // members as SaveSign does. Always 0.
  int SaveLanguage(int show);
  // Writes "conf.xml" with the history switch as m_bRegisterHistory holds it, the current
  // language, and every other setting as the file last held it, so switching the history on or
  // off saves nothing that a settings page has not saved. Before any load or save it writes the
  // members as SaveSign does. Always 0.
  int SaveHistorySwitch(int show);
  // "Verify.xml": the trusted-list source and the CRL and OCSP server lists. Always 1.
  int LoadCrl();
  // 1 when "Verify.xml" was written, else 0. Saves from several threads run one after another.
  int SaveCrl();
  // "TSA.xml" and the servers' passwords from the password store. Always 0.
  int LoadTSA();
  // 1 when "TSA.xml" was written and the passwords were stored, else 0.
  int SaveTSA();

  // Appends one record to today's history day file: 1 when written or when the history is
  // off, 0 when writing failed.
  int SaveHistry(const std::vector<std::u16string>& names,
                 const std::vector<std::u16string>& paths, const std::u16string& description);
  // The same with the time of writing given.
  int SaveHistryAt(const std::vector<std::u16string>& names,
                   const std::vector<std::u16string>& paths, const std::u16string& description,
                   std::time_t now);
  // Deletes the history folder; non-zero when it is gone afterwards.
  int DelHistry();

  // Where the time-stamp servers' passwords are kept; without a call, the desktop keyring when
  // one answers, else a private file.
  void SetPasswordStore(std::unique_ptr<TsaPasswordStore> store);

  // Told whether "conf.xml" was saved, when SaveSign is asked to show its outcome. The window
  // sets it to show the message; without it nothing is shown.
  std::function<void(bool saved)> m_showSaveResult;

  // Set by LoadSign when "conf.xml" gave a language: without one, the first start follows the
  // user's locale.
  bool m_bLanguageRead = false;

  // Held by every thread that reads or changes the CRL, OCSP or time-stamp server lists.
  std::mutex m_serverListsLock;

  std::string m_strHistoryDay;   // "MM-DD" of the history day file in use
  std::string m_strHistoryFile;  // path of that day file
  int32_t m_nTsaChanged = 0;     // 0x001 simple, 0x010 advanced, 0x100 extension page reloads
  std::vector<std::u16string> m_crlIssuers;
  std::vector<std::u16string> m_crlUrls;
  std::vector<std::u16string> m_crlSha1;
  std::vector<int32_t> m_crlLocks;
  std::vector<std::u16string> m_ocspIssuers;
  std::vector<std::u16string> m_ocspUrls;
  std::vector<std::u16string> m_ocspSha1;
  std::vector<int32_t> m_ocspLocks;
  int32_t m_bUseOcsp = 0;
  int32_t m_nTslMode = 0;
  std::vector<std::u16string> m_tsaUrls;
  std::vector<std::u16string> m_tsaLogins;
  std::vector<std::u16string> m_tsaPasswords;
  int32_t m_nCertChanged = 0;  // 0x1 simple, 0x2 advanced page reloads the default certificate
  int32_t m_bUseDefaultCert = 0;
  std::u16string m_strDefaultCertHash;
  int32_t m_bUseDefaultFolder = 0;
  std::u16string m_strDefaultFolder;
  int32_t m_bRegisterHistory = 0;
  int32_t m_bXmlComments = 0;
  std::vector<uint8_t> m_defaultCertDer;
  int32_t m_nHashType = kDefaultHashType;  // 0 SHA-1, 1 SHA-256, 3 SHA-512

 private:
  // The signing settings as "conf.xml" holds them.
  struct StoredSignSettings {
    int32_t useDefaultCert = 0;
    std::u16string certHash;
    int32_t xmlComments = 0;
    int32_t registerHistory = 0;
    int32_t useDefaultFolder = 0;
    std::u16string folder;
    int32_t hashType = kDefaultHashType;
  };

  StoredSignSettings CurrentSignSettings() const;
  int WriteSignSettings(const StoredSignSettings& settings, int show);

  TsaPasswordStore& Passwords();
  std::optional<StoredSignSettings> m_storedSign;  // none until conf.xml was read or written

  std::mutex m_verifySaveLock;  // one save of "Verify.xml" at a time
  std::unique_ptr<TsaPasswordStore> m_passwords;
};

// Folder text of the settings files below the data folder.
inline constexpr char16_t kSettingsFolder[] = u"/korvandelData";
