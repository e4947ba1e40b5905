// One browser connection's controls: requests to create a control, call one of its members by
// name, let the user pick a file for it, and release it. Each control belongs to the page that
// made it (the "page" number the extension gives each shown document) and serves only that
// page; controls live until released, until their page is gone ("pageGone") or until the
// connection ends, and serve one request at a time; one origin holds at most
// KZ4_WEB_MAX_CONTROLS of them at once (256 by default). Every call passes the page's policy
// first (see WebPolicy), and the redirects of whatever it fetches are held to that policy too;
// every call that would use the user's private key, whatever the member, waits for the user's
// consent; the signed document is handed out only after a signing that succeeded.
#pragma once

#include <QJsonObject>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConsentPrompt.h"
#include "ControlCatalog.h"
#include "ControlHandles.h"
#include "DispatchObject.h"
#include "PageFiles.h"
#include "ShownDocuments.h"
#include "WebPolicy.h"

namespace kz4::webhost {

// The code a refused consent leaves in the control's record: no certificate was chosen for use.
inline constexpr uint32_t kConsentRefused = 0xA0010007;

class HostSession {
 public:
  HostSession(ControlCatalog& catalog, ConsentPrompt& prompt) : m_catalog(catalog), m_prompt(prompt) {}
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The reply to one request ({"id", "op", "origin", ...}); always carries the request's id and
  // "ok", and "error" when ok is false.
  QJsonObject Handle(const QJsonObject& request);
  size_t ControlCount() const { return m_controls.size(); }

 private:
  using ShownDocument = ShownDocuments::Document;
  struct HeldControl {
    dispatch::DispatchObject* control = nullptr;
    std::unique_ptr<WebPolicy> policy;
    int64_t page = 0;  // the page that made it
    std::string thumbprint;
    // True once a signing succeeded; false again when a signing is refused or fails, so that
    // GetSigned never hands out a document nobody signed.
    bool signedReady = false;
    // The XML-DSig control, whose library reads some documents only while it signs.
    bool xmlDsig = false;
    // What the next signature covers, for the user's question: each document a setter read by
    // address or file (the bytes the engine read, never read again for the question) or the
    // text the page gave, kept as the engine keeps it.
    ShownDocuments documents;
    // Why the host refused the last call, which GetErrorDescription answers while the control's
    // record holds that refusal; empty once the engine ran a call.
    QString refusal;
  };

  QJsonObject Create(const QJsonObject& request, const std::string& origin, int64_t page);
  // The reply to a request about one control: the control's own, or why it is not served.
  QJsonObject HandleControlRequest(const QString& op, const QJsonObject& request, const std::string& origin,
                                   int64_t page);
  // How many live controls the page's origin holds, in any spelling of it.
  size_t ControlsOf(const WebPolicy& page) const;
  // Why the host refuses a call: the code left for GetErrorCode and the reason for the page.
  struct Refusal {
    uint32_t code;
    QString why;
  };

  QJsonObject CallMember(HeldControl& held, const QJsonObject& request);
  // Runs a document setter; the documents the next question shows change as the engine's do:
  // when it succeeds, what the host read for it (`read`), what it read by address or file, or
  // else the document the page gave, joins them.
  dispatch::HRESULT InvokeDocumentSetter(HeldControl& held, const dispatch::MemberInfo& member, dispatch::DISPID dispid,
                                         std::vector<dispatch::DispatchVariant>& arguments,
                                         std::vector<ShownDocument> read);
  // Refuses a setter whose reference names a document the engine already signs under another
  // reference it would keep beside the new one (ShownDocuments::ClashingReference).
  static std::optional<Refusal> ReferenceClash(const HeldControl& held, const std::string& member,
                                               const std::vector<dispatch::DispatchVariant>& arguments);
  // For a document setter of the XML-DSig control: refuses a document its library would not sign
  // as given, and reads the ones it would read only while signing (ReadSignTimeDocument).
  static std::optional<Refusal> PrepareXmlDsigDocument(const std::string& member,
                                                       std::vector<dispatch::DispatchVariant>& arguments,
                                                       std::vector<ShownDocument>& read);
  // The signature document the engine holds after a signing or time stamp made by `member`, as
  // the control hands it out; nothing when it hands out none.
  static std::optional<ShownDocument> MadeDocument(HeldControl& held, const std::string& member);
  // Reads, for the XML-DSig control's SetXMLToSign, a document its library would read only while
  // signing, and rewrites the call to hand the library those bytes; what it read joins `read`.
  static std::optional<Refusal> ReadSignTimeDocument(std::vector<dispatch::DispatchVariant>& arguments,
                                                     std::vector<ShownDocument>& read);
  // The page's policy over a call's arguments (addresses, log name, database, thumbprint); it
  // may rewrite them (log path, data-source name), opens the log a page names into `log` and the
  // files its file addresses name into `pageFiles`. Nothing when the call may go on.
  std::optional<Refusal> PolicyRefusal(HeldControl& held, const dispatch::MemberInfo& member,
                                       std::vector<dispatch::DispatchVariant>& arguments,
                                       PageLog& log, PageFiles& pageFiles);
  QJsonObject PickFile(HeldControl& held);
  QJsonObject Release(int64_t handle);
  // Gives back every control the page made.
  QJsonObject ReleasePage(int64_t page);

  ControlCatalog& m_catalog;
  ConsentPrompt& m_prompt;
  std::map<int64_t, HeldControl> m_controls;
  ControlHandles m_handles;
};

}  // namespace kz4::webhost
