// The signing section's pages in the main window's page registry.
#pragma once

class PageRegistry;

// Registers the simple signing, advanced signing and extension pages for the signing section in
// place of their placeholders.
void RegisterSigningPages(PageRegistry& registry);
