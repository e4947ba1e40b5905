/*
 * Rewrites the two XPointer forms to plain URIs by matching their fixed text, without parsing
 * XPointer in general. Both functions rest on XPointerId, so they agree on which URIs count.
 */
#include "SameDocumentUri.h"

namespace kz4::xades {
namespace {

constexpr std::string_view kWholeDocument = "#xpointer(/)";
constexpr std::string_view kIdOpen = "#xpointer(id(";
constexpr std::string_view kIdClose = "))";

// The Id an "#xpointer(id('ID'))" URI names; empty for any other URI.
std::string_view XPointerId(std::string_view uri) {
  if (!uri.starts_with(kIdOpen) || !uri.ends_with(kIdClose)) {
    return {};
  }
  // The lengths cannot underflow: the opening ends in "(", so it never overlaps "))".
  const std::string_view quoted =
      uri.substr(kIdOpen.size(), uri.size() - kIdOpen.size() - kIdClose.size());
  // Three characters are two quotes and an Id of one; "#xpointer(id('a'))" gives "a", then "#a".
  if (quoted.size() < 3 || (quoted.front() != '\'' && quoted.front() != '"') ||
      quoted.back() != quoted.front()) {
    return {};
  }
  const std::string_view id = quoted.substr(1, quoted.size() - 2);
  return id.find_first_of("'\"") == std::string_view::npos ? id : std::string_view();
}

}  // namespace

std::string SameDocumentUri(std::string_view uri) {
  if (uri == kWholeDocument) {
    return {};
  }
  const std::string_view id = XPointerId(uri);
  return id.empty() ? std::string(uri) : "#" + std::string(id);
}

bool IsXPointerUri(std::string_view uri) {
  return uri == kWholeDocument || !XPointerId(uri).empty();
}

}  // namespace kz4::xades
