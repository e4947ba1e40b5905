#include "TsaKeyring.h"

#include <libsecret/secret.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "SecretWiper.h"
#include "TextConversions.h"

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.korvandel.TimeStampServer",
      SECRET_SCHEMA_NONE,
      {
          {"address", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"login", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Drops an error without looking at its text, which may name the item.
bool Failed(GError* error) {
  if (error == nullptr) {
    return false;
  }
  g_error_free(error);
  return true;
}

}  // namespace

std::unique_ptr<TsaKeyring> TsaKeyring::Connect() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') {
    return nullptr;
  }
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (Failed(error) || service == nullptr) {
    return nullptr;
  }
  g_object_unref(service);
  // A lookup shows whether the service answers at all (nothing found is an answer too).
  gchar* probe = secret_password_lookup_sync(Schema(), nullptr, &error, "address", "", "login",
                                             "", nullptr);
  secret_password_free(probe);
  if (Failed(error)) {
    return nullptr;
  }
  return std::make_unique<TsaKeyring>();
}

bool TsaKeyring::ReplaceAll(const std::vector<TsaCredential>& credentials) {
  GError* error = nullptr;
  // Every item of this program's schema goes first, so that removed servers leave nothing.
  secret_password_clear_sync(Schema(), nullptr, &error, nullptr);
  if (Failed(error)) {
    return false;
  }
  for (const TsaCredential& entry : credentials) {
    if (entry.password.empty()) {
      continue;
    }
    const std::string url = NarrowFromWide(entry.url);
    const std::string login = NarrowFromWide(entry.login);
    std::string password = NarrowFromWide(entry.password);
    secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT,
                               "Korvandel time-stamp server password", password.c_str(), nullptr,
                               &error, "address", url.c_str(), "login", login.c_str(), nullptr);
    kz4::openssl::WipeSecret(password);
    if (Failed(error)) {
      return false;
    }
  }
  // Passwords kept in the private file while no keyring answered now live in the keyring.
  const std::string file = TsaPasswordFile::FilePath();
  if (!file.empty()) {
    ::unlink(file.c_str());
  }
  return true;
}

std::optional<std::u16string> TsaKeyring::Find(const std::u16string& url,
                                                const std::u16string& login) {
  const std::string narrowUrl = NarrowFromWide(url);
  const std::string narrowLogin = NarrowFromWide(login);
  GError* error = nullptr;
  gchar* password = secret_password_lookup_sync(Schema(), nullptr, &error, "address",
                                                narrowUrl.c_str(), "login", narrowLogin.c_str(),
                                                nullptr);
  if (Failed(error) || password == nullptr) {
    // Stored in the private file while no keyring answered.
    return TsaPasswordFile().Find(url, login);
  }
  std::u16string found = WideFromNarrow(password);
  secret_password_free(password);
  return found;
}
