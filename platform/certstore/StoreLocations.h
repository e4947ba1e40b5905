// Where the stores live. The store root holds a folder per store and the key folder; the system
// part root, when set, holds the read-only part of each store.
#pragma once

#include <filesystem>
#include <optional>

namespace kz4::certstore {

// The override when one is set, else KZ4_STORE_DIR, else $XDG_DATA_HOME/kz4/stores, else
// $HOME/.local/share/kz4/stores. Empty only when none of them is set.
std::filesystem::path StoreRoot();
// Tests point the stores at a folder of their own; nothing restores the lookup above.
void SetStoreRoot(std::optional<std::filesystem::path> root);

// The override of the read-only part: a folder with one sub-folder per store (named as
// CanonicalStoreName gives), whose .der/.cer files are DER certificates, .crt/.pem files PEM
// certificates (bundles too) and .crl files DER revocation lists. Without it only "ROOT" has a
// read-only part: the PEM bundle of Debian's trusted CA certificates, SystemCaBundle().
std::optional<std::filesystem::path> SystemPartRoot();
void SetSystemPartRoot(std::optional<std::filesystem::path> root);

// /etc/ssl/certs/ca-certificates.crt.
std::filesystem::path SystemCaBundle();

}  // namespace kz4::certstore
