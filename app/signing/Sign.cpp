/*
 * Drives the KZ4XAdES engine through making a signature and extending it, and writes the steps to
 * the log. Active makes the held engine, the Set methods fill it, and SignEx or SignCountersigned
 * signs with it. The later stages (SignXadesT, SignXadesXL, SignXadesA) go through RunStage, which
 * gives each a new engine and the document in m_strSigned and puts the result back there, so that
 * one stage builds on the one before. A stage that fails leaves the document it started from in
 * m_strSigned.
 */
#include "Sign.h"

#include <algorithm>

#include "AppLog.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "KZ4XAdES.h"
#include "KorvandelApp.h"
#include "SignLog.h"
#include "TextConversions.h"
#include "TransferStop.h"

namespace {

// Entries of the facade's own text table and the captions of its boxes.
enum FacadeText {
  // The values are positions in the SignMessages texts and ShowFacadeText indexes with them
  // directly, so they must keep step with that table. Positions 6 and 7 hold captions and are
  // named apart.
  kCountersignFailed = 0,
  kTimeStampFailed = 1,
  kTimeStampAdded = 2,
  kValidationDataFailed = 3,
  kArchiveFailed = 4,
  kArchiveAdded = 5,
};

// The captions of the boxes: the countersignature's failure has its own text; a stage's failure
// names the stage's form in the failure caption; a success shows the form's name alone.
constexpr int kCountersignFailedCaption = 7;

std::u16string FacadeCaption(FacadeText entry) {
  switch (entry) {
    case kCountersignFailed:
      return g_pScreenTexts[ScreenTextKind::SignMessages][kCountersignFailedCaption].text;
    case kTimeStampFailed:
      return FacadeFailureCaption(u"XAdES-T");
    case kTimeStampAdded:
      return u"XAdES-T";
    case kValidationDataFailed:
      return FacadeFailureCaption(u"XAdES-X-L");
    case kArchiveFailed:
      return FacadeFailureCaption(u"XAdES-A");
    case kArchiveAdded:
      // Leaves the switch for the return below, which also gives a caption to a number outside the
      // enum: RunStage casts plain ints to this type.
      break;
  }
  return u"XAdES-A";
}

void ShowFacadeText(FacadeText entry) {
  MessageRequest box;
  box.text = g_pScreenTexts[ScreenTextKind::SignMessages][entry].text;
  box.caption = FacadeCaption(entry);
  box.icon = (entry == kTimeStampAdded || entry == kArchiveAdded) ? MessageIcon::Information
                                                                   : MessageIcon::Error;
  // No owner: the box may be raised on a worker thread.
  CurrentDialogServices().Message(box);
}

// The engine's output document as UTF-16, up to its first zero byte; empty on failure.
std::u16string OutputOf(KZ4XAdES& engine) {
  // The first call, without a buffer, asks for the length and the second fills the buffer. The
  // extra byte stays zero when the length does not count a terminator, so c_str() below ends with
  // the text.
  uint32_t length = 0;
  if (!engine.GetSigned(nullptr, &length, 1)) {
    return {};
  }
  std::string text(length + 1, '\0');
  if (!engine.GetSigned(text.data(), &length, 1)) {
    return {};
  }
  return WideFromNarrow(text.c_str());
}

// The bytes a reference name keeps as they are. The ranges are written out rather than left to
// isalnum, so the result does not change with the locale; space, slash, percent and bytes from
// 0x80 up are escaped.
bool IsPlainNameByte(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z') || byte == '.' || byte == ',' || byte == '_' ||
         byte == '-' || byte == '+';
}

std::u16string ErrorCodeTail(KZ4XAdES& engine) {
  return u"dwError=" + UIntToHexText(engine.GetLastError());
}

}  // namespace

std::u16string FacadeFailureCaption(std::u16string_view form) {
  constexpr int kStageFailedCaption = 6;
  return FormatTexts(g_pScreenTexts[ScreenTextKind::SignMessages][kStageFailedCaption].text, {std::u16string(form)});
}

