// Signatures holding many stored items (signature time stamps, certificate and CRL values,
// archive time stamps) and the engine's readers and checks walking them: the work must grow with
// the document, not with the square of its items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kz4bench {

enum class StoredKind { kStamps, kValues, kArchives };

// The kind named "stamps", "values" or "archives"; throws std::invalid_argument otherwise.
StoredKind StoredKindNamed(const std::string& name);

// The text a signature time stamp of the first signature of signedDocument covers, for a token
// made outside (openssl ts). Throws std::runtime_error when there is none.
std::string StampedText(const std::string& signedDocument);

// signedDocument (one engine signature) with count items of the kind in its unsigned signature
// properties: stamps, count SignatureTimeStamps holding tokenDer; values, count certificate
// values (certificateDer) and count CRL values (crlDer); archives, one SignatureTimeStamp and
// count ArchiveTimeStamps, each holding tokenDer.
std::string WithStoredItems(const std::string& signedDocument, StoredKind kind, size_t count,
                            const std::string& tokenDer, const std::string& certificateDer,
                            const std::string& crlDer);

// One pass of the engine over the items, as a program reads them: stamps, GetXadesType,
// ReadXadesTCertificate and VerifyXadesT of the signature time stamps; values, ReadDataXadesXL
// and every certificate and CRL handed out; archives, VerifyXadesT and ReadXadesTCertificate
// for each archive stamp in turn (each answered as a stamp over the signature value alone, the
// token being the signature time stamp's). Throws std::runtime_error when an answer is not the one
// a sound document gets; answers the number of items read.
size_t ReadStoredItems(const std::string& document, StoredKind kind);

// VerifyXadesT(index) of the document's signature, the document loaded first: the cost of one
// archive stamp's check, for a profiler to count. Answers VerifyXadesT's result.
int32_t CheckArchiveStamp(const std::string& document, int32_t index);

}  // namespace kz4bench
