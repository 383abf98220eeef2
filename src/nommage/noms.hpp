// Names of outputs: splitting a file name, the wanted name of a tool's or a
// conversion's output beside its input, and the reservation of a free name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "nommage/reservations.hpp"

namespace vireol {

// A file name cut into its stem and its extension (without the dot; empty when
// the name has none). ".tar.gz" and ".tgz" are kept whole, in any case.
struct NomSepare {
  std::string radical;
  std::string extension;
};

NomSepare separer_extension(std::string_view nom);

// The stem of a path's file name ("fichier" when it has none or it is not valid UTF-8).
std::string nom_sans_extension(const std::filesystem::path& chemin);

// The wanted output of a tool in the input's folder: "<stem> <suffixe of the tool>",
// then ".<extension>" when one is given ("gz" written "tar.gz"). Without an
// extension the result names a folder.
std::filesystem::path nom_sortie(const std::filesystem::path& entree, std::string_view id_outil,
                                 std::optional<std::string_view> extension = std::nullopt);

// The wanted output of a conversion in the input's folder: "<stem>.<key>" ("gz" written "tar.gz").
std::filesystem::path nom_converti(const std::filesystem::path& entree, std::string_view cle);

// Reserves a free name beside the wanted path by creating it exclusively: an empty
// file (dossier false) or an empty folder (dossier true). Tries the wanted name, then
// "<stem> 2.<ext>" .. "<stem> 9999.<ext>" (a folder numbers its whole name). Only an
// existing entry moves on to the next number; any other failure is returned at once.
// A wanted name that is not valid UTF-8 is reserved as "sortie" in the same folder.
// The error is an Io error ("aucun nom libre" when every number is taken).
// The reservation is registered (and journalled) as a final name or an output folder; it is
// dropped by ecrire_sortie once the output is complete or removed.
ResultatV<std::filesystem::path> nom_libre(const std::filesystem::path& souhaite, bool dossier);
// The same, registered as the given kind of reservation.
ResultatV<std::filesystem::path> reserver_nom_libre(const std::filesystem::path& souhaite,
                                                    bool dossier, GenreReservation genre);

// The name stem used for titles, picture folders and page files: the file name cut
// before its last dot (unless that dot comes first); "document" when the path has
// no file name or it is not valid UTF-8.
std::string radical_fichier(const std::filesystem::path& chemin);

}  // namespace vireol
