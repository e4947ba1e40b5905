#include "HostSession.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <algorithm>
#include <vector>

#include "AddressReader.h"
#include "AsciiCase.h"
#include "CarriedCertificates.h"
#include "CertificateAddressRule.h"
#include "Base64.h"
#include "CallJson.h"
#include "DocumentReadRecord.h"
#include "FolderStore.h"
#include "IKZ4XMLDSIG.h"
#include "NameStrings.h"
#include "FileUrl.h"
#include "LibrarySettings.h"
#include "RedirectRule.h"
#include "ReferenceUri.h"
#include "ShownText.h"
#include "UntrustedRoot.h"
#include "Utf.h"

namespace kz4::webhost {

namespace dsp = kz4::dispatch;
using dsp::DispatchVariant;

namespace {

constexpr uint32_t kInvalidArgument = 0xA0000002;
constexpr uint32_t kNoCertificateChosen = 0xA0000007;  // "Certificate not found"
constexpr uint32_t kNoSignedDocument = 0xA0040002;     // "Signature not found"
constexpr size_t kDefaultMaxControlsPerOrigin = 256;

// The parameter that names the time-stamp server of SignXadesT and SignXadesA.
constexpr std::string_view kTimeStampServerParameter = "bstrServer";
// The parameter that names an OCSP responder (SetOCSPAddress).
constexpr std::string_view kResponderParameter = "bstrOCSPAddress";
const QString kDocumentHoldsNul =
    "the document holds a NUL byte, which no XML document holds: it would be signed only up to that byte";
const QString kAddressToWideSetter =
    "SetXMLToSignU cannot sign a document given by address (mode 0): give the address to SetXMLToSign, or the "
    "document's text in mode 1";
const QString kSignatureDocumentUnknown =
    "the document the signature would go into is not known after a signing or time stamp that failed: give it "
    "again with SetSignatureFile";
const QString kControlGivenBack =
    "the control was given back: the page released it, or the page that made it was left, reloaded, closed or "
    "put in the back-forward cache; make a new one with KZ4.create";
const QString kHostEnded =
    "the control was given back when the signing host that made it ended (the browser started a new one): make a "
    "new one with KZ4.create";
const QString kTimeStampServerMalformed =
    "a time-stamp server is named by an absolute http:// or https:// address with a host";
const QString kTimeStampServerRefused =
    "time-stamp server not allowed: an administrator lists its address as a value name under HKLM or HKCU "
    "\"SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\TimeStampServers\", or the user adds it to the program's "
    "time-stamp servers";
const QString kAddressHoldsControlCharacter =
    "an address holds a control character (a NUL, a line break or another), which its reader would "
    "cut it at or read otherwise";
const QString kFileReadOtherwise =
    "the file address names one file when its \"..\" segments are removed first, as a reader of a "
    "reference takes it, and another when the links before them are followed: name the file "
    "without \"..\"";

// How many controls one page origin may hold at once: KZ4_WEB_MAX_CONTROLS, else the default.
size_t MaxControlsPerOrigin() {
  return static_cast<size_t>(settings::LookupPositive("KZ4_WEB_MAX_CONTROLS").value_or(kDefaultMaxControlsPerOrigin));
}

QJsonObject Failure(const QString& error) {
  QJsonObject reply;
  reply["ok"] = false;
  reply["error"] = error;
  return reply;
}

QString ToQString(const std::string& text) { return QString::fromStdString(text); }

bool Named(const std::string& method, std::string_view name) {
  return text::ToLowerAscii(method) == text::ToLowerAscii(name);
}

// An "http://" or "https://" address with something in the place of its host.
bool NamesWebHost(std::string_view argument) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (text::StartsWithNoCase(argument, scheme)) {
      return argument.size() > scheme.size() && argument[scheme.size()] != '/';
    }
  }
  return false;
}

std::string Narrow(const DispatchVariant& value) { return text::ToUtf8Lenient(value.Text()); }

