/*
 * Builds a certification path with OpenSSL and reports every objection instead of stopping at the
 * first. The sources are loaded into an anchor store and a stack of intermediates, and each
 * certificate is also noted in Offered, which later turns OpenSSL's chain back into the callers'
 * contexts. The verify callback writes the faults straight into the result. Because that callback
 * lets everything pass, the list of faults carries the verdict, not the return value of the
 * validation.
 */
#include "CertificatePath.h"

#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <utility>

#include "NameStrings.h"
#include "OpenSslProtocolOwned.h"

namespace kz4::certstore {
namespace {

using kz4::openssl::X509BorrowedStackPtr;
using kz4::openssl::X509StorePtr;

using StoreContextPtr = kz4::openssl::Owned<X509_STORE_CTX, X509_STORE_CTX_free>;

// Every certificate offered, so that the path found hands back the contexts it was built from.
class Offered {
 public:
  void Add(const CertContextPtr& certificate) {
    if (certificate) {
      m_all.push_back(certificate);
    }
  }
  // Matches by pointer, not by content: the store and the stack refer to the same X509 objects
  // that were offered and make no copies. A certificate in the chain that was not offered gets a
  // new context.
  CertContextPtr ContextOf(X509* certificate) const {
    for (const CertContextPtr& offered : m_all) {
      if (offered->Certificate() == certificate) {
        return offered;
      }
    }
    return CertContext::FromX509(certificate);
  }

 private:
  std::vector<CertContextPtr> m_all;
};

// Records every objection and lets the validation go on, so that each level's objections are
// known, not only the first one found.
int RecordFault(int ok, X509_STORE_CTX* context) {
  if (ok == 0) {
    // BuildCertificatePath sets the app data to the faults of the path it returns; the cast relies
    // on that exact type.
    auto* faults = static_cast<std::vector<PathFault>*>(X509_STORE_CTX_get_app_data(context));
    const int error = X509_STORE_CTX_get_error(context);
    // The policy tree is judged for the whole path, whatever depth the context last named: the
    // certificate judged is the one left without an acceptable policy.
    const int depth =
        error == X509_V_ERR_NO_EXPLICIT_POLICY ? 0 : X509_STORE_CTX_get_error_depth(context);
    faults->push_back({depth, error});
  }
  // 1 tells OpenSSL to go on. X509_verify_cert may therefore succeed although faults were
  // recorded.
  return 1;
}

bool AddAnchor(X509_STORE* store, Offered& offered, const CertContextPtr& anchor) {
  offered.Add(anchor);
  // A null anchor counts as added; false means only that the store could not take a certificate.
  return !anchor || X509_STORE_add_cert(store, anchor->Certificate()) == 1;
}

X509StorePtr AnchorStore(const PathSources& sources, Offered& offered) {
  X509StorePtr store(X509_STORE_new());
  if (!store) {
    return nullptr;
  }
  for (const CertStore* anchors : sources.anchorStores) {
    if (anchors == nullptr) {
      continue;
    }
    for (const CertContextPtr& anchor : anchors->Certificates()) {
      if (!AddAnchor(store.get(), offered, anchor)) {
        return nullptr;
      }
    }
  }
  for (const CertContextPtr& anchor : sources.anchors) {
    if (!AddAnchor(store.get(), offered, anchor)) {
      return nullptr;
    }
  }
  return store;
}

bool Push(STACK_OF(X509) * stack, Offered& offered, const CertContextPtr& certificate) {
  offered.Add(certificate);
  // The push takes no reference of its own, so the context kept in offered is what keeps the
  // certificate alive. sk_X509_push returns the new number of entries, 0 on failure.
  return !certificate || sk_X509_push(stack, certificate->Certificate()) > 0;
}

X509BorrowedStackPtr IntermediateStack(const PathSources& sources, Offered& offered) {
  X509BorrowedStackPtr stack(sk_X509_new_null());
  if (!stack) {
    return nullptr;
  }
  for (const CertStore* intermediates : sources.intermediateStores) {
    if (intermediates == nullptr) {
      continue;
    }
    for (const CertContextPtr& certificate : intermediates->Certificates()) {
      if (!Push(stack.get(), offered, certificate)) {
        return nullptr;
      }
    }
  }
  for (const CertContextPtr& certificate : sources.intermediates) {
    if (!Push(stack.get(), offered, certificate)) {
      return nullptr;
    }
  }
  return stack;
}

// RFC 5280's policy processing with its default initial policy set, anyPolicy (without one
// OpenSSL accepts no policy where a CA requires an explicit one).
bool AskPolicyProcessing(X509_VERIFY_PARAM* param) {
  using ObjectPtr = kz4::openssl::Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
  ObjectPtr anyPolicy(OBJ_dup(OBJ_nid2obj(NID_any_policy)));
  // The parameters take the object over only on success; after a failure anyPolicy still owns and
  // frees it.
  if (!anyPolicy || X509_VERIFY_PARAM_add0_policy(param, anyPolicy.get()) != 1) {
    return false;
  }
  anyPolicy.release();  // the parameters own it now
  return X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_POLICY_CHECK) == 1;
}

bool SetParameters(X509_STORE_CTX* context, const PathSources& sources) {
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
  if (sources.at) {
    X509_VERIFY_PARAM_set_time(param, *sources.at);
  } else {
    // Without this flag OpenSSL would judge the dates against the present time.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_NO_CHECK_TIME);
  }
  if (sources.anchorsNeedNoRoot) {
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  } else {
    X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  }
  return AskPolicyProcessing(param);
}

// A path that could not even be attempted: the certificate alone, with OpenSSL's own code.
CertificatePath NotAttempted(const CertContextPtr& certificate) {
  CertificatePath path;
  path.chain.push_back(certificate);
  // The fault keeps Trusted() false, and depth 0 matches the one certificate in the chain, so
  // PathFaultText can name it.
  path.faults.push_back({0, X509_V_ERR_OUT_OF_MEM});
  return path;
}

}  // namespace

