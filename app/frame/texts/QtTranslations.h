// Qt's own texts (the standard buttons Yes, No, OK, Cancel, the file and folder choosers) in the
// interface language, from the translations Qt installs on the system.
#pragma once

#include <QString>

// Puts Qt's translation of the language in place of the one loaded before, from `folder` (the
// system's Qt translation folder when empty), and makes the language's locale Qt's default (the
// choosers' dates, sizes and file type names). English, a language without a file there and a
// file Qt cannot read leave Qt's own English texts, without a message. Without a Qt application
// nothing happens. True when a translation is in place afterwards.
bool LoadQtTranslations(int language, const QString& folder = QString());

// Where LoadQtTranslations looks when given no folder; tests point it elsewhere (empty: the
// system's folder again).
void SetQtTranslationsFolder(const QString& folder);