// Whether the control's engine ran the call: its methods answer S_OK or S_FALSE, while an
// argument that does not fit the member (a mode out of its range, null for a number) is refused
// by the dispatch before the engine sees it, and then the engine's lists stay as they were.
bool EngineRan(dsp::HRESULT result) { return result == dsp::S_OK || result == dsp::S_FALSE; }

// The certificate's name as the user knows it, from the "MY" store, in one line that reads as it
// is stored; empty when the store holds no certificate under the thumbprint the page gave.
std::string CertificateName(const std::string& thumbprint) {
  const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(thumbprint));
  const auto store = certstore::FolderStore::Open("MY");
  if (store != nullptr && hash.size() == 20) {
    const auto certificate = store->FindBySha1(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(hash.constData()), static_cast<size_t>(hash.size())));
    if (certificate != nullptr) {
      return PrintableName(certstore::SimpleDisplayName(*certificate));
    }
  }
  return std::string();
}

std::string Sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The modes in which a document setter takes base64 text: the document is its decoded bytes
// (the engines sign those; SetFileToSign 20 embeds the text as the file's base64 form).
bool TakesBase64(const std::string& member, int32_t mode) {
  if (Named(member, "SetXMLToSign") || Named(member, "SetXMLToSignU") || Named(member, "SetSignatureFile")) {
    return mode == 2;
  }
  if (Named(member, "SetFileToSign")) {
    return mode == 4 || mode == 20;
  }
  return Named(member, "SetFileContent") && mode == 4;
}

QByteArray Decoded(const std::string& base64) {
  const std::vector<uint8_t> bytes = base64::Decode(base64);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The document text a setter hands its engine: the page's last argument.
std::u16string DocumentText(const std::vector<DispatchVariant>& arguments) { return TextUpToNul(arguments.back()); }

// The bytes a document setter signs for the text the page gave: the text, in a base64 mode the
// bytes the engines decode from it, and for the XML-DSig library's UTF-16 setter the text's
// UTF-16 units as that library keeps and digests them.
QByteArray GivenDocument(const std::string& member, const std::vector<DispatchVariant>& arguments, bool xmlDsig) {
  const std::u16string text = DocumentText(arguments);
  const std::optional<int32_t> mode = arguments.size() > 1 ? arguments.front().Integer() : std::nullopt;
  if (mode && TakesBase64(member, *mode)) {
    return Decoded(text::ToUtf8Lenient(text));
  }
  if (xmlDsig && Named(member, "SetXMLToSignU")) {
    return QByteArray(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size() * sizeof(char16_t)));
  }
  return QByteArray::fromStdString(text::ToUtf8Lenient(text));
}

// The XML-DSig library keeps a document given as base64 as a text that ends at its first NUL
// byte: it would sign only the part before it. No XML document holds a NUL byte.
bool XmlDsigWouldCutDocument(const std::string& member, const std::vector<DispatchVariant>& arguments) {
  const bool loadsXml = Named(member, "SetXMLToSign") || Named(member, "SetSignatureFile") ||
                        Named(member, "SetXMLToVerify") || Named(member, "SetXMLToVerifyU");
  return loadsXml && arguments.size() > 1 && arguments.front().Integer() == 2 &&
         Decoded(text::ToUtf8Lenient(DocumentText(arguments))).contains('\0');
}

// A reference URI that is empty or a fragment ("#p1", "#xpointer(/)") names the signature
// document or a part of it: the XML-DSig library digests that, never the document the setter
// gives. Its narrow setter keeps a document given without a URI as an object instead.
bool NamesSignatureDocumentPart(const std::string& member, const std::vector<DispatchVariant>& arguments) {
  if (arguments.size() < 3 || arguments[1].Kind() != dsp::VariantKind::Text ||
      !(Named(member, "SetXMLToSign") || Named(member, "SetXMLToSignU"))) {
    return false;
  }
  const std::u16string uri = TextUpToNul(arguments[1]);
  return uri.empty() ? Named(member, "SetXMLToSignU") : uri.front() == u'#';
}

