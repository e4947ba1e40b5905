#include "CertificateOnHold.h"

bool IsCertificateOnHold(const X509*, const X509_CRL*) { return false; }
