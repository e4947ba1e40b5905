// The reference resolver of a KZ4XMLDSig object: a URI that an entry of the reference list
// names (exactly, in its narrow or its UTF-16 form) is served from that entry's content; any
// other URI, or an entry without content, is rewritten into an address and read through the
// project's one address reader ("file:///" paths and "http://" addresses only). While a
// signature is verified the resolver reaches less: a URI no entry serves is read only when it
// names a regular file under the base folder (opened once beneath the folder, no link followed),
// never from the network, so a signature cannot make the verifier fetch a remote address or read
// files elsewhere on the machine.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <xsec/framework/XSECURIResolver.hpp>

#include "KZ4XMLDSigExport.h"
#include "ReferenceEntry.h"

class KZ4XMLDSIG_API MemoryURIResolver : public XSECURIResolver {
 public:
  // What a URI that no entry serves may reach.
  enum class Reach {
    kAnyAddress,      // signing: the files and web addresses the caller named
    kUnderBaseFolder  // verifying: regular files under the base folder only
  };

  // Borrows the list; it must outlive the resolver and its clones.
  explicit MemoryURIResolver(const ReferenceEntry* references, Reach reach = Reach::kAnyAddress);

  xercesc::BinInputStream* resolveURI(const XMLCh* uri) override;
  XSECURIResolver* clone() override;
  void setBaseURI(const XMLCh* uri) override;

  // From now on `uri` (exactly as a reference names it) is served as `bytes`, by this resolver and
  // all its clones, before any entry or file: the check of a signature's references hands the
  // decoder's text on this way to the transforms that parse it.
  void ServeInstead(const std::u16string& uri, std::string bytes);

  // For a URI an entry serves with an XML text given in UTF-16 (the UTF-16 SetXMLToSign): that
  // text in UTF-8, its declaration naming UTF-8; nothing otherwise. Its characters are the ones
  // given; its bytes (UTF-16 units without a mark) are what a reference without transforms
  // digests.
  std::optional<std::string> GivenTextUtf8(const XMLCh* uri) const;

  // The address a URI that no entry serves is read from. Shorter than 2 characters:
  // "file://" and the URI; exactly 2: "file:///" and the URI; longer: unchanged when it begins
  // with "http" or "file:", else "file:///", the base URI and the URI, where a base or URI that
  // is already an absolute path keeps one leading "/". Every backslash after the first
  // character becomes "/".
  static std::string Address(std::string_view uri, const std::optional<std::string>& base);

  // Where a URI that no entry serves lies under the base folder: the folder and the path beneath
  // it, taken as written ("." and ".." read lexically, no link looked at: the file is opened
  // beneath the folder with no link followed). Nothing when there is no base, for a web address,
  // and for a path that leaves the folder or names the folder itself.
  struct PlaceUnderBase {
    std::string folder;
    std::string relative;
    bool operator==(const PlaceUnderBase&) const = default;
  };
  static std::optional<PlaceUnderBase> UnderBase(std::string_view uri,
                                                 const std::optional<std::string>& base);

 private:
  std::optional<std::u16string> m_baseUri;
  const ReferenceEntry* m_references;
  Reach m_reach;
  // What was read by address or from a file, by where it was read, shared with the clones.
  std::shared_ptr<std::map<std::string, std::vector<unsigned char>>> m_read =
      std::make_shared<std::map<std::string, std::vector<unsigned char>>>();
  // What ServeInstead set, by URI, shared with the clones.
  std::shared_ptr<std::map<std::u16string, std::string>> m_instead =
      std::make_shared<std::map<std::u16string, std::string>>();
};