// "file:///", "http://" addresses as the XML-DSig library reads a reference or document by
// address while it signs ("https://" it does not read then).
constexpr address::Rule kSignTimeAddresses{address::WebLetters::kAnyCase, 9, true, true, false,
                                           address::FileBound::kDocumentCap};

// The library's resolver takes a URI as an address only when it starts so, in lower case; any
// other URI it reads as a local path.
bool ResolverTakesAsAddress(const std::string& uri) { return uri.rfind("http", 0) == 0 || uri.rfind("file:", 0) == 0; }

// SetXMLToSign(mode, URI, data) with a URI but no data names a reference the XML-DSig library
// reads while signing; a URI that is no address it reads as a local path ("doc.xml" as
// "file:///doc.xml"), which no folder rule for addresses sees.
bool NamesSignTimeLocalPath(const std::vector<DispatchVariant>& arguments) {
  if (arguments.size() < 3 || arguments[1].Kind() != dsp::VariantKind::Text) {
    return false;
  }
  const std::string uri = Narrow(arguments[1]);
  const bool noData = arguments[2].Kind() != dsp::VariantKind::Text || Narrow(arguments[2]).empty();
  return !uri.empty() && noData && !ResolverTakesAsAddress(uri);
}

// The address the XML-DSig library would read only while signing, for SetXMLToSign(mode, URI,
// data): the URI when no data is given, the data in address mode (0) when a URI is. Nothing when
// the setter reads the document itself or names no address.
std::optional<std::string> SignTimeAddress(const std::vector<DispatchVariant>& arguments) {
  if (arguments.size() < 3) {
    return std::nullopt;
  }
  const auto text = [&arguments](size_t i) {
    return arguments[i].Kind() == dsp::VariantKind::Text ? Narrow(arguments[i]) : std::string();
  };
  const std::string uri = text(1);
  const std::string data = text(2);
  const std::optional<int32_t> mode = arguments[0].Integer();
  if (uri.empty() || !mode || *mode < 0 || *mode > 2) {
    return std::nullopt;
  }
  const bool uriIsAddress = ResolverTakesAsAddress(uri);
  const std::string named = data.empty() ? (uriIsAddress ? uri : std::string())
                                         : (*mode == 0 ? data : std::string());
  if (named.empty() || !address::Recognise(named, kSignTimeAddresses)) {
    return std::nullopt;
  }
  return named;
}

}  // namespace

// One document: its digest alone, as the user compares it with the document's. Several: one
// line each, named by where it came from.
HostSession::~HostSession() {
  for (auto& [handle, held] : m_controls) {
    held.control->Release();
  }
}

QJsonObject HostSession::Handle(const QJsonObject& request) {
  const QString op = request["op"].toString();
  const std::string origin = request["origin"].toString().toStdString();
  const int64_t page = request["page"].toInteger(0);
  QJsonObject reply;
  if (op == "create") {
    reply = Create(request, origin, page);
  } else if (op == "call" || op == "pickFile" || op == "release") {
    reply = HandleControlRequest(op, request, origin, page);
  } else if (op == "pageGone") {
    reply = ReleasePage(page);
  } else {
    reply = Failure("unknown operation");
  }
  reply["id"] = request["id"];
  return reply;
}

QJsonObject HostSession::HandleControlRequest(const QString& op, const QJsonObject& request, const std::string& origin,
                                              int64_t page) {
  const int64_t handle = request["handle"].toInteger(-1);
  const auto found = m_controls.find(handle);
  if (found == m_controls.end()) {
    switch (m_handles.WhyUnknown(handle)) {
      case ControlHandles::Unknown::kGivenBack:
        return Failure(kControlGivenBack);
      case ControlHandles::Unknown::kHostEnded:
        return Failure(kHostEnded);
      case ControlHandles::Unknown::kNeverMade:
        break;
    }
    return Failure("no such control");
  }
  // A control serves only the page (and so the origin) that made it.
  if (found->second.policy->Origin() != origin) {
    return Failure("the control belongs to another origin");
  }
  if (found->second.page != page) {
    return Failure("the control belongs to another page");
  }
  if (op == "call") {
    return CallMember(found->second, request);
  }
  return op == "pickFile" ? PickFile(found->second) : Release(handle);
}

