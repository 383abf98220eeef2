// The release manifest that the update address serves, and what it announces.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commun/resultat.hpp"
#include "maj/version.hpp"

namespace vireol {

// The manifest's key for this platform in its `platforms` object.
inline constexpr const char* PLATEFORME_MAJ = "linux-x86_64";
// A manifest larger than this is refused, as it arrives.
inline constexpr std::size_t PLAFOND_MANIFESTE = std::size_t(1) << 20;

// A release as the manifest describes it: its version (printed in the usual form, without "v"),
// the HTTPS address of its package and the Base64 text of the package's signature file.
struct Publication {
  std::string version;
  VersionSemantique semantique;
  std::string url;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

// Reads a manifest: `version` (or `name`), optional `notes` and `pub_date` (RFC 3339), and `url`
// and `signature` from `platforms`' entry for this platform or at the top level. A package
// address that is not https is refused. Texts of failure are French and name the field.
Resultat<Publication, std::string> lire_manifeste(std::string_view corps);

// "manifeste trop volumineux (plus de 1 Mio)".
std::string texte_manifeste_trop_gros();

// The release when it is newer than the running version, none otherwise.
std::optional<Publication> publication_plus_recente(Publication p, const VersionSemantique& courante);

// True for an RFC 3339 date-time ("2026-12-01T10:00:00Z", "…T10:00:00.5+01:00").
bool date_rfc3339(std::string_view texte);

}  // namespace vireol
