/*
 * Supplies helpers for archive tests: running a command and capturing its output, writing zip and
 * tar files entry by entry from caller-supplied fields, and pinning environment, clock and file
 * times. The zip and tar writers pass names, modes and link targets on without checking them, so a
 * test can describe unusual entries. Text from a captured command can be split into lines, and an
 * extracted directory can be flattened into a sorted list, which makes both easy to compare with
 * expected values.
 */
#include "archives/aides.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <minizip/zip.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vireol::tests {

namespace fs = std::filesystem;

// Needs at least one argument, since argv[0] names the program looked up in PATH. Only standard
// output is captured; stdin and stderr go to /dev/null.
Sortie capturer(const std::vector<std::string>& arguments) {
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 leaves descriptor 1 without close-on-exec, so the child keeps its output while both
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(tube[1]);
  // The parent's write end must be closed before reading, otherwise read would never see end of
  // file.
  Sortie sortie;
  if (r != 0) {
    ::close(tube[0]);
    // Same value a shell gives for a command it cannot find.
    sortie.statut = 127;
    return sortie;
  }
  char tampon[4096];
  ssize_t n;
  while ((n = ::read(tube[0], tampon, sizeof tampon)) > 0) sortie.texte.append(tampon, n);
  ::close(tube[0]);
  // Waiting comes after draining the pipe: a child blocked on a full pipe would never exit.
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  // Death by signal is folded into the status as shells do, so signal 9 gives 137.
  sortie.statut = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  return sortie;
}

// Drops one trailing carriage return per line, then skips empty lines: "a\r\n\r\nb" gives "a" and
// "b".
std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> resultat;
  std::istringstream flux(texte);
  for (std::string ligne; std::getline(flux, ligne);) {
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    if (!ligne.empty()) resultat.push_back(ligne);
  }
  return resultat;
}

void ecrire_zip_brut(const fs::path& chemin, const std::vector<EntreeBrute>& entrees) {
  zipFile z = zipOpen64(chemin.c_str(), APPEND_STATUS_CREATE);
  if (!z) throw std::runtime_error("zipOpen64");
  for (const auto& e : entrees) {
    zip_fileinfo info{};
    info.dosDate = 0x56210000;  // 2023-01-01
    // The Unix mode sits in the upper 16 bits, so 0644 becomes 0x01A40000.
    info.external_fa = static_cast<uLong>(e.mode_unix) << 16;
    // The "made by" field holds the host system in its high byte and 20, for zip version 2.0, in
    // the low one; system 3 (Unix) gives 0x0314.
    zipOpenNewFileInZip4_64(z, e.nom.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, e.systeme << 8 | 20, 0,
                            0);
    zipWriteInFileInZip(z, e.contenu.data(), static_cast<unsigned>(e.contenu.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
}

void ecrire_tar_brut(const fs::path& chemin, const std::vector<EntreeTar>& entrees) {
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, chemin.c_str()) != ARCHIVE_OK)
    throw std::runtime_error("tar");
  for (const auto& e : entrees) {
    struct archive_entry* entree = archive_entry_new();
    archive_entry_set_pathname(entree, e.nom.c_str());
    archive_entry_set_perm(entree, 0644);
    archive_entry_set_mtime(entree, 1700000000, 0);
    // For a hard link, contenu is the target's name rather than data, so the size stays 0 and no
    // body follows the header.
    if (e.lien_dur) {
      archive_entry_set_filetype(entree, AE_IFREG);
      archive_entry_set_hardlink(entree, e.contenu.c_str());
      archive_entry_set_size(entree, 0);
    } else {
      archive_entry_set_filetype(entree, e.type);
      if (e.type == AE_IFLNK) archive_entry_set_symlink(entree, e.contenu.c_str());
      archive_entry_set_size(entree, e.type == AE_IFREG ? e.contenu.size() : 0);
    }
    archive_write_header(a, entree);
    if (e.type == AE_IFREG && !e.lien_dur) archive_write_data(a, e.contenu.data(), e.contenu.size());
    archive_entry_free(entree);
  }
  archive_write_close(a);
  archive_write_free(a);
}

VariableTemporaire::VariableTemporaire(const char* nom, const std::string& valeur) : nom_(nom) {
  const char* v = std::getenv(nom);
  avait_ = v != nullptr;
  // Copied before setenv, which may invalidate the pointer from getenv.
  if (v) ancienne_ = v;
  ::setenv(nom, valeur.c_str(), 1);
}

// avait_ separates a variable that was unset from one that was empty. The name is kept as a
// pointer, so it must outlive this object.
VariableTemporaire::~VariableTemporaire() {
  if (avait_)
    ::setenv(nom_, ancienne_.c_str(), 1);
  else
    ::unsetenv(nom_);
}

HorlogeArchive horloge_fixe(int64_t decalage, int64_t maintenant) {
  return {[decalage] { return decalage; }, [maintenant] { return maintenant; }};
}

// Sets access and modification times alike, on a symbolic link itself rather than its target.
void dater(const fs::path& chemin, int64_t secondes) {
  const struct timespec temps[2] = {{secondes, 0}, {secondes, 0}};
  if (::utimensat(AT_FDCWD, chemin.c_str(), temps, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat");
}

// Follows symbolic links and returns -1 when stat fails.
int64_t date_de(const fs::path& chemin) {
  struct stat etat;
  if (::stat(chemin.c_str(), &etat) != 0) return -1;
  return etat.st_mtime;
}

std::vector<std::string> arbre(const fs::path& dossier) {
  std::vector<std::string> noms;
  for (auto it = fs::recursive_directory_iterator(dossier); it != fs::recursive_directory_iterator();
       ++it) {
    std::string nom = fs::relative(it->path(), dossier).string();
    // symlink_status does not follow links, so a link to a directory gets no slash.
    if (it->symlink_status().type() == fs::file_type::directory) nom += '/';
    noms.push_back(nom);
  }
  // Directory iteration order is unspecified; sorting makes the result comparable.
  std::sort(noms.begin(), noms.end());
  return noms;
}

}  // namespace vireol::tests