QJsonObject HostSession::Create(const QJsonObject& request, const std::string& origin, int64_t page) {
  auto policy = std::make_unique<WebPolicy>(origin);
  if (!policy->OriginAllowed()) {
    return Failure("origin not allowed: " + ToQString(origin));
  }
  // Every page shares this host: one page may not fill it with controls.
  const size_t limit = MaxControlsPerOrigin();
  if (ControlsOf(*policy) >= limit) {
    return Failure("too many controls for this page: at most " + QString::number(limit) +
                   " live at once (KZ4_WEB_MAX_CONTROLS); release one first");
  }
  const std::string name = request.contains("classId") ? request["classId"].toString().toStdString()
                                                       : request["progId"].toString().toStdString();
  const CreatedControl created = m_catalog.Create(name);
  if (created.control == nullptr) {
    return Failure(ToQString(created.error));
  }
  const int64_t handle = m_handles.Next();
  HeldControl& held = m_controls[handle];
  held.control = created.control;
  held.policy = std::move(policy);
  held.page = page;
  held.xmlDsig = text::ToUpperAscii(created.classId) == activex::CLSID_KZ4XMLDSIG;
  held.documents = ShownDocuments(held.xmlDsig);
  QJsonObject reply;
  reply["ok"] = true;
  reply["handle"] = static_cast<qint64>(handle);
  reply["classId"] = ToQString(created.classId);
  reply["interface"] = ToQString(created.control->GetTypeInfo().name);
  reply["members"] = CallJson::Members(created.control->GetTypeInfo());
  return reply;
}

size_t HostSession::ControlsOf(const WebPolicy& page) const {
  // The allow-list takes an origin in any spelling of its letters' case, scheme, host and port;
  // so does the count.
  const std::string key = page.OriginCounted();
  return static_cast<size_t>(std::count_if(m_controls.begin(), m_controls.end(), [&](const auto& entry) {
    return entry.second.policy->OriginCounted() == key;
  }));
}

