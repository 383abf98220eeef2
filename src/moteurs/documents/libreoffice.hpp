// LibreOffice runs: headless conversions in private profiles taken from a pool, one run
// of the process at a time, with a second run when the expected output is missing. Before each
// run its profile is put back from a template that a run on a document of the program's own made
// once: no run finds what an earlier one left there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// A taken profile slot; releasing it deletes the lock file (the profile stays until the next run
// in the slot puts it back).
class ProfilLibreOffice {
 public:
  ProfilLibreOffice(std::filesystem::path chemin, std::filesystem::path verrou)
      : chemin_(std::move(chemin)), verrou_(std::move(verrou)) {}
  ProfilLibreOffice(ProfilLibreOffice&& autre) noexcept;
  ProfilLibreOffice& operator=(ProfilLibreOffice&&) = delete;
  ProfilLibreOffice(const ProfilLibreOffice&) = delete;
  ~ProfilLibreOffice();
  const std::filesystem::path& chemin() const { return chemin_; }
  const std::filesystem::path& verrou() const { return verrou_; }

 private:
  std::filesystem::path chemin_;
  std::filesystem::path verrou_;  // empty once moved from
};

// Writes LibreOffice's settings for untrusted documents into a profile folder (its
// "user/registrymodifications.xcu"): links neither followed nor updated, no macro.
ResultatVide regler_profil(const std::filesystem::path& profil);

// The pool folder: "vireol-libreoffice" in the user's private runtime folder.
ResultatV<std::filesystem::path> dossier_profils();

// Takes the first free slot "profil-<n>" (n from 1 to 256) of the pool; a lock older than
// an hour is taken over.
ResultatV<ProfilLibreOffice> prendre_profil();
ResultatV<ProfilLibreOffice> prendre_profil_dans(const std::filesystem::path& pool);

// Converts a file lying in a work folder; LibreOffice writes into "<folder>/libreoffice".
// Returns the one file produced.
ResultatV<std::filesystem::path> convertir_libreoffice(
    NumeroTache tache, const std::filesystem::path& entree, std::string_view format,
    std::optional<std::string_view> filtre_entree = std::nullopt);

// The same run for exports that write one file per sheet ("<stem>-<sheet>.<ext>"), sorted.
ResultatV<std::vector<std::filesystem::path>> convertir_libreoffice_multiple(
    NumeroTache tache, const std::filesystem::path& entree, std::string_view format,
    std::optional<std::string_view> filtre_entree = std::nullopt);

// "file:///" and the path, bytes other than letters, digits and -._~/: percent-encoded.
std::string url_fichier(const std::filesystem::path& chemin);

bool est_fichier_feuille(const std::filesystem::path& chemin, std::string_view radical,
                         std::string_view extension);

// The arguments of one run, in order (exposed for tests).
std::vector<std::string> arguments_libreoffice(const std::filesystem::path& profil,
                                               const std::filesystem::path& entree,
                                               std::string_view format,
                                               std::optional<std::string_view> filtre_entree);

}  // namespace vireol
