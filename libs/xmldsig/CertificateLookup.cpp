/*
 * Looks a certificate up in fixed steps: check the setting, connect, run the query, test for a
 * row, read the field, cut it at its first blank. The first step that fails ends the lookup with
 * its own outcome and the status text of the object that failed.
 */
#include "CertificateLookup.h"

#include <vector>

#include "CertificateDatabase.h"
#include "Utf.h"

namespace kz4::xmldsig {
namespace {

// The key name is a bound value: nothing a signature writes in it can change the statement.
constexpr char kStatement[] = "select * from t_certyfikaty where hash=?";
constexpr char kCertificateField[] = "certificate";

}  // namespace

std::string KeyNameForLookup(const XMLCh* keyName) {
  if (keyName == nullptr) {
    return {};
  }
  return kz4::text::ToUtf8Lenient(std::u16string_view(reinterpret_cast<const char16_t*>(keyName)));
}

CertificateLookup LookUpCertificate(const DatabaseSetting& setting, const std::string& keyName) {
  CertificateLookup lookup;
  if (!setting.Complete()) {
    lookup.outcome = LookupOutcome::kOpenFailed;
    lookup.status = "NULL POINTER";
    return lookup;
  }
  CertificateDatabase database;
  if (!database.Open(setting.user->c_str(), setting.password->c_str(),
                     setting.connection->c_str())) {
    lookup.outcome = LookupOutcome::kOpenFailed;
    lookup.status = database.Status();
    return lookup;
  }
  // Declared after the database, so it is destroyed before it: the statement handle is freed while
  // the database object still exists.
  CertificateRecordset records;
  if (!database.Execute(kStatement, keyName, records)) {
    lookup.outcome = LookupOutcome::kQueryFailed;
    lookup.status = database.Status();
    return lookup;
  }
  // An empty result makes AtEnd return 1 and set "Success", so kNoRecord then carries "Success" as
  // its status.
  if (records.AtEnd() != 0 || records.MoveFirst() != 0 || records.AtEnd() != 0) {
    lookup.outcome = LookupOutcome::kNoRecord;
    lookup.status = records.Status();
    return lookup;
  }
  std::vector<char> field(kCertificateFieldSize, '\0');
  if (!records.ReadField(kCertificateField, field.data(), field.size())) {
    lookup.outcome = LookupOutcome::kFieldFailed;
    lookup.status = records.Status();
    return lookup;
  }
  std::string text(field.data());
  // What follows the first blank is no part of the certificate.
  const size_t blank = text.find_first_of(" \t");
  // "abc def" becomes "abc"; a field that starts with a blank gives an empty certificate, still as
  // kFound. Line breaks are not cut.
  if (blank != std::string::npos) {
    text.resize(blank);
  }
  lookup.outcome = LookupOutcome::kFound;
  lookup.certificate = std::move(text);
  lookup.status = records.Status();
  return lookup;
}

}  // namespace kz4::xmldsig
