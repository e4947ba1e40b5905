// The signing section's pages in the main window's page registry.
#pragma once

class PageRegistry;

// Registers the simple and the advanced signing pages and the extension page in place of their
// placeholders.
void RegisterSigningPages(PageRegistry& registry);
