// One analysed signature of the signature document: its signer's certificate (once analysed)
// and the value of its Id attribute.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core-legacy/KZ4Certificate.h"

struct KZ4XMLSignatureNode {
  std::unique_ptr<kz4::legacy::KZ4Certificate> certificate;  // the older holder
  std::unique_ptr<KZ4XMLSignatureNode> next;
  std::optional<std::string> id;  // UTF-8
};
