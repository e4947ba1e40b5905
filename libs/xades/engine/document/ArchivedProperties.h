// Which unsigned properties an archive time stamp holds still: a stamp covers the properties
// before it, and a property written after the newest one is outside what any stamp covers.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

// Whether node is an archive time stamp of either form the engine meets: an ArchiveTimeStamp of
// XAdES 1.3.2 (or 1.2.2), or one of XAdES 1.4.1, which the engine does not judge.
bool IsArchiveTimeStampElement(const xercesc::DOMNode* node);

// True when a new unsigned property of the signature whose QualifyingProperties these are would
// break an archive time stamp of either form, whether or not the engine can judge it: the
// signature's own unsigned signature properties hold one (a property written after the newest
// stamp lies outside what it covers, one written before it changes what it covers), or the
// signature itself stands before one at any depth (a countersignature in archived unsigned
// properties, or below one).
bool ArchiveTimeStampForbidsChange(const xercesc::DOMNode* qualifyingProperties);
