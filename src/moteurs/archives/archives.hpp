// Archives: writing zip, tar and tar.gz from a folder, extracting zip, tar and gzip in
// process (rar and undecodable zip entries through 7-Zip), the extractArchive tool and
// conversion between archive formats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// The clock that zip entry times depend on, replaceable by tests.
struct HorlogeArchive {
  // The UTC offset in force now, in seconds east of UTC (0 when the system cannot tell).
  std::function<int64_t()> decalage_local;
  // The current instant, in seconds since 1970-01-01 UTC.
  std::function<int64_t()> maintenant;
};

const HorlogeArchive& horloge_systeme();

// One item of a folder to be archived.
struct EntreeArchive {
  std::filesystem::path chemin;  // on disk
  std::string nom;               // inside the archive, components joined with "/"
  bool dossier = false;
};

// Appends the items below `dossier` in depth-first pre-order, siblings sorted by the
// bytes of their names; names are `prefixe` followed by the relative path. Folders are
// descended, links are never: a link counts as a file only when it leads to a regular
// file inside the walked tree, otherwise it is left out, as are sockets, pipes and devices.
ResultatVide parcourir_dossier(const std::filesystem::path& dossier, const std::string& prefixe,
                               std::vector<EntreeArchive>& entrees);

// Writes the content of `dossier` (the folder itself gets no entry) as an archive at
// `sortie` (created or truncated), in the format "zip", "tar" or "gz" (tar + gzip).
ResultatVide creer_archive(const std::filesystem::path& dossier,
                           const std::filesystem::path& sortie, std::string_view format,
                           const HorlogeArchive& horloge = horloge_systeme());

// How much one extraction may write: never more than the free space of the target's file system,
// nor more than `rapport` times the archive's size (`minimum` bytes being always allowed, so that
// small archives of very repetitive data still extract).
struct LimitesExtraction {
  uint64_t rapport = 1000;
  uint64_t minimum = uint64_t{16} << 20;
  // The free space of the file system holding a folder; none when it cannot tell.
  std::function<std::optional<uint64_t>(const std::filesystem::path&)> espace_libre;
};

const LimitesExtraction& limites_systeme();

// The limits of the program that reads zip, tar and gzip archives for Vireol (vireol-analyse):
// bytes of address space, seconds of processor time.
inline constexpr uint64_t limite_memoire_extraction = 1ULL << 30;
inline constexpr uint32_t limite_temps_extraction = 600;

// Extracts an archive ("zip", "tar", "gz" or "rar" by its key) into an existing folder.
// Only regular files and folders are created; unsafe names and links are skipped.
// An archive whose announced content passes the limits is refused before anything is written;
// one whose real content passes them is stopped there. Zip entries that the zip reader cannot
// read (ZIP64, sizes it reads as 0xFFFFFFFF, a failed check) are read again through libarchive.
// zip, tar and gzip are read by the program vireol-analyse (moteurs/archives/depaquetage.hpp)
// into a work folder beside `dossier`, under the limits above: what it wrote is taken in only
// when every entry is a folder or a file it made (commun/produit.hpp). Past its limits the
// archive is refused as "<nom> est trop grand pour être converti", when it crashes as
// "<nom> est une archive incomplète ou illisible", when it leaves anything else as
// "<nom> : le programme a produit un lien ou un fichier spécial, qui n'est pas gardé".
// Cancelling the job stops it. Returns what it left out.
ResultatV<CompteIgnores> extraire_dans_dossier(
    NumeroTache tache, const std::filesystem::path& archive, const std::filesystem::path& dossier,
    const HorlogeArchive& horloge = horloge_systeme(),
    const LimitesExtraction& limites = limites_systeme());

// Runs 7-Zip to extract the archive into the folder; returns what it left out (what 7-Zip made
// besides files and folders, removed).
ResultatV<CompteIgnores> extraire_7zip(NumeroTache tache, const std::filesystem::path& archive,
                                       const std::filesystem::path& dossier);

// The extractArchive tool: each archive into a new folder "<stem> Extrait" beside it; what it
// leaves out is added to the job's count.
ResultatV<std::vector<std::filesystem::path>> extraire_archive(
    ContexteTache& tache, const std::vector<std::filesystem::path>& fichiers,
    const RappelProgression& progression);

// Repacks an archive as "zip", "tar" or "gz" beside it; returns the one output. The content is
// unpacked in a work folder beside the input (the output's file system), not in the system's
// temporary directory. What the unpacking leaves out is added to the job's count.
ResultatV<std::vector<std::filesystem::path>> convertir_archive(
    ContexteTache& tache, const std::filesystem::path& entree, std::string_view cible,
    const HorlogeArchive& horloge = horloge_systeme());

// Zip (DOS) date-times: date in the high 16 bits, time in the low 16 bits.
// A local date and time, as seconds since 1970-01-01 on the local calendar, to the DOS
// form; none outside 1980..2107. Seconds are rounded down to an even number.
std::optional<uint32_t> dos_depuis_secondes(int64_t secondes_locales);
// The DOS form back to seconds on the local calendar; none when the fields do not
// form a valid date and time.
std::optional<int64_t> secondes_depuis_dos(uint32_t dos);

// The pure steps of extraction, exposed for tests.
// A zip entry name to a path below the destination ("/" and "\\" both separate): none
// when it is absolute, starts with a drive, or climbs above the top with "..".
std::optional<std::string> chemin_zip_sur(std::string_view nom);
// A tar entry name to a path below the destination: a leading root or drive is dropped,
// and any ".." makes it unsafe (none).
std::optional<std::string> chemin_tar_sur(std::string_view nom);
// Bytes in code page 437 (zip names not flagged as UTF-8) as UTF-8.
std::string decoder_cp437(std::string_view octets);

}  // namespace vireol
