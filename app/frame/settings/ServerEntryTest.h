// What the Test button of the CRL and OCSP server entry dialog does, apart from the dialog: the
// issuer certificate found by its thumbprint, and the two server tests. The tests block on the
// network and run on the dialog's worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The DER bytes of the certificate whose SHA-1 thumbprint is the text (40 hexadecimal digits),
// looked for in the current user's "MY", then "CA", then "ROOT" store; nothing when none holds
// it.
std::optional<std::vector<uint8_t>> FindIssuerByThumbprint(std::u16string_view thumbprint);

// Reads the CRL the address names (an "http://" download within the HTTP layer's deadline, or a
// "file:///" file; DER, PEM or base64) and installs it into the current user's "CA" store when
// the issuer certificate signed it. True when it was installed. Nothing is installed once `stop`
// is set.
bool TestCrlServer(const std::string& address, const std::vector<uint8_t>& issuerDer,
                   const std::atomic<int32_t>& stop);

// Asks the OCSP responder at the address about the issuer certificate's serial number under the
// issuer's name and key; true when an answer that passes the OCSP checks carried a status for it
// (good, revoked or unknown).
bool TestOcspServer(const std::string& address, const std::vector<uint8_t>& issuerDer);
