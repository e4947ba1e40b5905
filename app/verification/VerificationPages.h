// The verification section's pages in the main window's page registry.
#pragma once

class PageRegistry;

// Registers the verification section's pages in place of their placeholders.
void RegisterVerificationPages(PageRegistry& registry);
