// Fields of one DER certificate read through its ASN.1-as-XML form, as the inspection getters
// hand them out: the issuer name text, the serial number octets and the OCSP responder address.
#pragma once

#include <string>
#include <vector>

namespace kz4::xades {

// The issuer Name's attributes from the last RDN to the first, each "label=value" joined by ","
// with nothing escaped; only the first attribute of a multi-valued RDN. Empty when unreadable.
std::string IssuerNameText(const std::vector<unsigned char>& der);

// The serial number INTEGER's content octets exactly as encoded (a leading 00 kept).
std::vector<unsigned char> SerialNumberOctets(const std::vector<unsigned char>& der);

// The location of the first access description of the authority information access extension
// when that description is an OCSP one; empty otherwise.
std::string OcspResponderAddress(const std::vector<unsigned char>& der);

}  // namespace kz4::xades