QJsonObject HostSession::CallMember(HeldControl& held, const QJsonObject& request) {
  const std::string method = request["method"].toString().toStdString();
  const dsp::DISPID dispid = held.control->GetIDOfName(method);
  if (dispid == dsp::DISPID_UNKNOWN) {
    return Failure("no such member: " + ToQString(method));
  }
  const dsp::MemberInfo& member = *[&] {
    for (const dsp::MemberInfo& m : held.control->GetTypeInfo().members) {
      if (m.dispid == dispid) {
        return &m;
      }
    }
    return static_cast<const dsp::MemberInfo*>(nullptr);
  }();
  const QJsonArray given = request["args"].toArray();
  if (static_cast<size_t>(given.size()) > member.parameters.size()) {
    return Failure("too many arguments for " + ToQString(member.name));
  }
  // Out parameters the page leaves out are given a place to write to.
  std::vector<DispatchVariant> arguments;
  for (size_t i = 0; i < member.parameters.size(); ++i) {
    const dsp::ParameterInfo& parameter = member.parameters[i];
    if (i < static_cast<size_t>(given.size())) {
      const auto value = CallJson::FromJson(given.at(static_cast<qsizetype>(i)));
      const bool wantsText = parameter.type == dsp::ParameterType::Text;
      if (!value || (!value->IsEmpty() && (value->Kind() == dsp::VariantKind::Text) != wantsText)) {
        return Failure("argument " + QString::number(i + 1) + " of " + ToQString(member.name) + " has no usable type");
      }
      arguments.push_back(*value);
    } else if (parameter.direction == dsp::ParameterDirection::Out) {
      arguments.push_back(parameter.type == dsp::ParameterType::Text ? DispatchVariant::Text(u"")
                                                                      : DispatchVariant::Long(0));
    } else {
      arguments.emplace_back();
    }
  }

  // The reason of the host's refusal stands in the control's record until the engine runs again.
  if (Named(member.name, "GetErrorDescription") && !held.refusal.isEmpty()) {
    arguments.back() = DispatchVariant::Text(held.refusal.toStdU16String());
    return CallJson::CallReply(dsp::S_OK, member, arguments);
  }
  // Every refusal leaves a code for GetErrorCode and names its reason; out parameters are
  // handed back as the page gave them, never with what the control holds. A refused call that
  // would have made the signed document leaves none to hand out.
  const dsp::CallKind kind = held.control->KindOfCall(dispid, arguments);
  const bool makesSigned = kind == dsp::CallKind::UsesPrivateKey || kind == dsp::CallKind::MakesSigned;
  const auto refuse = [&](uint32_t code, const QString& why) {
    if (makesSigned) {
      held.signedReady = false;
    }
    held.control->RecordError(code);
    held.refusal = why;
    QJsonObject reply = CallJson::CallReply(dsp::S_FALSE, member, arguments);
    reply["refused"] = why;
    return reply;
  };
  // The log and the files a page names are opened here and handed to the engine while the call
  // runs.
  PageLog log;
  PageFiles pageFiles;
  if (const std::optional<Refusal> refusal = PolicyRefusal(held, member, arguments, log, pageFiles)) {
    return refuse(refusal->code, refusal->why);
  }
  // The controls load the document to verify as their signature file, which an enveloped
  // signature goes into: it is shown as any other document.
  const bool documentSetter = Named(member.name, "SetXMLToSign") || Named(member.name, "SetXMLToSignU") ||
                              Named(member.name, "SetFileToSign") || Named(member.name, "SetFileContent") ||
                              Named(member.name, "SetSignatureFile") || Named(member.name, "SetXMLToVerify") ||
                              Named(member.name, "SetXMLToVerifyU");
  // Once another document is loaded, what the last signing made is no longer what GetSigned
  // would hand out (the loaded signature file or document to verify, or the previous
  // document's signature): nothing is handed out until a signing made one again.
  if (documentSetter || Named(member.name, "SetFileToVerify")) {
    held.signedReady = false;
  }
  if (kind == dsp::CallKind::UsesPrivateKey) {
    // The user is shown which certificate signs, so a page must have named one.
    if (!WebPolicy::ThumbprintWellFormed(held.thumbprint)) {
      return refuse(kNoCertificateChosen, "no certificate chosen with SetCertificateSHA1");
    }
    if (!held.documents.Known()) {
      return refuse(kInvalidArgument, kSignatureDocumentUnknown);
    }
    const ConsentRequest question{held.policy->Origin(), CertificateName(held.thumbprint), held.thumbprint,
                                  held.documents.Digest()};
    if (!m_prompt.CanAsk()) {
      return refuse(kConsentRefused, "no display to ask the user on: the signature is not made");
    }
    if (!m_prompt.Ask(question)) {
      return refuse(kConsentRefused, "the user did not allow the signature");
    }
  }
  if (kind == dsp::CallKind::ReadsSigned && !held.signedReady) {
    return refuse(kNoSignedDocument, "no signed document: no signing was made, or the last one was refused or failed");
  }

  // Whatever the call fetches, a redirect takes it no further than the page may go.
  const http::RedirectRule redirects([&policy = *held.policy](std::string_view first, std::string_view target) {
    return policy.RedirectAllowed(first, target);
  });
  // A certificate the page handed over sends the call to the addresses it names (CRLs, OCSP)
  // only once its chain reaches a root the user trusts: the page may not pick them itself. The
  // certificates the signature carries may link that chain, as intermediates only.
  const http::CertificateAddressRule certificateAddresses([](std::span<const unsigned char> certificate) {
    return certstore::ReachesTrustedRoot(certificate, http::CarriedCertificates::Current());
  });
  std::vector<ShownDocument> readByHost;
  if (documentSetter) {
    if (const std::optional<Refusal> refusal = ReferenceClash(held, member.name, arguments)) {
      return refuse(refusal->code, refusal->why);
    }
  }
  if (held.xmlDsig && documentSetter) {
    if (const std::optional<Refusal> refusal = PrepareXmlDsigDocument(member.name, arguments, readByHost)) {
      return refuse(refusal->code, refusal->why);
    }
  }
  if (!Named(member.name, "GetErrorCode")) {
    held.refusal.clear();  // the engine's record tells the outcome from here on
  }
  const dsp::HRESULT result = documentSetter ? InvokeDocumentSetter(held, member, dispid, arguments, std::move(readByHost))
                                             : held.control->Invoke(dispid, arguments);
  if (makesSigned) {
    held.signedReady = result == dsp::S_OK;
  }
  if (makesSigned && EngineRan(result)) {
    // The engine keeps what it made as its signature document.
    const bool shownAgain = held.signedReady && held.documents.SignsWhatItMade();
    held.documents.AfterSigning(shownAgain ? MadeDocument(held, member.name) : std::nullopt, held.signedReady,
                                kind == dsp::CallKind::MakesSigned);
  }
  if (!EngineRan(result)) {
    return Failure("the call does not fit " + ToQString(member.name) + " (0x" +
                   QString::number(static_cast<uint32_t>(result), 16) + ")");
  }
  return CallJson::CallReply(result, member, arguments);
}