// Shows the same box that a failed SignXadesXL raises through RunStage.
void ShowValidationDataFailed() { ShowFacadeText(kValidationDataFailed); }

std::string EncodeReferenceName(const std::u16string& name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The whole name: a reference cut short names another file, which verification and the
  // archive stamp then look for in vain.
  std::string encoded;
  for (const char narrow : NarrowFromWide(name)) {
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise be negative, and
    // the shift below would index before kDigits.
    const auto byte = static_cast<unsigned char>(narrow);
    if (IsPlainNameByte(byte)) {
      encoded += static_cast<char>(byte);
    } else {
      // A space is 0x20, so "a b.txt" becomes "a%20b.txt". A percent sign becomes "%25", so a name
      // that is already encoded must not be passed in again.
      encoded += '%';
      encoded += kDigits[byte >> 4];
      encoded += kDigits[byte & 0x0F];
    }
  }
  return encoded;
}

// Makes no engine: until Active has run, the methods that need the held engine answer with a
// failure or an empty text.
Sign::Sign(const CKorvandelApp& app) : m_app(app) {}

Sign::~Sign() { Clear(); }

void Sign::Clear() {
  LogSignStart(u"Sign::Clear", u"1.30");
  m_engine.reset();
  // The names mirror what the engine holds, so they go with it. m_strSigned, the policy texts and
  // the archived files are left alone.
  m_fileNames.clear();
  LogSignEnd(u"Sign::Clear", u"1.38");
}

void Sign::Active() {
  LogSignStart(u"Sign::Active", u"1.50");
  Clear();
  m_engine = std::make_unique<KZ4XAdES>();
  // The hash is set after the engine is made, since constructing one resets the process-wide
  // choice to SHA-1.
  LogSignEnd(u"Sign::Active", u"1.71", u"nHash=" + LogNumber(SetConfiguredHash()));
}

// Sets the configured hash again and keeps the held engine with its content. This is needed before
// signing if another engine was made since Active, as RunStage and ArchiveForbidsChange do,
// because each new one resets the process-wide choice.
bool Sign::ApplyHashType() {
  LogSignStart(u"Sign::ApplyHashType", u"1.72");
  if (!m_engine) {
    LogSignEnd(u"Sign::ApplyHashType", u"1.73", u"no engine");
    return false;
  }
  LogSignEnd(u"Sign::ApplyHashType", u"1.74", u"nHash=" + LogNumber(SetConfiguredHash()));
  return true;
}

// Needs m_engine to be set; both callers see to that. A configured value other than SHA-256 or
// SHA-512 gives SHA-1, and the hash in use is returned for the log.
uint32_t Sign::SetConfiguredHash() {
  const int32_t configured = m_app.m_nHashType;
  const uint32_t hash = (configured == KZ4XADES_HASH_SHA256 || configured == KZ4XADES_HASH_SHA512)
                            ? static_cast<uint32_t>(configured)
                            : KZ4XADES_HASH_SHA1;
  m_engine->SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, hash);
  return hash;
}

bool Sign::SetSignature(int mode, const std::u16string& text) {
  LogSignStart(u"Sign::SetSignature", u"1.80", u"nMode=" + LogNumber(mode));
  if (!m_engine) {
    LogSignEnd(u"Sign::SetSignature", u"1.83", u"no engine");
    return false;
  }
  // The earlier result belongs to another document: if it stayed, RunStage would extend it instead
  // of the one loaded here. It goes before the load, so a failed load leaves it empty too.
  m_strSigned.clear();
  const bool loaded = m_engine->SetSignatureFile(mode, NarrowFromWide(text).c_str());
  LogSignEnd(u"Sign::SetSignature", u"1.90", LogNumber(loaded));
  return loaded;
}

