// Marks the classes KZ4Core exports; everything else in the library stays hidden.
#pragma once

#define KZ4CORE_API __attribute__((visibility("default")))