dsp::HRESULT HostSession::InvokeDocumentSetter(HeldControl& held, const dsp::MemberInfo& member, dsp::DISPID dispid,
                                               std::vector<DispatchVariant>& arguments,
                                               std::vector<ShownDocument> read) {
  dsp::HRESULT result = dsp::S_OK;
  {
    const files::DocumentReadRecord record([&read](std::string_view source, const unsigned char* bytes, size_t size) {
      read.push_back({std::string(source), Sha256Hex(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes),
                                                                             static_cast<qsizetype>(size)))});
    });
    result = held.control->Invoke(dispid, arguments);
  }
  if (EngineRan(result)) {
    held.documents.BeforeSetter(member.name);
  }
  if (result != dsp::S_OK) {
    return result;  // a setter that failed added nothing to sign
  }
  if (read.empty()) {
    // The document is the text the page gave: the last argument of every document setter.
    read.push_back({member.name, Sha256Hex(GivenDocument(member.name, arguments, held.xmlDsig))});
  }
  held.documents.AfterSetter(member.name, arguments, read);
  return result;
}

std::optional<HostSession::ShownDocument> HostSession::MadeDocument(HeldControl& held, const std::string& member) {
  const dsp::DISPID getSigned = held.control->GetIDOfName("GetSigned");
  std::vector<DispatchVariant> document{DispatchVariant::Text(u"")};
  if (getSigned == dsp::DISPID_UNKNOWN || held.control->Invoke(getSigned, document) != dsp::S_OK) {
    return std::nullopt;
  }
  return ShownDocument{member, Sha256Hex(QByteArray::fromStdString(text::ToUtf8Lenient(document.front().Text())))};
}

// The XML-DSig library reads a reference or document given by address only while it signs,
// after the user's question, and a server may answer that second request with other bytes. The
// host reads it once here, under the page's rules (the call's redirect rule, the reader's size
// cap; PolicyRefusal already held the address to the page's origin and folder), and hands the
// library those bytes as base64 (mode 2), so that the question shows the bytes signed.
std::optional<HostSession::Refusal> HostSession::ReadSignTimeDocument(std::vector<DispatchVariant>& arguments,
                                                                      std::vector<ShownDocument>& read) {
  if (NamesSignTimeLocalPath(arguments)) {
    return Refusal{kInvalidArgument,
                   "a reference given without its document must be an address on the page's origin or the "
                   "file:// address of a file in the page's folder"};
  }
  const std::optional<std::string> named = SignTimeAddress(arguments);
  if (!named) {
    return std::nullopt;
  }
  const address::Result fetched = address::Read(*named, kSignTimeAddresses);
  const auto* bytes = std::get_if<address::Bytes>(&fetched);
  if (bytes == nullptr) {
    return Refusal{kInvalidArgument, "the document at the reference's address could not be read"};
  }
  read.push_back({*named, Sha256Hex(QByteArray(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<qsizetype>(bytes->size())))});
  arguments[0] = arguments[0].Kind() == dsp::VariantKind::Short ? DispatchVariant::Short(2) : DispatchVariant::Long(2);
  arguments[2] = DispatchVariant::Text(text::ToUtf16(base64::Encode(*bytes)));
  return std::nullopt;
}