bool Sign::SetXmlToSign(const std::u16string& referenceAddress, const std::u16string& source) {
  LogSignStart(u"Sign::SetXmlToSign", u"1.100");
  if (!m_engine) {
    LogSignEnd(u"Sign::SetXmlToSign", u"1.103", u"no engine");
    return false;
  }
  const bool added = m_engine->SetXMLToSign(0, NarrowFromWide(referenceAddress).c_str(),
                                            NarrowFromWide(source).c_str());
  if (added && referenceAddress.empty() && source.empty()) {
    m_fileNames.clear();  // the engine forgot every object to sign
  }
  LogSignEnd(u"Sign::SetXmlToSign", u"1.110", LogNumber(added));
  return added;
}

bool Sign::SetFileToSign(int type, const std::u16string& name, const std::u16string& address) {
  LogSignStart(u"Sign::SetFileToSign", u"1.120", u"nMode=" + LogNumber(type));
  if (!m_engine) {
    LogSignEnd(u"Sign::SetFileToSign", u"1.123", u"no engine");
    return false;
  }
  const std::string encoded = EncodeReferenceName(name);
  // Two files under one reference name would leave only the second signed.
  if (std::find(m_fileNames.begin(), m_fileNames.end(), encoded) != m_fileNames.end()) {
    LogSignEnd(u"Sign::SetFileToSign", u"1.128", u"name taken");
    return false;
  }
  const bool added =
      m_engine->SetFileToSign(type, encoded.c_str(), NarrowFromWide(address).c_str());
  // A name is recorded only once the engine took the file, so a refused file can be tried again
  // under the same name.
  if (added) {
    m_fileNames.push_back(encoded);
  }
  LogSignEnd(u"Sign::SetFileToSign", u"1.135", LogNumber(added));
  return added;
}

bool Sign::SetObjectToSign(const std::u16string& source, const std::u16string& description) {
  LogSignStart(u"Sign::SetObjectToSign", u"1.145");
  if (!m_engine) {
    LogSignEnd(u"Sign::SetObjectToSign", u"1.148", u"no engine");
    return false;
  }
  const bool added = m_engine->SetObjectToSign(0, 0, NarrowFromWide(source).c_str(),
                                               NarrowFromWide(description).c_str());
  // As in SetXmlToSign, an accepted call with two empty texts is the reset, after which the names
  // are free for SetFileToSign again.
  if (added && source.empty() && description.empty()) {
    m_fileNames.clear();
  }
  LogSignEnd(u"Sign::SetObjectToSign", u"1.155", LogNumber(added));
  return added;
}

std::u16string Sign::LastErrorText() {
  uint32_t size = 0;
  // The first call asks only for the size. No engine, no error, a refused call or a size of zero
  // all give an empty text.
  if (!m_engine || m_engine->GetLastError() == 0 || m_engine->GetLastErrorDescription(&size, nullptr) != 1 ||
      size == 0) {
    return {};
  }
  std::string buffer(size, '\0');
  m_engine->GetLastErrorDescription(&size, buffer.data());
  // The second call may change size, so the smaller value counts and resize can only shorten the
  // buffer. The loop then drops trailing zero bytes, which would otherwise become part of the
  // text.
  buffer.resize(std::min<size_t>(size, buffer.size()));
  while (!buffer.empty() && buffer.back() == '\0') {
    buffer.pop_back();
  }
  return WideFromNarrow(buffer);
}

bool Sign::SetSHA1(const std::u16string& thumbprint) {
  LogSignStart(u"Sign::SetSHA1", u"1.165");
  if (!m_engine) {
    LogSignEnd(u"Sign::SetSHA1", u"1.168", u"no engine");
    return false;
  }
  std::u16string joined = thumbprint;
  // Thumbprints may be written in groups: "AB CD 12" is handed on as "ABCD12". The true below says
  // only that an engine was there to take it.
  std::erase(joined, u' ');
  m_engine->SetCertificateSHA1_2(NarrowFromWide(joined).c_str());
  LogSignEnd(u"Sign::SetSHA1", u"1.175", u"1");
  return true;
}

