// The reference resolver of a KZ4XMLDSig object: a URI that an entry of the reference list
// names (exactly, in its narrow or its UTF-16 form) is served from that entry's content; any
// other URI, or an entry without content, is rewritten into an address and read through the
// project's one address reader ("file:///" paths and "http://" addresses only).
#pragma once

#include <optional>
#include <string>
#include <xsec/framework/XSECURIResolver.hpp>

#include "KZ4XMLDSigExport.h"
#include "ReferenceEntry.h"

class KZ4XMLDSIG_API MemoryURIResolver : public XSECURIResolver {
 public:
  // Borrows the list; it must outlive the resolver and its clones.
  explicit MemoryURIResolver(const ReferenceEntry* references);

  xercesc::BinInputStream* resolveURI(const XMLCh* uri) override;
  XSECURIResolver* clone() override;
  void setBaseURI(const XMLCh* uri) override;

  // The address a URI that no entry serves is read from. Shorter than 2 characters:
  // "file://" and the URI; exactly 2: "file:///" and the URI; longer: unchanged when it begins
  // with "http" or "file:", else "file:///", the base URI and the URI, where a base or URI that
  // is already an absolute path keeps one leading "/". Every backslash after the first
  // character becomes "/".
  static std::string Address(std::string_view uri, const std::optional<std::string>& base);

 private:
  std::optional<std::u16string> m_baseUri;
  const ReferenceEntry* m_references;
};
