// Readings of a signature document's text that only word a verdict: the start tags' local names
// and attributes, read without any check of the document (the engine has checked it).
#pragma once

#include <string>

// The name of the digest algorithm ("SHA-256") of the first Reference whose URI is `uri`; empty
// when there is none or it names no algorithm.
std::u16string ReferenceDigestAlgorithmName(const std::u16string& document, const std::u16string& uri);

// What goes in front of a signature's own text to read it as a document of its own.
inline constexpr char16_t kOwnSignatureDeclaration[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// The Id attribute of the element the text holds first (a signature's own text); empty when it
// has none.
std::u16string RootElementId(const std::u16string& text);

// Whether the element with that Id is a SignedProperties element.
bool IsSignedPropertiesId(const std::u16string& document, const std::u16string& id);
