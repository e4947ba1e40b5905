// Owning pointers for the OpenSSL protocol types (OCSP, time stamps, CMS, stores), each with its
// releasing function named once, as OpenSslOwned.h does for certificates and keys.
#pragma once

#include <openssl/cms.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509_vfy.h>

#include "OpenSslOwned.h"

namespace kz4::openssl {

using OcspRequestPtr = Owned<OCSP_REQUEST, OCSP_REQUEST_free>;
using OcspResponsePtr = Owned<OCSP_RESPONSE, OCSP_RESPONSE_free>;
using OcspBasicResponsePtr = Owned<OCSP_BASICRESP, OCSP_BASICRESP_free>;
using OcspCertIdPtr = Owned<OCSP_CERTID, OCSP_CERTID_free>;
using TsRequestPtr = Owned<TS_REQ, TS_REQ_free>;
using TsResponsePtr = Owned<TS_RESP, TS_RESP_free>;
using TsTstInfoPtr = Owned<TS_TST_INFO, TS_TST_INFO_free>;
using Pkcs7Ptr = Owned<PKCS7, PKCS7_free>;
using CmsContentInfoPtr = Owned<CMS_ContentInfo, CMS_ContentInfo_free>;
using Pkcs7SignerInfoPtr = Owned<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using X509StorePtr = Owned<X509_STORE, X509_STORE_free>;
using X509NamePtr = Owned<X509_NAME, X509_NAME_free>;
using Asn1TypePtr = Owned<ASN1_TYPE, ASN1_TYPE_free>;

// A stack that borrows its certificates: freeing it leaves them alone.
inline void FreeX509StackOnly(STACK_OF(X509) * stack) { sk_X509_free(stack); }
using X509BorrowedStackPtr = Owned<STACK_OF(X509), FreeX509StackOnly>;

// A stack that borrows its revocation lists.
inline void FreeX509CrlStackOnly(STACK_OF(X509_CRL) * stack) { sk_X509_CRL_free(stack); }
using X509CrlBorrowedStackPtr = Owned<STACK_OF(X509_CRL), FreeX509CrlStackOnly>;

// A verification context.
using X509StoreCtxPtr = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;

}  // namespace kz4::openssl
