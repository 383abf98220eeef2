/*
 * Builds small Ogg and zip files as byte strings and gives tests temporary folders, child
 * processes and bounded waits. Both Ogg functions finish by signing the page, since the checksum
 * covers every other byte of it and must come last. The zip builders share one writer, which grows
 * the local entries and the central directory side by side and joins them at the end. The waiting
 * helpers differ on time-out: fini_avant ends the whole process, while attendre just returns
 * false.
 */
#include "commun/fixtures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vireol::tests {

namespace fs = std::filesystem;

namespace {

// A little-endian number of `taille` bytes.
void ajouter_entier(std::string& octets, uint32_t valeur, int taille) {
  // Lowest byte first: 0x04034b50 over 4 bytes gives 50 4B 03 04. Bits above `taille` bytes are
  // dropped, and `taille` must not exceed 4, the width of the value.
  for (int i = 0; i < taille; ++i) octets.push_back(static_cast<char>((valeur >> (8 * i)) & 0xFF));
}

}  // namespace

namespace {

// The checksum of the page that ends `ogg` at `page` written in: CRC-32, polynomial 0x04C11DB7,
// not reflected, from 0, over the page with its checksum field at 0.
void signer_page_ogg(std::string& ogg, size_t page) {
  // The field may still hold an earlier checksum, as when ogg_au_dernier_granule signs a page
  // again, so it is cleared before the sum is taken.
  for (int k = 0; k < 4; ++k) ogg[page + 22 + k] = 0;
  uint32_t crc = 0;
  for (size_t i = page; i < ogg.size(); ++i) {
    crc ^= uint32_t(static_cast<unsigned char>(ogg[i])) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (int k = 0; k < 4; ++k) ogg[page + 22 + k] = char(crc >> (8 * k));
}

}  // namespace

std::string ogg_au_dernier_granule(std::string ogg, uint64_t position) {
  const size_t page = ogg.rfind("OggS");
  // Bytes with no page in them come back as they were.
  if (page == std::string::npos) return ogg;
  // The granule position fills bytes 6 to 13 of the page header, lowest byte first.
  for (int k = 0; k < 8; ++k) ogg[page + 6 + k] = char(position >> (8 * k));
  signer_page_ogg(ogg, page);
  return ogg;
}

std::string page_ogg(uint32_t serie, uint8_t drapeaux, const std::string& charge) {
  std::string page = "OggS";
  page.push_back(0);
  page.push_back(static_cast<char>(drapeaux));
  page.append(8, '\0');  // granule position
  ajouter_entier(page, serie, 4);
  page.append(8, '\0');  // sequence number and checksum
  // The segment table gives the length as a run of 255s closed by a smaller value: 600 bytes give
  // 255, 255, 90. A multiple of 255 needs a closing 0 (510 gives 255, 255, 0), and an empty
  // payload is a single 0.
  std::string segments(charge.size() / 255 + 1, static_cast<char>(255));
  segments.back() = static_cast<char>(charge.size() % 255);
  page.push_back(static_cast<char>(segments.size()));
  page += segments + charge;
  signer_page_ogg(page, 0);
  return page;
}

std::string zip_stocke(const std::vector<std::pair<std::string, std::string>>& membres) {
  std::string locaux, central;
  for (const auto& [nom, contenu] : membres) {
    // Taken before the member is appended, because the central directory must point at the start
    // of its local header. After a first member "a" holding 3 bytes, the next one starts at 30 + 1
    // + 3 = 34.
    const auto position = static_cast<uint32_t>(locaux.size());
    const auto longueur = static_cast<uint32_t>(nom.size());
    const auto taille = static_cast<uint32_t>(contenu.size());
    // Flags, method (stored), time and date all 0; the CRC and both sizes.
    std::string entete(8, '\0');
    ajouter_entier(entete,
                   static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(contenu.data()),
                                                 static_cast<uInt>(contenu.size()))),
                   4);
    // Written twice because a stored member has the same compressed and uncompressed size. The
    // block then goes into both headers, which keeps them in agreement.
    ajouter_entier(entete, taille, 4);
    ajouter_entier(entete, taille, 4);
    ajouter_entier(locaux, 0x04034b50, 4);
    ajouter_entier(locaux, 20, 2);  // version needed
    locaux += entete;
    ajouter_entier(locaux, longueur, 2);
    ajouter_entier(locaux, 0, 2);  // extra field
    locaux += nom;
    locaux += contenu;
    ajouter_entier(central, 0x02014b50, 4);
    ajouter_entier(central, 20, 2);  // version made by
    ajouter_entier(central, 20, 2);  // version needed
    central += entete;
    ajouter_entier(central, longueur, 2);
    central += std::string(12, '\0');  // extra, comment, disk, internal and external attributes
    ajouter_entier(central, position, 4);
    central += nom;
  }
  std::string octets = locaux + central;
  ajouter_entier(octets, 0x06054b50, 4);
  ajouter_entier(octets, 0, 4);  // disk numbers
  // Entries on this disk, then entries in all: the same number in a single-disk archive. The
  // offset written further down is the size of the local part, since the directory follows it
  // directly.
  ajouter_entier(octets, static_cast<uint32_t>(membres.size()), 2);
  ajouter_entier(octets, static_cast<uint32_t>(membres.size()), 2);
  ajouter_entier(octets, static_cast<uint32_t>(central.size()), 4);
  ajouter_entier(octets, static_cast<uint32_t>(locaux.size()), 4);
  ajouter_entier(octets, 0, 2);  // comment
  return octets;
}

