// Base64 text as the engine writes it into signatures: standard alphabet, '=' padding, CR LF
// after every 76 characters and none after the last one.
#pragma once

#include <string>
#include <vector>

#include "KZ4XAdESExport.h"

// Decodes standard base64, skipping every character outside the alphabet (line breaks, padding).
// No bytes when nothing decodes.
KZ4XADES_API std::vector<unsigned char> Base64TextToBytes(std::string text);

// The base64 text of the bytes in lines of 76 characters joined by CR LF; empty for no bytes.
KZ4XADES_API std::string BytesToBase64Text(std::vector<unsigned char> bytes);
