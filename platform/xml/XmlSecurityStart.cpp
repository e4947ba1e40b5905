/*
 * Ties the start and end of both libraries to one function-local static, so concurrent first calls
 * still initialise them once.
 */
#include "XmlSecurityStart.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "OutsideReadsRefused.h"

namespace kz4::xml {
namespace {

class XmlSecurityLifetime {
 public:
  XmlSecurityLifetime() {
    xercesc::XMLPlatformUtils::Initialize();
    XSECPlatformUtils::Initialise();
    OutsideReadsRefused::HookXercesAccess();
  }
  ~XmlSecurityLifetime() {
    // Ends in reverse order of the start, since xml-security-c is built on Xerces-C.
    XSECPlatformUtils::Terminate();
    xercesc::XMLPlatformUtils::Terminate();
  }
  XmlSecurityLifetime(const XmlSecurityLifetime&) = delete;
  XmlSecurityLifetime& operator=(const XmlSecurityLifetime&) = delete;
};

}  // namespace

void StartXmlSecurity() { static XmlSecurityLifetime lifetime; }

}  // namespace kz4::xml
