// Leaks the leak checker of the sanitizer build does not report for this test program:
// xml-security-c loses the certificate object (and its buffer) it makes while loading a KeyInfo's
// X509Data when the certificate's bytes do not load (DSIGKeyInfoX509::load); the edited-copy tests
// hand it such certificates. The library has no frame pointers, so the stacks stop inside it.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:OpenSSLCryptoProvider::X509\n"
         "leak:libxml-security-c.so\n";
}
