// Signatures of update packages, in minisign's format, checked in process.
//
// The public key is given as the Base64 text of its two-line key file; a signature as the Base64
// text of its four-line signature file. Only prehashed signatures ("ED": the Ed25519 signature of
// the BLAKE2b-512 hash of the package) are accepted, and the trusted comment must carry the field
// "version:<v>" of the release being installed, so that an older signed package cannot be served
// under a newer version.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

#include "commun/resultat.hpp"

namespace vireol {

struct CleMinisign {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> cle{};
};

struct SignatureMinisign {
  std::array<char, 2> algorithme{};  // "ED" prehashed, "Ed" legacy
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 64> signature{};
  std::string commentaire;  // the trusted comment, without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> globale{};
};

using Empreinte = std::array<std::uint8_t, 64>;

Resultat<CleMinisign, std::string> lire_cle_publique(std::string_view base64_fichier);
Resultat<SignatureMinisign, std::string> lire_signature(std::string_view base64_fichier);

// BLAKE2b-512 over data given piece by piece.
class HachageBlake2b {
 public:
  HachageBlake2b();
  void ajouter(const void* donnees, std::size_t taille);
  Empreinte finir();

 private:
  crypto_generichash_state etat_;
};

// Checks a package, known by its hash, for the release `version` (a leading "v" is dropped on
// both sides). The text of the first fault otherwise.
Resultat<void, std::string> verifier_signature(const CleMinisign& cle, const SignatureMinisign& sig,
                                               const Empreinte& empreinte, std::string_view version);

// The value of the field "version:" of a trusted comment; the text of the fault when there is
// none or more than one.
Resultat<std::string, std::string> version_du_commentaire(std::string_view commentaire);

}  // namespace vireol