std::string zip_vide_de(const std::vector<std::string>& noms) {
  std::vector<std::pair<std::string, std::string>> membres;
  for (const auto& nom : noms) membres.emplace_back(nom, "");
  return zip_stocke(membres);
}

DossierTemporaire::DossierTemporaire() {
  // mkdtemp writes the chosen name over the X's, so it needs a modifiable buffer.
  std::string modele = (fs::temp_directory_path() / "vireol-test-XXXXXX").string();
  if (!mkdtemp(modele.data())) throw std::runtime_error("mkdtemp");
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  // The error code keeps the destructor from throwing. Owner rights are put back first because a
  // test may have taken them from the folder, which would stop its entries from being removed.
  std::error_code ec;
  fs::permissions(chemin_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(chemin_, ec);
}

fs::path DossierTemporaire::ecrire(const std::string& nom, const std::string& contenu) const {
  fs::path p = chemin_ / nom;
  // `nom` may hold subfolders: "a/b.txt" creates "a" first.
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(p, std::ios::binary) << contenu;
  return p;
}

std::vector<std::string> DossierTemporaire::entrees() const {
  std::vector<std::string> noms;
  for (auto& e : fs::directory_iterator(chemin_)) noms.push_back(e.path().filename().string());
  // Directory iteration has no set order.
  std::sort(noms.begin(), noms.end());
  return noms;
}

std::string lire_fichier(const fs::path& chemin) {
  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

int executer(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The pointers lead into `arguments`, which must hold at least the program's name and outlives
  // the call.
  for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // 127 is what a shell gives for a command it cannot find. A child killed by a signal gives 128
  // plus its number, as shells do: 137 for signal 9.
  if (r != 0) return 127;
  int statut = 0;
  waitpid(pid, &statut, 0);
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

long pic_memoire_ko() {
  rusage usage{};
  return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

bool programme_present(const std::string& nom) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream s(path);
  std::string dossier;
  while (std::getline(s, dossier, ':')) {
    // Empty PATH entries are skipped rather than taken as the current folder.
    if (!dossier.empty() && access((fs::path(dossier) / nom).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string valeur_apres(const std::vector<std::string>& arguments, const std::string& option,
                         size_t rang) {
  // `rang` goes down only on a match, as && stops before it otherwise. In {"-i", "a", "-i", "b"}
  // with rank 1, the first match lowers it to 0 and the second returns "b". Writing i + 1 < size
  // also keeps an empty vector from underflowing.
  for (size_t i = 0; i + 1 < arguments.size(); ++i)
    if (arguments[i] == option && rang-- == 0) return arguments[i + 1];
  return "(absente)";
}

void fini_avant(std::chrono::seconds borne, const char* quoi, std::function<void()> f) {
  struct Etat {
    std::mutex m;
    std::condition_variable fin;
    bool fini = false;
  };
  // The thread holds its own share of the state, so the state lives as long as either side uses
  // it.
  auto etat = std::make_shared<Etat>();
  std::thread fil([etat, f = std::move(f)] {
    f();
    std::lock_guard verrou(etat->m);
    etat->fini = true;
    etat->fin.notify_all();
  });
  std::unique_lock verrou(etat->m);
  // The predicate covers a thread that finished before the wait began, as well as spurious
  // wake-ups.
  if (!etat->fin.wait_for(verrou, borne, [&] { return etat->fini; })) {
    std::fprintf(stderr, "ÉCHEC : %s n'a pas fini en %lld s\n", quoi,
                 static_cast<long long>(borne.count()));
    std::fflush(stderr);
    // Runs no destructors or exit handlers, which might themselves wait on the hung thread.
    std::_Exit(1);
  }
  verrou.unlock();
  // `fini` is set after `f` has returned, so only the thread's last steps remain to wait for.
  fil.join();
}

bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds delai,
              const std::function<void()>& entre_deux) {
  const auto limite = std::chrono::steady_clock::now() + delai;
  // The condition comes before the clock, so it is checked at least once even with no delay, and
  // once more after the last pause. A long `entre_deux` is not cut short and can overrun the
  // limit.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limite) return false;
    if (entre_deux)
      entre_deux();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace vireol::tests
