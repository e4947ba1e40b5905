// Registration of the menu handler: the class and its program identifiers, its type library and
// the handler keys for files, folders and drives, all under HKCR; and the check the menu module
// makes before it offers its entries (the handler key for files names our class).
#pragma once

#include <string>
#include <string_view>

#include "ShellResults.h"

inline constexpr std::string_view kMenuClassId = "{7E41911F-AAAA-1110-A532-07144B9E30B5}";
inline constexpr std::string_view kMenuTypeLibraryId = "{7E419111-AAAA-1110-A532-07144B9E30B5}";

// Writes every registration entry; the module's path goes into the class's server entries.
// A failure of the class entries is returned as a failure code; otherwise the answer is the
// platform's number for the drive handler key (0 when it was written).
HRESULT RegisterMenuHandler(const std::string& modulePath);

// Removes the class entries, then our handler subkeys of files, folders and drives (the parents'
// own values stay). Answers the last deletion's number: 2 when the handler keys were gone.
HRESULT UnregisterMenuHandler();

// True when HKCR "*\shellex\ContextMenuHandlers\Korvandel" holds our class identifier.
bool IsMenuHandlerRegistered();
