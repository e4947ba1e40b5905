// The References of one signature's SignedInfo, read once: as GetReferenceData finds them by
// path (its first SignedInfo by the ds prefix, then every Reference in the order findNode counts
// them), as ReferenceElement meets them by local name with their URIs, and the URIs a Reference
// of any SignedInfo types as signed properties. The signature reader keeps one while its tree
// stays as it was read, so that each of many references is found without a walk of SignedInfo.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace kz4::xades {

class SignedInfoDirectory {
 public:
  // dsPrefix with its colon, or empty.
  SignedInfoDirectory(const xercesc::DOMNode* signature, const std::string& dsPrefix);
  SignedInfoDirectory(const SignedInfoDirectory&) = delete;
  SignedInfoDirectory& operator=(const SignedInfoDirectory&) = delete;

  bool IsFor(const xercesc::DOMNode* signature, const std::string& dsPrefix) const {
    return signature == m_signature && dsPrefix == m_dsPrefix;
  }
  // GetReferenceData's SignedInfo found by path.
  bool HasSignedInfoByPath() const { return m_signedInfoByPath; }
  // Its Reference at position by path; null when there is none.
  xercesc::DOMNode* ByPath(int32_t position) const;
  // ReferenceElement's answer: the Reference at position of the first SignedInfo when its URI is
  // uri (below 0: the first whose URI is uri); null when there is none.
  const xercesc::DOMNode* ByPosition(int32_t position, const std::string& uri) const;
  // Whether a Reference of any SignedInfo with that URI has the signed-properties Type.
  bool TypedAsSignedProperties(const std::string& uri) const {
    return m_signedPropertiesUris.contains(uri);
  }

 private:
  const xercesc::DOMNode* m_signature;
  std::string m_dsPrefix;
  bool m_signedInfoByPath = false;
  std::vector<xercesc::DOMNode*> m_byPath;
  std::vector<std::pair<const xercesc::DOMNode*, std::string>> m_byName;
  std::unordered_map<std::string, const xercesc::DOMNode*> m_firstWithUri;
  std::unordered_set<std::string> m_signedPropertiesUris;
};

}  // namespace kz4::xades
