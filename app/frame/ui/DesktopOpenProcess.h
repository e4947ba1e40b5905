// The desktop's opener as the program runs it: xdg-open, found on PATH, started with the file as
// its one argument (no shell), its exit status awaited on the event loop.
#pragma once

#include <QString>

#include "DesktopOpener.h"

// Starts xdg-open on the file; the outcome (when given) is told on the calling thread once
// xdg-open has ended (from the event loop: this never waits for it), or at once when it cannot
// start: opened when it exited normally with status 0, not opened when it could not start,
// failed or crashed. xdg-open may wait for the program it
// started, so the process belongs to no window: it outlives the page that asked for it.
void OpenWithDesktopProcess(const QString& path, const OpenOutcome& outcome);