// Answers -1 itself when there is no engine and otherwise passes on the engine's own result.
int Sign::SetCommitmentType(int code) {
  LogSignStart(u"Sign::SetCommitmentType", u"1.185", u"nMode=" + LogNumber(code));
  if (!m_engine) {
    LogSignEnd(u"Sign::SetCommitmentType", u"1.188", u"no engine");
    return -1;
  }
  const int result = m_engine->SetCommitmentType(code);
  LogSignEnd(u"Sign::SetCommitmentType", u"1.192", LogNumber(result));
  return result;
}

// Policy form 2 reads m_strPolicyId, m_strPolicyUrl and m_strPolicyDescription, so these must be
// set before the call; the other forms ignore them.
bool Sign::SignEx(int signatureType, int modeFlags, int policyForm) {
  LogSignStart(u"Sign::SignEx", u"2.190",
               u"nMode=" + LogNumber(signatureType) + u" nMode2=" + LogNumber(modeFlags) +
                   u" nPolicy=" + LogNumber(policyForm));
  if (!m_engine) {
    LogSignEnd(u"Sign::SignEx", u"2.195", u"no engine");
    return false;
  }
  if (policyForm == 2) {
    // The description travels as base64 of its UTF-16 bytes. Base64 is plain ASCII, so the
    // narrowing below cannot lose a character of it.
    const std::vector<uint8_t> description = Utf16LeBytes(m_strPolicyDescription);
    const std::u16string encoded =
        EncodeBase64W(description.data(), static_cast<int>(description.size()));
    // Its failure shows when the engine signs with the explicit policy.
    m_engine->SetXadesEPESValue(NarrowFromWide(m_strPolicyId).c_str(),
                                NarrowFromWide(m_strPolicyUrl).c_str(),
                                NarrowFromWide(encoded).c_str());
  }
  const bool signedOk = m_engine->SignEx(signatureType, "", "", static_cast<uint32_t>(modeFlags),
                                         static_cast<uint32_t>(policyForm), 2);
  // A signature made under a policy is checked before it counts: GetEpesVerify must answer 1 for
  // form 4 and 2 for form 2. With form 2 and an answer of 1, the method returns false although the
  // engine signed.
  if (signedOk && (policyForm == 4 || policyForm == 2)) {
    const int expected = policyForm == 4 ? 1 : 2;
    const int answer = m_engine->GetEpesVerify();
    if (answer != expected) {
      LogSignEnd(u"Sign::SignEx", policyForm == 4 ? u"2.212" : u"2.218",
                 u"dwError= xades-EPES " + LogNumber(policyForm) + u" " +
                     LogNumber(answer));
      return false;
    }
  }
  LogSignEnd(u"Sign::SignEx", u"2.225", ErrorCodeTail(*m_engine));
  return signedOk;
}

// Reads the held engine's output without storing it; m_strSigned changes only where RunStage or
// SignCountersigned stores a result or SetSignature empties it.
std::u16string Sign::GetSigned() {
  LogSignStart(u"Sign::GetSigned", u"2.240");
  if (!m_engine) {
    LogSignEnd(u"Sign::GetSigned", u"2.243", u"no engine");
    return {};
  }
  std::u16string text = OutputOf(*m_engine);
  LogSignEnd(u"Sign::GetSigned", u"2.250", LogNumber(static_cast<long long>(text.size())));
  return text;
}

bool Sign::VerifySignature() {
  LogSignStart(u"Sign::VerifySignature", u"2.260");
  if (!m_engine) {
    LogSignEnd(u"Sign::VerifySignature", u"2.263", u"no engine");
    return false;
  }
  bool outcome = false;
  const bool verified = m_engine->VerifySignature(0, &outcome);
  LogSignEnd(u"Sign::VerifySignature", u"2.270", ErrorCodeTail(*m_engine));
  return verified;
}

