// Shared helpers of the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "commun/hors_tache.hpp"

namespace vireol::tests {

// A fresh folder under the system temporary directory, removed with its contents at the end.
class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;

  const std::filesystem::path& chemin() const { return chemin_; }
  std::filesystem::path operator/(const std::string& nom) const { return chemin_ / nom; }

  // Writes a small file and returns its path.
  std::filesystem::path ecrire(const std::string& nom, const std::string& contenu) const;
  // Names of the entries of the folder, sorted.
  std::vector<std::string> entrees() const;

 private:
  std::filesystem::path chemin_;
};

std::string lire_fichier(const std::filesystem::path& chemin);

// The bytes of a zip holding an empty stored entry for each name (a document package's
// skeleton: "[Content_Types].xml" for Office Open XML, "META-INF/container.xml" for EPUB).
std::string zip_vide_de(const std::vector<std::string>& noms);

// The bytes of an Ogg file `ogg` whose last page tells the granule position `position` (a
// damaged file: days away, say), its checksum made good again.
std::string ogg_au_dernier_granule(std::string ogg, uint64_t position);

// One Ogg page of the stream `serie` with the header flags `drapeaux` (0x02 first, 0x04 last
// page of its stream) holding `charge` (under 64 KiB), its checksum good.
std::string page_ogg(uint32_t serie, uint8_t drapeaux, const std::string& charge);

// The bytes of a zip holding each member (name, bytes) stored, in order (an OpenDocument's
// "mimetype" comes first).
std::string zip_stocke(const std::vector<std::pair<std::string, std::string>>& membres);

// Runs a program with an argument vector and returns its exit status (for making fixtures).
int executer(const std::vector<std::string>& arguments);

// True when the program is found on PATH (tests of external programs skip without it).
bool programme_present(const std::string& nom);

// The peak of this process's resident memory so far, in kilobytes (each test runs in a process of
// its own: the growth of the peak over a call is what that call took at most).
long pic_memoire_ko();

// Whether that growth tells what a call took in this build: the address sanitizer keeps freed
// blocks in quarantine (hundreds of megabytes) and adds its shadow, the thread sanitizer its
// shadow and histories; their builds check the memory's use, not its amount.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIREOL_TESTS_SOUS_SANITAIRE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VIREOL_TESTS_SOUS_SANITAIRE 1
#endif
#endif
#ifdef VIREOL_TESTS_SOUS_SANITAIRE
inline constexpr bool memoire_mesurable = false;
#else
inline constexpr bool memoire_mesurable = true;
#endif

// The value that follows the `rang`-th occurrence (from 0) of `option` in an argument vector;
// "(absente)" when the option is not there that many times or ends the vector.
std::string valeur_apres(const std::vector<std::string>& arguments, const std::string& option,
                         size_t rang = 0);

// Runs `f` on a thread of its own and waits at most `borne` for it: a stop that should return
// at once but hangs fails instead of hanging the test. On time-out the test process ends at
// once with code 1 (the hung thread cannot be stopped) after a line naming `quoi`.
void fini_avant(std::chrono::seconds borne, const char* quoi, std::function<void()> f);

// Checks `condition` until it holds or `delai` (30 s: a loaded machine) has passed, running
// `entre_deux` between two checks (a 20 ms sleep unless given: a test with a main loop turns it
// there). Whether it held.
bool attendre(const std::function<bool()>& condition,
              std::chrono::milliseconds delai = std::chrono::seconds(30),
              const std::function<void()>& entre_deux = {});

}  // namespace vireol::tests