CertificatePath BuildCertificatePath(const CertContextPtr& certificate,
                                     const PathSources& sources) {
  // Declared before the store, the stack and the context, so it is destroyed after them and the
  // certificates they point to outlive them.
  Offered offered;
  offered.Add(certificate);
  const X509StorePtr store = AnchorStore(sources, offered);
  const X509BorrowedStackPtr intermediates = IntermediateStack(sources, offered);
  const StoreContextPtr context(X509_STORE_CTX_new());
  // The order matters: the pointers are checked before they are used, and the parameters can be
  // set only once the context is initialised.
  if (!store || !intermediates || !context ||
      X509_STORE_CTX_init(context.get(), store.get(), certificate->Certificate(),
                          intermediates.get()) != 1 ||
      !SetParameters(context.get(), sources)) {
    return NotAttempted(certificate);
  }
  CertificatePath path;
  // Set after X509_STORE_CTX_init, which resets both the app data and the callback.
  X509_STORE_CTX_set_app_data(context.get(), &path.faults);
  X509_STORE_CTX_set_verify_cb(context.get(), RecordFault);
  // A validation can fail without calling the callback, for instance on an internal error. The
  // context's own error is then recorded, or the path would pass as trusted.
  if (X509_verify_cert(context.get()) != 1 && path.faults.empty()) {
    path.faults.push_back(
        {X509_STORE_CTX_get_error_depth(context.get()), X509_STORE_CTX_get_error(context.get())});
  }
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
  // sk_X509_num gives -1 for a null stack, so a missing chain just skips the loop.
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    path.chain.push_back(offered.ContextOf(sk_X509_value(chain, i)));
  }
  // Callers can count on at least the judged certificate being at depth 0.
  if (path.chain.empty()) {
    path.chain.push_back(certificate);
  }
  return path;
}

CertificatePath PathEndingAt(std::span<const CertContextPtr> walked, const CertContextPtr& anchor) {
  const CertContextPtr anchors[] = {anchor};
  // The first certificate is judged and the rest only link: for A, B, C the intermediates are B
  // and C, for A alone there are none. The spans point into walked and the local array, which both
  // last until the call returns.
  return BuildCertificatePath(walked.front(), {.anchorStores = {},
                                               .anchors = anchors,
                                               .intermediateStores = {},
                                               .intermediates = walked.subspan(1),
                                               .at = std::nullopt,
                                               .anchorsNeedNoRoot = true});
}

std::string PathFaultText(const CertificatePath& path, const PathFault& fault) {
  const size_t depth = static_cast<size_t>(fault.depth);
  const std::string subject =
      depth < path.chain.size() && path.chain[depth] ? SubjectX500Name(*path.chain[depth]) : "";
  return subject + ": " + X509_verify_cert_error_string(fault.error);
}

}  // namespace kz4::certstore