// Works on an engine of its own, so the held one keeps its document. False also comes back when
// the document is empty or does not load.
bool Sign::ArchiveForbidsChange(const std::u16string& document, int index, const std::u16string& id) {
  const std::string text = NarrowFromWide(document);
  KZ4XAdES engine;
  return !text.empty() && engine.SetSignatureFile(1, text.c_str()) &&
         engine.ArchiveForbidsChange(index, NarrowFromWide(id).c_str());
}

int Sign::SignCountersigned(int commitment, int index, const std::u16string& id,
                            const std::u16string& thumbprint) {
  LogSignStart(u"Sign::SignCountersigned", u"2.280",
               u"nMode=" + LogNumber(commitment) + u" nMode2=" + LogNumber(index));
  if (!m_engine) {
    LogSignEnd(u"Sign::SignCountersigned", u"2.283", u"no engine");
    return 0;
  }
  // Codes outside 0 to 6 fall back to 0: 6 is kept, while 7 and -1 become 0.
  if (commitment < 0 || commitment > 6) {
    commitment = 0;
  }
  const int answer = m_engine->SignCountersigned(NarrowFromWide(id).c_str(), index,
                                                 NarrowFromWide(thumbprint).c_str(), commitment);
  // The engine answers 0 for success, while this method answers 1 for success and 0 for failure.
  // An empty output counts as a failure even when the engine reported none.
  std::u16string output = answer == 0 ? OutputOf(*m_engine) : std::u16string();
  if (output.empty()) {
    ShowFacadeText(kCountersignFailed);
    LogSignEnd(u"Sign::SignCountersigned", u"2.295", ErrorCodeTail(*m_engine));
    return 0;
  }
  // Stored so that a later stage extends the countersigned document.
  m_strSigned = std::move(output);
  LogSignEnd(u"Sign::SignCountersigned", u"2.300", u"1");
  return 1;
}

// The frame shared by the later stages: it finds the document, runs the work on a new engine,
// stores the output and shows the boxes. It answers 0 when done and -1 on failure; a negative
// successText means that success shows no box.
int Sign::RunStage(std::u16string_view operation, int failureText, int successText,
                   const StageWork& work) {
  // The first stage after signing takes the held engine's output; later ones find the previous
  // stage's result here. Without an engine GetSigned is empty too, which ends in the failure
  // below.
  if (m_strSigned.empty()) {
    m_strSigned = GetSigned();
  }
  if (m_strSigned.empty()) {
    ShowFacadeText(static_cast<FacadeText>(failureText));
    WriteAppLogStep(u"end", operation, u"3.14", u"no signed text -1");
    return -1;
  }
  // A new engine resets the process-wide hash choice to SHA-1 (see Active).
  KZ4XAdES stage;
  // A writable copy, because one SignXadesT passes document.data() to the engine. m_strSigned
  // itself stays untouched until the stage has succeeded.
  std::string document = NarrowFromWide(m_strSigned);
  std::u16string output;
  if (work(stage, document)) {
    output = OutputOf(stage);
  }
  // Empty both when the work failed and when it succeeded but the engine gave no document, so both
  // take the same path.
  if (output.empty()) {
    // A stage the user stopped has not failed: the page reports the stop.
    if (!kz4::http::TransferStop::Requested()) {
      ShowFacadeText(static_cast<FacadeText>(failureText));
    }
    WriteAppLogStep(u"end", operation, u"3.25", ErrorCodeTail(stage) + u" -1");
    return -1;
  }
  m_strSigned = std::move(output);
  if (successText >= 0) {
    ShowFacadeText(static_cast<FacadeText>(successText));
  }
  WriteAppLogStep(u"end", operation, u"3.30", u"0");
  return 0;
}

