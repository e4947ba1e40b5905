// The one object through which the signing pages and their workers reach the XAdES engine: the
// basic signature is made in an engine of its own, each later stage (time stamp, validation
// data, archive time stamp) in an engine that lives for the one call and is fed the signature
// document signed so far. Texts are UTF-16 here and narrow in the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CKorvandelApp;
class KZ4XAdES;

class Sign {
 public:
  // Empty texts, no engine. The application object gives the configured hash type to Active
  // and outlives this object.
  explicit Sign(const CKorvandelApp& app);
  // Clear, then the texts go.
  ~Sign();
  Sign(const Sign&) = delete;
  Sign& operator=(const Sign&) = delete;

  // Destroys the engine.
  void Clear();
  // Replaces the engine by a new one with the configured hash type (SHA-256 and SHA-512 as
  // configured, SHA-1 for any other value). Every engine created later anywhere in the process
  // puts the process-wide hash choice back to SHA-1.
  void Active();
  // Sets the configured hash type again on the engine, keeping what it holds: an engine made
  // since Active (by an analysis, a stage) put the process-wide choice back to SHA-1. False
  // without an engine.
  bool ApplyHashType();
  // Empties the signed text and loads the signature document (mode 0: a "file:///" address,
  // mode 1: the text itself). False without an engine.
  bool SetSignature(int mode, const std::u16string& text);
  // Adds an XML document to sign: referenced under the address, or embedded whole when the
  // address is empty. False without an engine.
  bool SetXmlToSign(const std::u16string& referenceAddress, const std::u16string& source);
  // Adds a file signed by reference under its whole name, percent-encoded (bytes outside digits,
  // letters and ".,_-+" become "%xx"; EncodeReferenceName).
  // False without an engine, and when an object of the same encoded name was already added.
  bool SetFileToSign(int type, const std::u16string& name, const std::u16string& address);
  // Embeds the XML document named by the source whole, with the description.
  bool SetObjectToSign(const std::u16string& source, const std::u16string& description);
  // The engine's description of its last failure; empty without an engine or a failure.
  std::u16string LastErrorText();
  // Names the signing certificate by its SHA-1 thumbprint (blanks removed). True with an engine,
  // whether or not a certificate matches; false without one.
  bool SetSHA1(const std::u16string& thumbprint);
  // 0, or -1 for a code outside 0 to 6 or without an engine.
  int SetCommitmentType(int code);
  // Makes the signature: signature type t, mode flags m (0x4 add to the loaded signature
  // document, 0x1 the comments setting is off), policy form p (0 none, 2 explicit policy of
  // the three policy texts, 4 implied). False when the engine fails, and for p 4 or 2 when the
  // engine's policy check does not answer 1 or 2.
  bool SignEx(int signatureType, int modeFlags, int policyForm);
  // The engine's output document; empty on failure or without an engine.
  std::u16string GetSigned();
  // Whether signature 0 of the engine's document and its references check.
  bool VerifySignature();
  // Whether the engine would refuse a time stamp, validation data or a countersignature on the
  // signature of that index in the document, or on its countersignature with the Id, because an
  // archive time stamp covers or follows it (KZ4XAdES::ArchiveForbidsChange, the judgement
  // SignXadesT, SignXadesXL and SignCountersigned meet). False when the document does not load.
  static bool ArchiveForbidsChange(const std::u16string& document, int index, const std::u16string& id);
  // Countersigns (commitment outside 0 to 6 counts as 0) the signature of that index, or its
  // countersignature with the Id; the output becomes the signed text. 1 done, 0 failed (facade
  // text 0 shown, signed text unchanged).
  int SignCountersigned(int commitment, int index, const std::u16string& id,
                        const std::u16string& thumbprint);
  // Time stamp from the server for signature `index`, or its countersignature with the Id. 0
  // done (facade text 2), -1 failed (facade text 1, signed text unchanged).
  int SignXadesT(const std::u16string& address, const std::u16string& login, int index,
                 const std::u16string& id, const std::u16string& password);
  // Time stamp for the document's signature. 0 done (facade text 2), -1 failed (facade text 1).
  int SignXadesT(const std::u16string& login, const std::u16string& password,
                 const std::u16string& address);
  // Validation data of signature `index`. 0 done, -1 failed (facade text 3). When done, sets
  // m_bRevocationValueMissing as the engine reports it.
  int SignXadesXL(int index);
  // Archive time stamp of signature `index`. 0 done (facade text 5), -1 failed (facade text 4).
  int SignXadesA(const std::u16string& login, const std::u16string& password,
                 const std::u16string& address, int index);

  // Whether an engine exists (for the callers' checks and the tests).
  bool HasEngine() const { return m_engine != nullptr; }

  // The explicit policy, read only by SignEx.
  std::u16string m_strPolicyId;
  std::u16string m_strPolicyUrl;
  std::u16string m_strPolicyDescription;
  // The signature document after the last stage or countersignature; the page saves it.
  std::u16string m_strSigned;
  // After SignXadesXL: the values were written, but a certificate of a chain (other than a
  // self-signed root) got no revocation value. Read by the page once the stage is done.
  bool m_bRevocationValueMissing = false;
  // After SignXadesXL: the certificates whose responder answered "unknown" (no answer of theirs
  // was written), for the question on incomplete data.
  std::vector<std::vector<uint8_t>> m_answeredUnknown;
  // The signed files SignXadesA's archive time stamp covers, as the page located them beside
  // the signature file: the name the reference writes and the local path.
  std::vector<std::pair<std::u16string, std::u16string>> m_archivedFiles;

 private:
  // What a stage does in its own engine with the signature document signed so far.
  using StageWork = std::function<bool(KZ4XAdES& stage, std::string& document)>;
  // Fills the signed text from the engine's output when it is empty; runs the work in a new
  // engine; its output becomes the signed text. 0 (success text shown when not -1), or -1 with
  // the failure text shown and the signed text unchanged. Writes the operation's end line.
  int RunStage(std::u16string_view operation, int failureText, int successText,
               const StageWork& work);

  // Registers m_archivedFiles with the stage's engine; false when one cannot be read.
  bool GiveArchivedFiles(KZ4XAdES& stage) const;

  // Gives the engine the configured hash type (SHA-256 and SHA-512 as configured, SHA-1 for any
  // other value) and answers it.
  uint32_t SetConfiguredHash();

  const CKorvandelApp& m_app;
  std::unique_ptr<KZ4XAdES> m_engine;
  // Encoded names of the files added since the last Active, so a repeat is refused.
  std::vector<std::string> m_fileNames;
};

// The caption of a box that reports a failed stage of the form ("XAdES-T", "XAdES-X-L",
// "XAdES-A"), in the current language.
std::u16string FacadeFailureCaption(std::u16string_view form);

// The facade's box telling that the validation data could not be added to the signature.
void ShowValidationDataFailed();

// The reference name of a file as SetFileToSign hands it to the engine: every byte of its UTF-8
// name that is not a letter, a digit or one of ".,_-+" written as "%" and two lower-case
// hexadecimal digits; the whole name, however long.
std::string EncodeReferenceName(const std::u16string& name);
