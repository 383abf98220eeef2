// Unpacking zip, tar and gzip archives into a folder: the half of extraction that reads the
// archive's bytes. It runs in the program vireol-analyse (moteurs/analyse/module_analyse.hpp),
// confined like the external programs and limited in memory and time, never in Vireol's own
// process, which takes back what it wrote (moteurs/archives/extraction.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "commun/erreur.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// What one unpacking may write (LimitesExtraction, archives.hpp): the free space that the caller
// found (none when it could not tell), the ratio and the minimum; and the UTC offset, in seconds
// east of UTC, that zip entry times are read with.
struct LimitesDepaquetage {
  std::optional<uint64_t> libre;
  uint64_t rapport = 1000;
  uint64_t minimum = uint64_t{16} << 20;
  int64_t decalage_local = 0;
};

enum class IssueDepaquetage {
  Fait,
  // An encrypted zip entry, or a method neither reader decodes: the archive is 7-Zip's, and the
  // folder was emptied.
  Repli7zip,
};

struct Depaquetage {
  IssueDepaquetage issue = IssueDepaquetage::Fait;
  CompteIgnores ignores{};
};

// Unpacks the archive ("zip", "tar" or "gz" by its key) into the existing folder `dossier`.
// Only regular files and folders are created, each with its own permission bits and time;
// unsafe names and links are skipped and counted as left out. An archive whose announced
// content passes the limits is refused before anything is written; one whose real content passes
// them is stopped there. Zip entries that the zip reader cannot read (ZIP64, sizes it reads as
// 0xFFFFFFFF, a failed check) are read again through libarchive. A gzip stream holding a tar is
// unpacked as one; any other gzip stream gives one file named after the archive's stem.
// Errors: Io "archive zip illisible", "archive tar illisible", "données gzip invalides",
// "données zip endommagées", "extraction refusée : …", "extraction arrêtée : …" or the system's;
// NonPrisEnCharge "<nom> est une archive vide" for a zip without entries.
ResultatV<Depaquetage> depaqueter(std::string_view cle, const std::filesystem::path& archive,
                                  const std::filesystem::path& dossier,
                                  const LimitesDepaquetage& limites);

}  // namespace vireol
