// Names of outputs: splitting a file name, the wanted name of a tool's or a
// conversion's output beside its input, and the reservation of a free name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/registre_outils.hpp"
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

// The longest file name, in bytes, that the file system holding `dossier` takes (255 when it
// cannot tell).
size_t longueur_nom_max(const std::filesystem::path& dossier);

// `radical` followed by `suite`, within `limite` bytes: the radical is shortened at a UTF-8
// character boundary (never inside a character) so that the suite (a tool's word, a number, an
// extension) is kept whole. When the suite alone does not fit, the whole text is cut instead.
std::string ajuster_nom(std::string_view radical, std::string_view suite, size_t limite);

// Bytes kept free in a name for the " <n>" that the reservation may append (" 9999").
inline constexpr size_t place_numero = 5;

// The stem of a path's file name ("fichier" when it has none or it is not valid UTF-8).
std::string nom_sans_extension(const std::filesystem::path& chemin);

// The wanted output of a tool in the input's folder: "<stem> <suffixe of the tool>",
// then ".<extension>" when one is given ("gz" written "tar.gz"). Without an
// extension the result names a folder. A name longer than the file system takes has its stem
// shortened (room kept for a number), the tool's word and the extension kept.
std::filesystem::path nom_sortie(const std::filesystem::path& entree, IdOutil id_outil,
                                 std::optional<std::string_view> extension = std::nullopt);

// The wanted output of a conversion in the input's folder: "<stem>.<key>" ("gz" written "tar.gz"),
// shortened as nom_sortie's.
std::filesystem::path nom_converti(const std::filesystem::path& entree, std::string_view cle);

// Reserves a free name beside the wanted path by creating it exclusively: an empty
// file (dossier false) or an empty folder (dossier true). Tries the wanted name, then
// "<stem> 2.<ext>" .. "<stem> 9999.<ext>" (a folder numbers its whole name). Only an
// existing entry moves on to the next number; any other failure is returned at once.
// A wanted name that is not valid UTF-8 is reserved as "sortie" in the same folder. A candidate
// longer than the file system takes has its stem shortened (ajuster_nom), its number and
// extension kept.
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
