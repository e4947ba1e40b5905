// The process-wide start of xml-security-c (and of Xerces-C under it), shared by every library
// that canonicalises or checks XML signatures with it.
#pragma once

namespace kz4::xml {

// Starts both libraries at the first call; they are ended when the process unloads this
// library. Xerces-C counts its initialisations, so other starts and ends are not disturbed.
void StartXmlSecurity();

}  // namespace kz4::xml
