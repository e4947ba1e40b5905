// One signature or countersignature of the loaded file as the verification page shows it: one
// item of the page's tree, what its details list shows and how far its verification got; and the
// walks over a list of them that the page's runs make.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VerifySummary.h"

// State flags of a node.
namespace nodeflag {
inline constexpr int32_t kMarked = 0x1;     // ticked when the run started, not yet started
inline constexpr int32_t kVerifying = 0x2;  // its job is the current one
inline constexpr int32_t kVerified = 0x10;  // its job was collected
}  // namespace nodeflag

struct SignatureNode {
  std::u16string id;       // empty for a signature, the countersignature's Id otherwise
  int32_t signatureIndex = 0;  // position of the signature in the file; 0 for countersignatures
  std::u16string shortName;    // the signer's short name
  // The Id of the signature or countersignature, as its own text says.
  std::u16string elementId;
  // What its tree item says: the short name, followed by the Id and signing time when a sibling
  // has the same signer (SignerLabels.h).
  std::u16string label;
  int32_t formCode = -1;       // form code of the signature as a document of its own
  std::u16string signingTime;
  std::vector<std::u16string> objectReferences;  // "#" references without the "#", last first
  std::vector<std::u16string> fileReferences;    // the other references, last first
  std::u16string commitmentType;                 // empty when none
  std::u16string subject;
  std::u16string issuer;
  std::u16string validTo;
  std::u16string hash;
  bool qualified = false;
  // Not qualified because the trusted list is past its next update: the details say so.
  bool qualifiedListOutdated = false;
  std::u16string stampTime;  // the first time stamp's time; empty when none
  std::u16string authoritySubject;
  std::u16string authorityIssuer;
  std::u16string authorityValidTo;
  bool authorityQualified = false;
  uint8_t criticalExtensionCount = 0;   // signatures only
  uint32_t criticalExtensionKinds = 0;  // signatures only
  int32_t flags = 0;
  std::vector<std::u16string> resultLines;
  // Its job verified it positively: the result lines are a success, not a failure.
  bool verifiedValid = false;
  // The verdict of its last job; read only once it was verified (kVerified).
  SignatureVerdict verdict = SignatureVerdict::NotValid;
  // A countersignature's: the signature it countersigns, by its signer and Id; empty otherwise.
  std::u16string countersigned;
  std::vector<SignatureNode> children;  // its countersignatures
};

// The signatures and countersignatures of the nodes.
inline size_t NodeCount(const std::vector<SignatureNode>& nodes) {
  size_t count = nodes.size();
  for (const SignatureNode& node : nodes) {
    count += NodeCount(node.children);
  }
  return count;
}

// Clears the node's marks and being-verified flags, and those of its countersignatures.
inline void ClearRunFlags(std::vector<SignatureNode>& nodes) {
  for (SignatureNode& node : nodes) {
    node.flags &= ~(nodeflag::kMarked | nodeflag::kVerifying);
    ClearRunFlags(node.children);
  }
}

// The countersignature node of that Id among the nodes and their countersignatures; null when none.
inline const SignatureNode* CountersignatureNode(const std::vector<SignatureNode>& nodes, const std::u16string& id) {
  for (const SignatureNode& node : nodes) {
    if (!node.id.empty() && node.id == id) {
      return &node;
    }
    if (const SignatureNode* child = CountersignatureNode(node.children, id)) {
      return child;
    }
  }
  return nullptr;
}

// Whether a node marked for the run still waits for its job.
inline bool AnyMarked(const std::vector<SignatureNode>& nodes) {
  return std::any_of(nodes.begin(), nodes.end(), [](const SignatureNode& node) {
    return (node.flags & nodeflag::kMarked) != 0 || AnyMarked(node.children);
  });
}
