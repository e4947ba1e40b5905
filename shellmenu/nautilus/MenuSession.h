// One menu's handler object with the starter it starts the program through; shared by the menu's
// items, so it lives as long as any of them.
#pragma once

#include "CCopyPathContextMenu.h"
#include "SpawnProgramStarter.h"

struct MenuSession {
  explicit MenuSession(const MenuTexts& texts, SpawnProgramStarter::StartedHook started)
      : starter(std::move(started)), menu(texts, starter) {}
  SpawnProgramStarter starter;
  CCopyPathContextMenu menu;
};
