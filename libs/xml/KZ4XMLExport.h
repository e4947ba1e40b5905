// Marks the class KZ4XML exports.
#pragma once

#define KZ4XML_API __attribute__((visibility("default")))
