// What the tests do on the X server through connections of their own (Xlib kept apart: its
// macros clash with the test framework's names): a clipboard owner and injected keys.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vireol::essai {

// Owns CLIPBOARD from its construction to its destruction on a thread of its own, and answers
// each target of `cibles` with its bytes (TARGETS lists them). Texts over 4 KiB go in pieces
// (INCR). `muet`: the owner never answers.
class ProprietairePressePapiers {
 public:
  explicit ProprietairePressePapiers(std::map<std::string, std::string> cibles, bool muet = false);
  ~ProprietairePressePapiers();
  // Whether it took the clipboard.
  bool pret() const;

  struct Etat;

 private:
  std::unique_ptr<Etat> etat_;
};

// Presses the keys (keysym names such as "Control_L", "w", "Return") in order through XTest,
// then releases them in reverse order.
void frapper(const std::vector<std::string>& touches);

// Whether another client holds the key combination (modifier keysyms, then the key, as for
// `frapper`) through a passive grab on the root window. The server is grabbed around the probe,
// so the probe never takes the combination from a client about to grab it.
bool saisie_ailleurs(const std::vector<std::string>& touches);

}  // namespace vireol::essai
