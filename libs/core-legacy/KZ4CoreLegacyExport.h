// Marks the classes the older core library exports; everything else stays inside it.
#pragma once

#define KZ4CORELEGACY_API __attribute__((visibility("default")))
