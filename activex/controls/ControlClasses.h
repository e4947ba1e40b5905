// The two control classes of the web control library as the registry knows them: what its
// registration writes through the shared class registration, and what the installation
// checker looks for and removes. Header only, so the checker need not load the library.
#pragma once

#include <string_view>

#include "ClassRegistration.h"

namespace kz4::activex {

inline constexpr std::string_view LIBID_KZ4ActiveX = "{A1BD4528-AFB4-4B08-BAB4-934B0AD81DDC}";

namespace detail {
inline constexpr std::string_view kTypeLibraryText = "KZ4ActiveX 0.1 - Kontrolka do obslugi XMLDSig i XAdES";
// Both controls: the type library's version 1.0, apartment threading, and the control entries
// (MiscStatus\1 "131473", Version "1.0").
inline constexpr registry::ControlEntries kControlEntries = {"131473", "1.0"};
}  // namespace detail

inline constexpr registry::ClassDescription kXadesControlClass = {
    "{330288CB-4EEC-4C6A-B001-BD4FD0356E91}", "KZ4XADES Object", "KZ4ActiveX.KZ4XADES.0.3", "KZ4ActiveX.KZ4XADES",
    LIBID_KZ4ActiveX, "1.0", detail::kTypeLibraryText, "apartment",
    "{47819123-24D4-430C-9328-6FB827EF8A80}", "IKZ4XADES", detail::kControlEntries};

inline constexpr registry::ClassDescription kXmlDsigControlClass = {
    "{715B777F-3005-4C9C-8B7F-99C3C24D5704}", "KZ4XMLDSIG Object", "KZ4ActiveX.KZ4XMLDSIG.1", "KZ4ActiveX.KZ4XMLDSIG",
    LIBID_KZ4ActiveX, "1.0", detail::kTypeLibraryText, "apartment",
    "{19D05750-4150-492B-8283-E124DE7D5F45}", "IKZ4XMLDSIG", detail::kControlEntries};

// Both classes, in the order the library registers them.
inline constexpr const registry::ClassDescription* kControlClasses[] = {&kXadesControlClass, &kXmlDsigControlClass};

}  // namespace kz4::activex
