// The import commands of korvandel-certs: a PKCS#12 file or a certificate with its key into
// "MY" (the key into the key folder, named by the certificate's key-container property, so that
// the chooser and signing find it), certificates into a named store, a revocation list.
#pragma once

#include <string>

#include "CertsExit.h"

class CertsImporter {
 public:
  static CertsOutcome ImportPfx(const std::string& path);
  static CertsOutcome ImportCertificateWithKey(const std::string& certificatePath,
                                               const std::string& keyPath);
  static CertsOutcome ImportCertificates(const std::string& path, const std::string& store);
  static CertsOutcome ImportCrl(const std::string& path, const std::string& store);
};
