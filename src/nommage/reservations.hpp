// What a job reserves on disk (the empty final name, the temporary output, an output folder, a
// work folder), kept in a process-wide register so that quitting can remove what a cancelled job
// left, and written to a journal so that the next start removes what a crashed process left.
//
// Each reservation is announced before it is made, identified once it exists, and dropped once the
// output is complete or removed. The identity is the device, the inode and the birth time that the
// file system gave at creation: ext4 and tmpfs hand a freed inode to the next file at once, but
// nobody can set a birth time, so a file or folder made in place of ours never passes for it. A
// dead process's entry is acted on only when the path still holds that very file or folder, a
// final name only while it is still empty. An output folder is emptied only of what the job
// itself made in it: each entry is journalled as it is made (with its identity), or its name
// announced before a program makes it (an archive's own entry list); whatever else is inside,
// whenever it came, stays, and so does the folder. A private work folder is the job's alone and
// goes whole, as its guard would have removed it. An entry without a birth time (an older
// journal, a file system that keeps none) is never acted on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

enum class GenreReservation : char {
  Finale = 'F',          // the empty file reserved under the output's name
  Temporaire = 'T',      // the temporary output beside it, written by the writer
  DossierSortie = 'S',   // an output folder being filled
  DossierTravail = 'W',  // a private work folder
};

// Announces a reservation about to be made at `chemin`; returns its number.
uint64_t annoncer_reservation(GenreReservation genre, const std::filesystem::path& chemin);
// Records the identity of what now exists at the reservation's path (not following links).
void identifier_reservation(uint64_t numero);
// The reservation's path was freed for a writer that will create it again: its identity is
// taken again once the new file appears (see identifier_en_attente).
void attendre_ecrivain(uint64_t numero);
// Drops a reservation (its output is complete, or it was removed).
void retirer_reservation(uint64_t numero);
// Drops the latest live reservation of that path, if any.
void retirer_reservation(const std::filesystem::path& chemin);

// True when what `chemin` names now (not following links) is still the empty regular file
// reserved under `reserve`: the very file of the live final reservation of `reserve` when the
// register holds one. A name that another program wrote to, or put another file under, while
// the job ran is not.
bool finale_intacte(const std::filesystem::path& chemin, const std::filesystem::path& reserve);

// Something the job has just made inside an output folder it is filling (a folder's content
// included): its identity is journalled, so that the next start removes it after a crash while it
// is still what was made. Nothing happens outside a reserved output folder.
void noter_creation(const std::filesystem::path& chemin);

// Names (relative to `dossier`, "/"-separated) that a program is about to make inside an output
// folder being filled, such as an archive's entries: after a crash, what stands under those names
// (and the folders above them, once empty) is removed.
void annoncer_noms(const std::filesystem::path& dossier, const std::vector<std::string>& noms);

// What the register holds at a path, for the programs' confinement: the live reserved folder (a
// work folder or an output folder being filled) that holds `chemin` or is it, or the live
// temporary output that `chemin` is. Paths are compared as written, once made lexically normal.
enum class GenreLieu { Aucun, Dossier, Temporaire };
struct LieuReserve {
  GenreLieu genre = GenreLieu::Aucun;
  std::filesystem::path chemin;  // the folder, or the temporary output
};
LieuReserve lieu_reserve(const std::filesystem::path& chemin);

// Identifies the temporaries whose writer has created them since; the journal's watcher calls it
// a few times a second while such a temporary is awaited.
void identifier_en_attente();

// Removes what every live reservation of this process still holds, under the same rules as for a
// dead process (identity checked, a final name only while empty; a temporary whose writer was
// still running is identified first), then forgets them all. Used when the process quits after
// its jobs were cancelled.
void nettoyer_reservations_vivantes();

// --- The journal ---

// An instant as the file system stamps it.
struct Horodatage {
  int64_t secondes = 0;
  uint32_t nanosecondes = 0;
  auto operator<=>(const Horodatage&) const = default;
};

// An entry that a job made inside its output folder, as journalled.
struct Creation {
  std::string relatif;     // below the folder, components joined with "/"
  bool identifiee = false;  // false: a name announced for a program, matched by name alone
  dev_t peripherique = 0;
  ino_t inode = 0;
  std::optional<Horodatage> naissance = {};
};

// One journalled reservation, as read back.
struct EntreeJournal {
  GenreReservation genre = GenreReservation::Finale;
  std::filesystem::path chemin;
  bool identifiee = false;
  dev_t peripherique = 0;
  ino_t inode = 0;
  // The birth time of what was identified; none from an older journal or a file system that
  // keeps no birth time (the entry is then never acted on).
  std::optional<Horodatage> naissance{};
  // What the job made inside an output folder.
  std::vector<Creation> creations{};
};

// The reservations a journal's text leaves live (announced and never dropped), in order.
// Malformed lines are skipped.
std::vector<EntreeJournal> lire_journal(std::string_view texte);

// Removes what an entry names when it is still what the process left: an identified entry whose
// path holds the same device, inode and birth time (not following links); a final name only when
// it is still an empty regular file, a temporary when it is a regular file. An output folder is
// emptied of its journalled creations (those still what was made, and what stands under an
// announced name), a work folder of everything; the folder is removed when nothing else is left
// inside, else kept and its path added to `gardes`. True when something was removed.
bool nettoyer_entree(const EntreeJournal& entree,
                     std::vector<std::filesystem::path>* gardes = nullptr);

// Removes a work folder and everything inside it, links never followed, giving its owner back
// the rights a program took off its folders; true when nothing is left of it.
bool retirer_dossier_entier(const std::filesystem::path& chemin);

// The journals' folder: "$XDG_STATE_HOME/vireol" (absolute values only), else
// "$HOME/.local/state/vireol". It outlives a reboot, as do the files the entries name.
std::filesystem::path dossier_journaux();

// Cleans what dead processes journalled in `dossier` (their journals are those whose lock nobody
// holds), removes their journals, then opens this process's own journal there (the folder is
// created 0700) and starts its watcher. Until then, reservations are registered in memory only.
ResultatVide ouvrir_journal(const std::filesystem::path& dossier);

// Cleans the journals of dead processes in `dossier`; returns the number of entries acted on.
// A journal is read only when it is a regular file of ours, not a link, and under a size limit
// (opened without blocking: a pipe put in its place never holds the start); any other is left
// alone and said. A folder kept because something else is inside is written in "nettoyage.txt"
// in `dossier` (and on the error output).
size_t nettoyer_journaux_morts(const std::filesystem::path& dossier);

// Removes this process's journal (at a clean exit, once nothing is reserved any more) and
// ends its watcher.
void fermer_journal();

}  // namespace vireol
