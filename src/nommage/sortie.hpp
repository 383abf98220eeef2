// Writing one output onto a reserved name, and the two packaged sequences
// (reserve, write, return the output) that the converters use.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "nommage/contexte_tache.hpp"
#include "nommage/droits.hpp"

namespace vireol {

// Produces an output at the path it is given: for a file destination a temporary
// path beside it, which the writer must leave holding the complete file; for a
// folder destination the folder itself, which the writer fills. Run at most once.
using Ecrivain = std::function<ResultatVide(const std::filesystem::path&)>;

// The temporary name of a file destination, "<stem>.vireol-tmp.<ext>" beside it (the extension
// stays last), its stem shortened so that the name and a number fit the file system's limit.
std::filesystem::path nom_temporaire(const std::filesystem::path& destination);

// Writes one output of the job part `tache` onto a destination just reserved by nom_libre.
// A folder is filled in place and removed with its contents when the writer fails.
// A file is written as "<stem>.vireol-tmp.<ext>" beside it ("<stem>.vireol-tmp 2.<ext>"
// and so on when that name is already used by someone else's file) and renamed onto the
// destination only when the writer succeeded and the file exists ("aucune sortie produite"
// otherwise). On failure neither the temporary file nor the destination remains; on success
// the output is noted in the batch of `tache` (LotSorties), which removes it if the run fails
// later. What the writer made gets its final mode (donner_modes_finaux, within the permissions
// of `tache`) before it is in place.
// `entrees` says how a folder's entries get their final modes.
ResultatVide ecrire_sortie(ContexteTache& tache, const std::filesystem::path& destination,
                           Ecrivain ecrivain, ModesEntrees entrees = ModesEntrees::DuProprietaire);

// Reserves nom_converti(entree, cle) as a free file and writes it; returns [output].
ResultatV<std::vector<std::filesystem::path>> creer_sortie_convertie(
    ContexteTache& tache, const std::filesystem::path& entree, std::string_view cle,
    Ecrivain ecrivain);

// Reserves a free folder after the wanted path and has the writer fill it; returns [folder].
ResultatV<std::vector<std::filesystem::path>> creer_sortie_dossier(
    ContexteTache& tache, const std::filesystem::path& souhaite, Ecrivain ecrivain,
    ModesEntrees entrees = ModesEntrees::DuProprietaire);

}  // namespace vireol
