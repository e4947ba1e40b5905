/*
 * Counts how many signatures of a batch document hold, using libxmlsec1 over one libxml2 tree. The
 * object's lifetime brackets the library's process-wide state, so it must exist throughout each
 * VerifyAll call. Within a call the record identifiers are registered first, since references are
 * resolved through them, and then each signature gets its own context while sharing one keys
 * manager.
 */
#include "XmlsecLibVerifier.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <xmlsec/crypto.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <memory>
#include <stdexcept>

namespace kz4bench {
namespace {

struct FreeDocument {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct DestroyContext {
  void operator()(xmlSecDSigCtx* context) const { xmlSecDSigCtxDestroy(context); }
};
struct DestroyManager {
  void operator()(xmlSecKeysMngr* manager) const { xmlSecKeysMngrDestroy(manager); }
};

// Compares the local name only; the namespace is not looked at.
bool IsElementNamed(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name) != 0;
}

// The records' Id attributes, as "xmlsec1 --id-attr:Id Record" registers them.
void RegisterRecordIds(xmlDoc* document, xmlNode* root) {
  for (xmlNode* child = root->children; child != nullptr; child = child->next) {
    if (!IsElementNamed(child, "Record")) {
      continue;
    }
    xmlAttr* attribute = xmlHasProp(child, BAD_CAST "Id");
    if (attribute == nullptr) {
      continue;
    }
    xmlChar* value = xmlNodeListGetString(document, attribute->children, 1);
    // The first record with a given value keeps it; a duplicate is not added. xmlAddID stores its
    // own copy, so the string is freed below either way.
    if (value != nullptr && xmlGetID(document, value) == nullptr) {
      xmlAddID(nullptr, document, value, attribute);
    }
    xmlFree(value);
  }
}

}  // namespace

XmlsecLibVerifier::XmlsecLibVerifier() {
  xmlInitParser();
  if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0) {
    throw std::runtime_error("libxmlsec1 does not start");
  }
}

// Shuts down in the reverse order of the constructor's starts.
XmlsecLibVerifier::~XmlsecLibVerifier() {
  xmlSecCryptoShutdown();
  xmlSecCryptoAppShutdown();
  xmlSecShutdown();
}

size_t XmlsecLibVerifier::VerifyAll(const std::string& document, size_t& signaturesOut) const {
  signaturesOut = 0;
  const std::unique_ptr<xmlDoc, FreeDocument> parsed(
      xmlReadMemory(document.data(), static_cast<int>(document.size()), "batch.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_HUGE));
  xmlNode* root = parsed == nullptr ? nullptr : xmlDocGetRootElement(parsed.get());
  const std::unique_ptr<xmlSecKeysMngr, DestroyManager> manager(xmlSecKeysMngrCreate());
  if (root == nullptr || manager == nullptr ||
      xmlSecCryptoAppDefaultKeysMngrInit(manager.get()) < 0) {
    throw std::runtime_error("libxmlsec1 cannot read the batch");
  }
  RegisterRecordIds(parsed.get(), root);
  size_t verified = 0;
  for (xmlNode* child = root->children; child != nullptr; child = child->next) {
    if (!IsElementNamed(child, "Signature")) {
      continue;
    }
    ++signaturesOut;
    const std::unique_ptr<xmlSecDSigCtx, DestroyContext> context(
        xmlSecDSigCtxCreate(manager.get()));
    if (context == nullptr) {
      // Already counted in signaturesOut, so a context that cannot be made shows as a signature
      // that did not verify.
      continue;
    }
    context->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
    // A zero return only says that the processing ran to its end; the status tells whether the
    // digests and the signature value matched, so both are needed.
    if (xmlSecDSigCtxVerify(context.get(), child) == 0 &&
        context->status == xmlSecDSigStatusSucceeded) {
      ++verified;
    }
  }
  return verified;
}

}  // namespace kz4bench