std::optional<HostSession::Refusal> HostSession::ReferenceClash(const HeldControl& held, const std::string& member,
                                                                const std::vector<DispatchVariant>& arguments) {
  const ReferenceUri uris(held.policy->FilesFolder());
  const std::optional<std::string> clash = held.documents.ClashingReference(
      member, arguments, [&uris](std::string_view uri) { return uris.SameDocumentKey(uri); });
  if (!clash) {
    return std::nullopt;
  }
  const QString named = "the reference \"" + QString::fromStdU16String(TextUpToNul(arguments[1])) +
                        "\" names the document of the reference \"" + ToQString(*clash) + "\" given before";
  return Refusal{kInvalidArgument, held.xmlDsig ? named + ", which this control would sign twice with the first "
                                                          "document's digest: start a new list with SetXMLToSign"
                                                : named + ": give the document under that same name to replace it"};
}

// What the XML-DSig library would sign other than the host shows is refused, or read here once:
// a document by address its UTF-16 setter cannot read at all, a document by address read only
// while signing, and base64 text (also the bytes read here) that its library would cut.
std::optional<HostSession::Refusal> HostSession::PrepareXmlDsigDocument(const std::string& member,
                                                                        std::vector<DispatchVariant>& arguments,
                                                                        std::vector<ShownDocument>& read) {
  if (Named(member, "SetXMLToSignU") && arguments.front().Integer() == 0) {
    return Refusal{kInvalidArgument, kAddressToWideSetter};
  }
  if (NamesSignatureDocumentPart(member, arguments)) {
    return Refusal{kInvalidArgument, "the reference \"" + QString::fromStdU16String(TextUpToNul(arguments[1])) +
                                         "\" is empty or a fragment: this control would digest a part of the "
                                         "signature document for it, not the document given"};
  }
  if (Named(member, "SetXMLToSign")) {
    if (std::optional<Refusal> refusal = ReadSignTimeDocument(arguments, read)) {
      return refusal;
    }
  }
  if (XmlDsigWouldCutDocument(member, arguments)) {
    return Refusal{kInvalidArgument, kDocumentHoldsNul};
  }
  return std::nullopt;
}

