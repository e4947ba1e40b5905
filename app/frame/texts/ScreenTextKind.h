// The screen text kinds: one table of language texts per page, dialog or group of messages. The
// order is the order of the kinds' ranges inside every language block of text.dat.
#pragma once

enum class ScreenTextKind {
  MainWindow,
  PropertyEasy,
  PropertyAdvSign,
  SignMessages,
  PropertyEasyVerify,
  PropertyEasyAppend,
  AnalizeSignMessages,
  PropageConfSign,
  PropageConfVerify,
  PropageConfTSA,
  PropageConfHistry,
  PropertyAbout,
  DialogAddCrl,
  DialogAddTSA,
  DialogEditXL,
  DialogEditXLCrl,
  DialogEditXLOcsp,
  DialogEditXL2,
  DialogSelectCert,
  SelectFile,
  DialogGetCrl,
  DialogDesc,
  CommonMessages,
};

inline constexpr int kScreenTextKindCount = 23;
