// The signing pages' "Show document": the file goes to the desktop's program for it, and when the
// desktop opens nothing (no program for that kind of file, a file it cannot read) the page says
// so once the desktop's opener has ended; the page never waits for it.
#pragma once

#include <string>

class QWidget;

// Hands the document to the desktop; a failure is told in a box owned by the page (the simple
// page's document caption), unless the page has gone meanwhile.
void OpenDocumentTellingFailure(QWidget* page, const std::u16string& path);
