// The shelf's list and its commands.
#include "commandes/etagere.hpp"

#include <sys/stat.h>

#include <mutex>

#include "catalogue/catalogue.hpp"
#include "commandes/corps.hpp"
#include "commun/utf8.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// The mutex guards the list. Functions that touch the list take the lock once, and the helpers
// that receive the list as a parameter take none, because std::mutex cannot be locked twice by the
// same thread.
struct Etagere {
  std::mutex verrou;
  std::vector<fs::path> chemins;
};

Etagere& ETAGERE() {
  static Etagere e;
  return e;
}

// The components that count, and whether the path starts at the root.
std::pair<bool, std::vector<std::string_view>> composantes(const std::string& texte) {
  std::vector<std::string_view> parts;
  const bool racine = !texte.empty() && (texte[0] == '/' || texte[0] == '\\');
  size_t debut = 0;
  // Runs one step past the end so that the last component is closed like the others. For "/a//b/."
  // the pieces are empty, "a", empty, "b" and ".", which leaves the root flag set and the
  // components a and b.
  for (size_t i = 0; i <= texte.size(); ++i) {
    if (i == texte.size() || texte[i] == '/' || texte[i] == '\\') {
      std::string_view p(texte.data() + debut, i - debut);
      if (!p.empty() && p != ".") parts.push_back(p);
      debut = i + 1;
    }
  }
  return {racine, parts};
}

bool liste_contient(const std::vector<fs::path>& liste, const fs::path& chemin) {
  for (const auto& p : liste)
    if (chemins_egaux(p, chemin)) return true;
  return false;
}

ValeurJson elements(const std::vector<fs::path>& chemins) {
  ValeurJson liste = ValeurJson::array();
  for (const auto& c : chemins) liste.push_back(element_etagere(c));
  return liste;
}

void envoyer(const ServicesCommandes& services, const ValeurJson& liste) {
  // An unset emitter is skipped and the outcome of the send is dropped: the list has already
  // changed by then, and the command still succeeds.
  if (services.emetteur.fenetre) (void)services.emetteur.fenetre(LABEL_ETAGERE, EVENEMENT_ETAGERE, liste);
}

void fermer(const ServicesCommandes& services) {
  if (services.fermer_fenetre) services.fermer_fenetre(LABEL_ETAGERE);
}

}  // namespace

// The comparison is purely lexical: ".." stays a component and links are not followed, so "a/../b"
// and "b" differ. The root flag also counts, so "/a" and "a" differ.
bool chemins_egaux(const fs::path& a, const fs::path& b) {
  // composantes returns views into these strings, so both must outlive the comparison.
  const std::string ta = a.native(), tb = b.native();
  return composantes(ta) == composantes(tb);
}

ValeurJson element_etagere(const fs::path& chemin) {
  struct stat st{};
  // stat follows symbolic links, so a link to a directory counts as a directory. If the call
  // fails, the element is still built, with dossier false and a size of 0.
  const bool lu = ::stat(chemin.c_str(), &st) == 0;
  const bool dossier = lu && S_ISDIR(st.st_mode);
  std::string nom = chemin.filename().native();
  // A path that ends in a separator, such as "/" or "a/b/", has an empty filename, so the whole
  // path serves as the name.
  if (nom.empty()) nom = chemin.native();
  std::string ext;
  if (!dossier)
    if (auto e = extension_de(chemin.native())) ext = *e;
  const uint64_t taille = lu && !dossier ? static_cast<uint64_t>(st.st_size) : 0;
  return ValeurJson{{"chemin", utf8_avec_remplacement(chemin.native())},
                    {"nom", utf8_avec_remplacement(nom)},
                    {"dossier", dossier},
                    {"ext", utf8_avec_remplacement(ext)},
                    {"taille", taille}};
}

ValeurJson elements_etagere() {
  std::lock_guard verrou(ETAGERE().verrou);
  return elements(ETAGERE().chemins);
}

ValeurJson ajouter_a_etagere(const std::vector<fs::path>& chemins) {
  // Held until the elements are built, so the returned value shows the list exactly as this call
  // left it.
  std::lock_guard verrou(ETAGERE().verrou);
  auto& liste = ETAGERE().chemins;
  for (const auto& c : chemins) {
    struct stat st{};
    // A path that stat cannot reach is skipped without an error; the caller can tell only from the
    // returned elements.
    if (::stat(c.c_str(), &st) != 0) continue;
    // Duplicates inside one call are caught too: "a/b" and "a//b" given together add only the
    // first.
    if (!liste_contient(liste, c)) liste.push_back(c);
  }
  return elements(liste);
}

ValeurJson retirer_de_etagere(const fs::path& chemin) {
  std::lock_guard verrou(ETAGERE().verrou);
  auto& liste = ETAGERE().chemins;
  std::erase_if(liste, [&](const fs::path& p) { return chemins_egaux(p, chemin); });
  return elements(liste);
}

void vider_etagere() {
  std::lock_guard verrou(ETAGERE().verrou);
  ETAGERE().chemins.clear();
}

bool etagere_vide() {
  std::lock_guard verrou(ETAGERE().verrou);
  return ETAGERE().chemins.empty();
}

ResultatV<ValeurJson> etagere_contenu() { return elements_etagere(); }

ResultatV<ValeurJson> etagere_ajouter(const ServicesCommandes& services,
                                      const std::vector<std::string>& fichiers) {
  std::vector<fs::path> chemins(fichiers.begin(), fichiers.end());
  ValeurJson liste = ajouter_a_etagere(chemins);
  envoyer(services, liste);
  return liste;
}

ResultatV<ValeurJson> etagere_retirer(const ServicesCommandes& services, const std::string& chemin) {
  ValeurJson liste = retirer_de_etagere(chemin);
  envoyer(services, liste);
  // Removing an unlisted path from a shelf that is already empty also closes the window.
  if (liste.empty()) fermer(services);
  return liste;
}

ResultatV<ValeurJson> etagere_vider(const ServicesCommandes& services) {
  vider_etagere();
  envoyer(services, ValeurJson::array());
  fermer(services);
  // The caller gets null, while the event sent above carries an empty array.
  return ValeurJson(nullptr);
}

}  // namespace vireol
