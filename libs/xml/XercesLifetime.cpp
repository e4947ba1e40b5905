// The XML parser's platform services live as long as the library: started when the library is
// loaded, ended when it is unloaded. Xerces-C counts its initialisations, so another library
// that starts and ends them too does not disturb ours.
#include <cstdio>
#include <cstdlib>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "XmlText.h"

namespace {

class XercesLifetime {
 public:
  XercesLifetime() {
    try {
      xercesc::XMLPlatformUtils::Initialize();
    } catch (const xercesc::XMLException& e) {
      // Without the parser the library cannot work: refuse to run, as a failed load would.
      std::fprintf(stderr, "KZ4XML: XML parser initialisation failed: %s\n",
                   kz4::xml::FromXml(e.getMessage()).c_str());
      std::abort();
    }
  }
  ~XercesLifetime() { xercesc::XMLPlatformUtils::Terminate(); }
};

// Constructed before anything else of the library runs (init_priority), destroyed after.
__attribute__((init_priority(200))) XercesLifetime g_xercesLifetime;

}  // namespace
