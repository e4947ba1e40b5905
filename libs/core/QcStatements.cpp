/*
 * Reads what a certificate says of itself: its QC statements and its policy identifiers.
 * ReadQcStatements finds the extension, Elements opens its bytes as a generic SEQUENCE, and
 * ReadStatement adds the findings of each member to one shared result. A member that does not read
 * discards what earlier members yielded, so the caller gets a complete reading or `readable`
 * false. The owning pointers hold the decoded stacks; the elements taken from them are borrowed
 * and must not outlive them.
 */
#include "QcStatements.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <optional>

#include "OpenSslOwned.h"

namespace kz4::core {
namespace {

void FreeTypes(STACK_OF(ASN1_TYPE) * stack) { sk_ASN1_TYPE_pop_free(stack, ASN1_TYPE_free); }
using SequencePtr = kz4::openssl::Owned<STACK_OF(ASN1_TYPE), FreeTypes>;
void FreePolicies(CERTIFICATEPOLICIES* policies) { CERTIFICATEPOLICIES_free(policies); }
using PoliciesPtr = kz4::openssl::Owned<CERTIFICATEPOLICIES, FreePolicies>;

// The elements of a whole DER SEQUENCE; nothing when the bytes are anything else.
std::optional<SequencePtr> Elements(const unsigned char* der, long length) {
  const unsigned char* p = der;
  SequencePtr sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, length));
  // The decoder moves `p` past what it consumed, so a `p` short of the end means bytes trail the
  // SEQUENCE.
  if (!sequence || p != der + length) {
    return std::nullopt;
  }
  return sequence;
}

std::optional<SequencePtr> ElementsOf(const ASN1_TYPE* value) {
  if (value == nullptr || value->type != V_ASN1_SEQUENCE) {
    return std::nullopt;
  }
  return Elements(value->value.sequence->data, value->value.sequence->length);
}

std::string Dotted(const ASN1_OBJECT* object) {
  char text[128];
  // The last argument asks for digits, not a registered name. OBJ_obj2txt returns the length the
  // whole text needs, so 128 or more means it was cut; an empty string then stands in for a
  // partial OID.
  const int length = OBJ_obj2txt(text, sizeof text, object, 1);
  return length > 0 && length < static_cast<int>(sizeof text) ? std::string(text, length)
                                                               : std::string();
}

// One statement: its id, and for QcType its values. False when it is not SEQUENCE {OID, ...}.
bool ReadStatement(const ASN1_TYPE* statement, QcStatements& out) {
  const std::optional<SequencePtr> parts = ElementsOf(statement);
  if (!parts || sk_ASN1_TYPE_num(parts->get()) < 1) {
    return false;
  }
  const ASN1_TYPE* id = sk_ASN1_TYPE_value(parts->get(), 0);
  if (id->type != V_ASN1_OBJECT) {
    return false;
  }
  const std::string oid = Dotted(id->value.object);
  // The flags only accumulate over the statements, and an id unknown here passes without effect.
  out.compliance = out.compliance || oid == kQcComplianceOid;
  out.sscd = out.sscd || oid == kQcSscdOid;
  if (oid != kQcTypeOid) {
    return true;
  }
  // QcType must be exactly {OID, SEQUENCE OF OID}. An empty inner SEQUENCE passes and declares no
  // type.
  const std::optional<SequencePtr> types =
      sk_ASN1_TYPE_num(parts->get()) == 2 ? ElementsOf(sk_ASN1_TYPE_value(parts->get(), 1))
                                          : std::nullopt;
  if (!types) {
    return false;
  }
  for (int i = 0; i < sk_ASN1_TYPE_num(types->get()); ++i) {
    const ASN1_TYPE* type = sk_ASN1_TYPE_value(types->get(), i);
    if (type->type != V_ASN1_OBJECT) {
      return false;
    }
    out.types.push_back(Dotted(type->value.object));
  }
  return true;
}

QcStatements Unreadable() {
  QcStatements none;
  none.readable = false;
  return none;
}

}  // namespace

QcStatements ReadQcStatements(const X509* certificate) {
  QcStatements read;
  const int at = X509_get_ext_by_NID(certificate, NID_qcStatements, -1);
  if (at < 0) {
    return read;
  }
  // A second qcStatements extension is outside RFC 5280: nothing is taken from either.
  X509_EXTENSION* extension = X509_get_ext(certificate, at);
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
  // Searching on from `at` finds only a later extension of the same kind.
  const std::optional<SequencePtr> statements =
      X509_get_ext_by_NID(certificate, NID_qcStatements, at) >= 0
          ? std::nullopt
          : Elements(ASN1_STRING_get0_data(value), ASN1_STRING_length(value));
  if (!statements) {
    return Unreadable();
  }
  for (int i = 0; i < sk_ASN1_TYPE_num(statements->get()); ++i) {
    if (!ReadStatement(sk_ASN1_TYPE_value(statements->get(), i), read)) {
      return Unreadable();
    }
  }
  return read;
}

std::vector<std::string> CertificatePolicyOids(const X509* certificate) {
  std::vector<std::string> oids;
  const PoliciesPtr policies(static_cast<CERTIFICATEPOLICIES*>(
      X509_get_ext_d2i(certificate, NID_certificate_policies, nullptr, nullptr)));
  // The pointer is null for an absent extension, but also for a repeated or undecodable one; all
  // give an empty list.
  for (int i = 0; policies && i < sk_POLICYINFO_num(policies.get()); ++i) {
    oids.push_back(Dotted(sk_POLICYINFO_value(policies.get(), i)->policyid));
  }
  return oids;
}

}  // namespace kz4::core