// Stamps the signature named by index and id. Only the index is logged; the login and password
// must stay out of the log.
int Sign::SignXadesT(const std::u16string& address, const std::u16string& login, int index,
                     const std::u16string& id, const std::u16string& password) {
  LogSignStart(u"Sign::SignXadesT", u"3.10", u"nMode=" + LogNumber(index));
  // The lambda holds the arguments by reference, which works because RunStage calls it before
  // returning. It must not be kept for later.
  return RunStage(u"Sign::SignXadesT", kTimeStampFailed, kTimeStampAdded,
                  [&](KZ4XAdES& stage, std::string& document) {
                    return stage.SetSignatureFile(1, document.c_str()) &&
                           stage.XadesTSign(index, NarrowFromWide(id).c_str(),
                                            NarrowFromWide(address).c_str(),
                                            NarrowFromWide(login).c_str(),
                                            NarrowFromWide(password).c_str());
                  });
}

// Takes no index or id, so the choice of signature is left to the engine. The order here is login,
// password, address, unlike the overload above; all are strings, so the compiler does not notice a
// swap.
int Sign::SignXadesT(const std::u16string& login, const std::u16string& password,
                     const std::u16string& address) {
  LogSignStart(u"Sign::SignXadesT", u"3.40");
  return RunStage(u"Sign::SignXadesT", kTimeStampFailed, kTimeStampAdded,
                  [&](KZ4XAdES& stage, std::string& document) {
                    // 0x40: the document is given as its text.
                    return stage.SignXadesT(0x40, document.data(), NarrowFromWide(address).c_str(),
                                            NarrowFromWide(login).c_str(),
                                            NarrowFromWide(password).c_str());
                  });
}

int Sign::SignXadesXL(int index) {
  LogSignStart(u"Sign::SignXadesXL", u"3.70", u"nMode=" + LogNumber(index));
  // Both answers are reset first, because RunStage can return before the work runs, and results of
  // an earlier call would then seem to belong to this one.
  m_bRevocationValueMissing = false;
  m_answeredUnknown.clear();
  return RunStage(u"Sign::SignXadesXL", kValidationDataFailed, -1,
                  [&](KZ4XAdES& stage, std::string& document) {
                    // A document that does not load fails in AddXadesXL.
                    stage.SetSignatureFile(1, document.c_str());
                    const bool written = stage.AddXadesXL(index, "", 0, "");
                    // A missing revocation value does not fail the stage: the data was written and
                    // the error code only tells of the gap. It is read here because the stage's
                    // engine is gone once RunStage returns.
                    m_bRevocationValueMissing =
                        written && stage.GetLastError() == KZ4ER_XADES_REVOCATION_MISSING;
                    m_answeredUnknown = stage.CertificatesAnsweredUnknown();
                    return written;
                  });
}

// Registers the files under their reference names. An empty list succeeds, while one refused file
// ends the loop and makes SignXadesA fail before it stamps.
bool Sign::GiveArchivedFiles(KZ4XAdES& stage) const {
  for (const auto& [name, path] : m_archivedFiles) {
    // By address, as verification registers a located file: the engine reads it when it stamps.
    const std::string address = NarrowFromWide(u"file:///" + path);
    if (!stage.SetFileContent(0, NarrowFromWide(name).c_str(),
                              reinterpret_cast<const unsigned char*>(address.data()),
                              static_cast<uint32_t>(address.size()))) {
      return false;
    }
  }
  return true;
}

int Sign::SignXadesA(const std::u16string& login, const std::u16string& password,
                     const std::u16string& address, int index) {
  LogSignStart(u"Sign::SignXadesA", u"3.100", u"nMode=" + LogNumber(index));
  return RunStage(u"Sign::SignXadesA", kArchiveFailed, kArchiveAdded,
                  [&](KZ4XAdES& stage, std::string& document) {
                    // The order matters: the document is loaded first, then the files are
                    // registered, and the stamp comes last because the engine reads them then. The
                    // id is empty, so the index alone names the signature.
                    return stage.SetSignatureFile(1, document.c_str()) && GiveArchivedFiles(stage) &&
                           stage.XadesASign(index, "", NarrowFromWide(address).c_str(),
                                            NarrowFromWide(login).c_str(),
                                            NarrowFromWide(password).c_str());
                  });
}
