// The main window's pages by their dialog ids, and where each is placed.
#pragma once

inline constexpr int kPageEasy = 106;           // simple signing
inline constexpr int kPageEasyVerify = 130;     // verification
inline constexpr int kPageAdvSign = 131;        // advanced signing
inline constexpr int kPageEasyAppend = 132;     // extension and countersignature
inline constexpr int kPageAbout = 133;          // about
inline constexpr int kPageConfSign = 135;       // signing settings
inline constexpr int kPageConfVerify = 136;     // verification settings
inline constexpr int kPageConfTSA = 137;        // time-stamp servers
inline constexpr int kPageConfHistry = 138;     // history

// The settings pages in order: settings page n (0 to 3) is kPageConfSign + n.
inline constexpr int kSettingsPageCount = 4;

// Where a page lies in the main window: the work-page frame or the settings frame.
enum class PagePlacement { PageFrame = 0, SettingsFrame = 1 };
