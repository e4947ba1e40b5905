/*
 * Translates older call forms into the current KZ4XAdES members: a forwarding method converts its
 * arguments or fills in the one its earlier form lacked, then returns the base's own result. The
 * UTF-16 path finishes converting before the base is called, so a badly encoded text never reaches
 * it. The database texts take no part in this forwarding; they stay in this object.
 */
#include "EarlierXAdES.h"

#include "Utf.h"

namespace kz4::activex {

namespace {

// Building a std::string from a null pointer is undefined, so null is caught first.
std::optional<std::string> Copy(const char* text) {
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

// The UTF-8 form of a text; false for a text that is not valid UTF-16.
bool ToNarrow(const char16_t* wide, std::optional<std::string>& narrow) {
  // Null becomes an empty optional rather than an empty string, which lets SetXMLToSign hand a
  // null pointer on as null.
  if (wide == nullptr) {
    narrow.reset();
    return true;
  }
  std::string converted;
  if (!text::Utf16ToUtf8(std::u16string_view(wide, text::Utf16Length(wide)), converted)) {
    return false;
  }
  narrow = std::move(converted);
  return true;
}

}  // namespace

bool EarlierXAdES::SetXMLToSign(int32_t mode, const char16_t* uri, const char16_t* data) {
  std::optional<std::string> narrowUri;
  std::optional<std::string> narrowData;
  if (!ToNarrow(uri, narrowUri) || !ToNarrow(data, narrowData)) {
    RecordCallerError(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  // The c_str pointers belong to the two local optionals and are valid only until this call
  // returns.
  return KZ4XAdES::SetXMLToSign(mode, narrowUri ? narrowUri->c_str() : nullptr,
                                narrowData ? narrowData->c_str() : nullptr);
}

int32_t EarlierXAdES::GetCommitmentType() { return KZ4XAdES::GetCommitmentType(nullptr); }

bool EarlierXAdES::SignXadesXL(int16_t mode, const char* document) {
  return KZ4XAdES::SignXadesXL(mode, document, 0);
}

bool EarlierXAdES::VerifyCertificate(int32_t n, const char* date, bool installCrl, bool checkOcsp,
                                     int32_t limit, int32_t* result) {
  return KZ4XAdES::VerifyCertificate(n, date, installCrl ? 1 : 0, checkOcsp ? 1 : 0, limit, result);
}

bool EarlierXAdES::SetDatabase(const char* connection, const char* user, const char* password) {
  // A later call replaces all three texts. A null connection makes HasDatabase false, while an
  // empty one still counts as present.
  m_connection = Copy(connection);
  m_user = Copy(user);
  m_password = Copy(password);
  return true;
}

}  // namespace kz4::activex
