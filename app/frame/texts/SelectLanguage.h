// Making one language's tables current.
#pragma once

#include "CurrentScreenTexts.h"
#include "LanguageTextLists.h"

// Makes language g_nLanguage current: an index outside the loaded languages becomes 0; when it
// is the language of the last selection nothing happens (and nothing is logged); otherwise every
// kind's reference in g_pScreenTexts moves to that language's table.
void SelectLanguage();

// The same over the given tables and indices.
void SelectLanguageIn(const LanguageTextLists& lists, CurrentScreenTexts& current, int& language,
                      int& lastLanguage);
