// Marks the classes KZ4XMLDSig exports; everything else stays inside the library.
#pragma once

#define KZ4XMLDSIG_API __attribute__((visibility("default")))