std::optional<HostSession::Refusal> HostSession::PolicyRefusal(
    HeldControl& held, const dsp::MemberInfo& member, std::vector<DispatchVariant>& arguments,
    PageLog& log, PageFiles& pageFiles) {
  std::vector<std::string> fileAddresses;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (member.parameters[i].direction != dsp::ParameterDirection::In ||
        arguments[i].Kind() != dsp::VariantKind::Text) {
      continue;
    }
    const std::string argument = Narrow(arguments[i]);
    const bool namesServer = member.parameters[i].name == kTimeStampServerParameter ||
                             member.parameters[i].name == kResponderParameter;
    if ((namesServer || WebPolicy::NamesAddress(argument)) &&
        WebPolicy::HoldsControlCharacter(argument)) {
      return Refusal{kInvalidArgument, kAddressHoldsControlCharacter};
    }
    if (!WebPolicy::FileAddressReadAsNamed(argument)) {
      return Refusal{kInvalidArgument, kFileReadOtherwise};
    }
    if (!held.policy->FileAddressAllowed(argument)) {
      return Refusal{kInvalidArgument, "file address outside the page's folder"};
    }
    if (text::StartsWithNoCase(argument, "file:")) {
      fileAddresses.push_back(argument);
    }
    if (member.parameters[i].name == kTimeStampServerParameter) {
      if (!held.policy->TimeStampServerAllowed(argument)) {
        return Refusal{kInvalidArgument,
                       NamesWebHost(argument) ? kTimeStampServerRefused : kTimeStampServerMalformed};
      }
      continue;
    }
    if (member.parameters[i].name == kResponderParameter ? !held.policy->ServerAddressAllowed(argument)
                                                         : !held.policy->NetworkAddressAllowed(argument)) {
      return Refusal{kInvalidArgument, "network address outside the page's origin"};
    }
  }
  if (const std::optional<std::string> why = pageFiles.Open(*held.policy, fileAddresses)) {
    return Refusal{kInvalidArgument, ToQString(*why)};
  }
  // An empty name closes the log, as null does.
  if (Named(member.name, "LogAllOperations") && arguments[0].Kind() == dsp::VariantKind::Text &&
      !arguments[0].Text().empty()) {
    log = held.policy->OpenLog(Narrow(arguments[0]));
    if (!log.IsOpen()) {
      return Refusal{kInvalidArgument, QString::fromStdString(log.Refusal())};
    }
    // The control is handed the log under the path it is given back, which must be that path.
    const std::u16string path = text::ToUtf16(log.Path());
    if (text::ToUtf8Lenient(path) != log.Path()) {
      return Refusal{kInvalidArgument, "the log's path is no UTF-8 text"};
    }
    arguments[0] = DispatchVariant::Text(path);
  }
  if (Named(member.name, "SetCertificateDatabase")) {
    if (arguments[0].Kind() == dsp::VariantKind::Text) {
      const auto source = held.policy->DataSource(Narrow(arguments[0]));
      if (!source) {
        return Refusal{kInvalidArgument, "only allow-listed data-source names"};
      }
      arguments[0] = DispatchVariant::Text(text::ToUtf16(*source));
    }
    // The driver reads attributes even inside braces, so the page's texts must hold none.
    for (size_t i = 1; i < arguments.size(); ++i) {
      if (arguments[i].Kind() == dsp::VariantKind::Text && !WebPolicy::CredentialAllowed(Narrow(arguments[i]))) {
        return Refusal{kInvalidArgument, "a database user name or password holds ';', '{', '}', '=' or a control character"};
      }
    }
  }
  if (Named(member.name, "SetCertificateSHA1")) {
    const std::string thumbprint = arguments[0].Kind() == dsp::VariantKind::Text ? Narrow(arguments[0]) : std::string();
    if (!WebPolicy::ThumbprintWellFormed(thumbprint)) {
      return Refusal{kInvalidArgument, "a certificate thumbprint is 40 hexadecimal digits"};
    }
    held.thumbprint = thumbprint;
  }
  return std::nullopt;
}

QJsonObject HostSession::PickFile(HeldControl& held) {
  if (!m_prompt.CanAsk()) {
    return Failure("no display to let the user pick a file on");
  }
  const std::optional<std::string> path = m_prompt.PickFile(held.policy->Origin());
  QJsonObject reply;
  reply["ok"] = true;
  if (!path) {
    reply["address"] = QJsonValue();
    return reply;
  }
  held.policy->AllowPickedFile(*path);
  reply["address"] = ToQString(files::PathToFileUrl(*path));
  return reply;
}

QJsonObject HostSession::Release(int64_t handle) {
  m_controls.at(handle).control->Release();
  m_controls.erase(handle);
  QJsonObject reply;
  reply["ok"] = true;
  return reply;
}

QJsonObject HostSession::ReleasePage(int64_t page) {
  int released = 0;
  for (auto it = m_controls.begin(); it != m_controls.end();) {
    if (it->second.page == page) {
      it->second.control->Release();
      it = m_controls.erase(it);
      ++released;
    } else {
      ++it;
    }
  }
  QJsonObject reply;
  reply["ok"] = true;
  reply["released"] = released;
  return reply;
}

}  // namespace kz4::webhost
