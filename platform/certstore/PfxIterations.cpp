#include "PfxIterations.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include "LibrarySettings.h"

namespace kz4::certstore {

namespace {

// An ASN.1 INTEGER within the limit. Negative or unreadable counts are left to OpenSSL, which
// refuses them itself.
bool CountWithinLimit(const ASN1_INTEGER* count, uint64_t limit) {
  if (count == nullptr) {
    return true;  // absent: the DER default of one iteration
  }
  uint64_t value = 0;
  if (ASN1_INTEGER_get_uint64(&value, count) != 1) {
    ERR_clear_error();
    // Does not fit 64 bits unsigned: either far too large or negative.
    return ASN1_STRING_length(count) > 0 && (ASN1_STRING_get0_data(count)[0] & 0x80) != 0;
  }
  return value <= limit;
}

template <typename Params>
Params* UnpackParams(const X509_ALGOR* algorithm, const ASN1_ITEM* item) {
  int type = 0;
  const void* value = nullptr;
  X509_ALGOR_get0(nullptr, &type, &value, algorithm);
  if (type != V_ASN1_SEQUENCE || value == nullptr) {
    return nullptr;
  }
  ASN1_TYPE wrapped{};
  wrapped.type = V_ASN1_SEQUENCE;
  wrapped.value.sequence = static_cast<ASN1_STRING*>(const_cast<void*>(value));
  return static_cast<Params*>(ASN1_TYPE_unpack_sequence(item, &wrapped));
}

// PKCS#5 v2 (PBKDF2) and the PKCS#12 and PKCS#5 v1 schemes. Other schemes derive nothing by
// iteration count and pass.
bool AlgorithmWithinLimit(const X509_ALGOR* algorithm, uint64_t limit) {
  if (algorithm == nullptr) {
    return true;
  }
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  const int nid = OBJ_obj2nid(oid);
  if (nid == NID_pbes2) {
    PBE2PARAM* pbe2 = UnpackParams<PBE2PARAM>(algorithm, ASN1_ITEM_rptr(PBE2PARAM));
    if (pbe2 == nullptr) {
      ERR_clear_error();
      return true;  // unreadable parameters: the decryption fails on its own
    }
    bool within = true;
    const ASN1_OBJECT* kdf = nullptr;
    X509_ALGOR_get0(&kdf, nullptr, nullptr, pbe2->keyfunc);
    if (OBJ_obj2nid(kdf) == NID_id_pbkdf2) {
      PBKDF2PARAM* pbkdf2 = UnpackParams<PBKDF2PARAM>(pbe2->keyfunc, ASN1_ITEM_rptr(PBKDF2PARAM));
      within = pbkdf2 == nullptr || CountWithinLimit(pbkdf2->iter, limit);
      PBKDF2PARAM_free(pbkdf2);
    }
    PBE2PARAM_free(pbe2);
    ERR_clear_error();
    return within;
  }
  if (EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr) == 1) {
    PBEPARAM* pbe = UnpackParams<PBEPARAM>(algorithm, ASN1_ITEM_rptr(PBEPARAM));
    const bool within = pbe == nullptr || CountWithinLimit(pbe->iter, limit);
    PBEPARAM_free(pbe);
    ERR_clear_error();
    return within;
  }
  return true;
}

// Calls check(safe) for each part of the file while it answers true; false when one did not.
template <typename Check>
bool EverySafe(PKCS12* p12, Check&& check) {
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  if (safes == nullptr) {
    ERR_clear_error();
    return true;  // nothing readable: PKCS12_parse refuses the file
  }
  bool within = true;
  for (int i = 0; within && i < sk_PKCS7_num(safes); ++i) {
    within = check(sk_PKCS7_value(safes, i));
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  ERR_clear_error();
  return within;
}

}  // namespace

uint64_t PfxMaxIterations() {
  return kz4::settings::LookupPositive("KZ4_PFX_MAX_ITERATIONS").value_or(kDefaultPfxMaxIterations);
}

bool PfxIterationsWithinLimit(PKCS12* p12, uint64_t limit) {
  if (PKCS12_mac_present(p12)) {
    const ASN1_INTEGER* macIterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIterations, p12);
    if (!CountWithinLimit(macIterations, limit)) {
      return false;
    }
  }
  return EverySafe(p12, [limit](PKCS7* safe) {
    const int type = OBJ_obj2nid(safe->type);
    if (type == NID_pkcs7_encrypted) {
      return safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr ||
             AlgorithmWithinLimit(safe->d.encrypted->enc_data->algorithm, limit);
    }
    if (type != NID_pkcs7_data) {
      return true;
    }
    STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(safe);
    const bool within = bags == nullptr || PfxSafeBagsWithinLimit(bags, limit);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    return within;
  });
}

bool PfxSafeBagsWithinLimit(const STACK_OF(PKCS12_SAFEBAG) * bags, uint64_t limit) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* algorithm = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
        if (!AlgorithmWithinLimit(algorithm, limit)) {
          return false;
        }
        break;
      }
      case NID_safeContentsBag:
        if (!PfxSafeBagsWithinLimit(PKCS12_SAFEBAG_get0_safes(bag), limit)) {
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace kz4::certstore
