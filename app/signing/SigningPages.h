// The signing section's pages in the main window's page registry.
#pragma once

class PageRegistry;

// Registers the simple signing page for the signing section in place of its placeholder.
void RegisterSigningPages(PageRegistry& registry);
