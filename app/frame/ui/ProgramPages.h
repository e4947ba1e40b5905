// The pages of the program's main window, registered once at start-up.
#pragma once

class PageRegistry;

// Registers every page the program has: the about page, placeholders for the work sections whose
// pages are still to come, and the settings pages.
void RegisterProgramPages(PageRegistry& registry);
