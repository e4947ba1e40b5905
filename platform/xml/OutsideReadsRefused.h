// A scope in which Xerces reads nothing from outside the octets it was given, on this thread.
// Parsers we make carry our entity resolver; xml-security-c makes its own parser, with none, to
// read the octets a transform parses, and that parser would open the files and fetch the
// addresses their external entities and DTDs name. While an object of this class lives, every
// file or address such a parser opens on the thread is refused: the entity is not found, which
// stops the parse with a fatal error. Other threads read as before.
#pragma once

namespace kz4::xml {

class OutsideReadsRefused final {
 public:
  // Needs Xerces initialised (StartXmlSecurity); hooks its file and network access once.
  OutsideReadsRefused();
  ~OutsideReadsRefused();
  OutsideReadsRefused(const OutsideReadsRefused&) = delete;
  OutsideReadsRefused& operator=(const OutsideReadsRefused&) = delete;

  // True while a scope lives on the calling thread.
  static bool Active();

  // Puts the refusing file and network access in front of Xerces's own (once per
  // initialisation of Xerces; StartXmlSecurity does it first).
  static void HookXercesAccess();
};

}  // namespace kz4::xml
