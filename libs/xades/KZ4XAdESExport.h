// Marks the classes KZ4XAdES exports.
#pragma once

#define KZ4XADES_API __attribute__((visibility("default")))
