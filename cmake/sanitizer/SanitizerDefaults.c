/* The options every program of the sanitizer tree starts with, before ASAN_OPTIONS and
 * LSAN_OPTIONS add theirs; the test programs and the programs they start (the web host, the
 * main program) are covered alike, however they are started.
 *
 * intercept_tls_get_addr=0: GCC's runtime up to version 13 takes a dynamic TLS block whose start
 * falls 16 bytes into a page for one with a header of glibc 2.19 and reads a range from the two
 * words before it; on newer glibc that is a heap block's start by chance, and the leak check at
 * exit then dies scanning a range that is not one ("Tracer caught signal 11"), failing a program
 * that did nothing wrong now and then. Without the interception the leak check still scans every
 * thread's static TLS and stack. */
__attribute__((visibility("default"), used)) const char* __asan_default_options(void) {
  return "intercept_tls_get_addr=0";
}
