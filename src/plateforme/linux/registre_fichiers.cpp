/*
 * Carries out the registry's operations on a tree of folders. A key path is split into names and
 * followed folder by folder from the root; the last folder's values file is then read whole,
 * changed in memory and replaced. One Magasin, shared by the functions of a Registre, holds the
 * root and a mutex that is kept for the whole of each operation, so that two threads cannot both
 * read the old values and lose one of their changes.
 */
#include "plateforme/linux/registre_fichiers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "commun/decouper.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/pourcent.hpp"
#include "plateforme/linux/dossiers_xdg.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view fichier_valeurs = "%valeurs";

// ASCII only, whatever the locale: the bytes of a multi-byte UTF-8 character come back unchanged,
// so "É" and "é" remain different names.
unsigned char minuscule(char c) {
  auto o = static_cast<unsigned char>(c);
  return o >= 'A' && o <= 'Z' ? static_cast<unsigned char>(o - 'A' + 'a') : o;
}

bool egaux_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (minuscule(a[i]) != minuscule(b[i])) return false;
  return true;
}

bool avant_sans_casse(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return minuscule(x) < minuscule(y); });
}

std::string nom_dossier(std::string_view cle) {
  // Dots are harmless inside a longer name; alone, these two would lead to the folder itself or to
  // its parent.
  if (cle == "." || cle == "..") return echapper_pourcent(cle, ".");
  // The length is given because a plain literal would end at the NUL and leave it out of the set.
  return echapper_pourcent(cle, std::string_view("/\0", 2));
}

// The key names of a path; nothing when a name is empty.
std::optional<std::vector<std::string_view>> composants(std::string_view chemin) {
  // The names are views into `chemin`, whose text must outlive them.
  std::vector<std::string_view> noms;
  // The empty path is valid and means the root key, with no name to follow.
  if (chemin.empty()) return noms;
  size_t debut = 0;
  while (true) {
    size_t fin = chemin.find('\\', debut);
    auto nom = chemin.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
    // Refuses "\a", "a\\b" with two backslashes, and "a\": in the last, debut ends up equal to the
    // size and the remaining name is empty.
    if (nom.empty()) return std::nullopt;
    noms.push_back(nom);
    if (fin == std::string_view::npos) return noms;
    debut = fin + 1;
  }
}

using Valeurs = std::vector<std::pair<std::string, std::string>>;

// The public methods take mutex_, which is not recursive, so they must not call one another. The
// private helpers take no lock and count on the caller holding it.
class Magasin {
 public:
  explicit Magasin(fs::path racine) : racine_(std::move(racine)) {}

  CodeRegistre ecrire(std::string_view cle, std::string_view nom, std::string_view donnee) {
    std::lock_guard verrou(mutex_);
    auto dossier = creer_cle(cle);
    if (!dossier.ok()) return dossier.erreur();
    auto valeurs = lire_valeurs(dossier.valeur());
    if (!valeurs.ok()) return valeurs.erreur();
    auto& liste = valeurs.valeur();
    // A value already there keeps its place and its first spelling, and only its data changes. A
    // new one goes at the end, which gives noms_valeurs its first-set order.
    auto it = chercher(liste, nom);
    if (it != liste.end())
      it->second = donnee;
    else
      liste.emplace_back(nom, donnee);
    return ecrire_valeurs(dossier.valeur(), liste);
  }

  Resultat<std::string, CodeRegistre> lire(std::string_view cle, std::string_view nom) {
    std::lock_guard verrou(mutex_);
    auto cle_lue = lire_cle(cle);
    if (!cle_lue.ok()) return echec(cle_lue.erreur());
    auto& valeurs = cle_lue.valeur().valeurs;
    auto it = chercher(valeurs, nom);
    if (it == valeurs.end()) return echec(ENOENT);
    // The list was read from the file for this call alone, so moving the text out of it changes
    // nothing stored.
    return std::move(it->second);
  }

  CodeRegistre effacer_valeur(std::string_view cle, std::string_view nom) {
    std::lock_guard verrou(mutex_);
    auto cle_lue = lire_cle(cle);
    if (!cle_lue.ok()) return cle_lue.erreur();
    auto& [dossier, valeurs] = cle_lue.valeur();
    auto it = chercher(valeurs, nom);
    if (it == valeurs.end()) return ENOENT;
    // Removing the last value leaves the key itself in place, still found by lookups and by
    // sous_cles.
    valeurs.erase(it);
    return ecrire_valeurs(dossier, valeurs);
  }

  Resultat<std::vector<std::string>, CodeRegistre> noms_valeurs(std::string_view cle) {
    std::lock_guard verrou(mutex_);
    auto cle_lue = lire_cle(cle);
    if (!cle_lue.ok()) return echec(cle_lue.erreur());
    std::vector<std::string> noms;
    for (auto& v : cle_lue.valeur().valeurs) noms.push_back(std::move(v.first));
    return noms;
  }

  Resultat<std::vector<std::string>, CodeRegistre> sous_cles(std::string_view cle) {
    std::lock_guard verrou(mutex_);
    auto dossier = trouver_cle(cle);
    if (!dossier.ok()) return echec(dossier.erreur());
    std::vector<std::string> noms;
    std::error_code ec;
    for (fs::directory_iterator it(dossier.valeur(), ec), fin; !ec && it != fin;
         it.increment(ec)) {
      // Links are passed over even when they lead to a folder, as in enfant, so that the listing
      // and the lookups agree on what a key is. The values file is left out here too, not being a
      // folder.
      if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
      if (auto nom = decoder_pourcent_octets(it->path().filename().string()))
        noms.push_back(std::move(*nom));
    }
    if (ec) return echec(ec.value());
    std::sort(noms.begin(), noms.end(), avant_sans_casse);
    return noms;
  }

  CodeRegistre effacer_arbre(std::string_view cle) {
    std::lock_guard verrou(mutex_);
    auto noms = composants(cle);
    // The empty path would name the root, and the whole registry would be deleted with it.
    if (!noms || noms->empty()) return EINVAL;
    auto dossier = trouver_cle(cle);
    if (!dossier.ok()) return dossier.erreur();
    std::error_code ec;
    fs::remove_all(dossier.valeur(), ec);
    return ec.value();
  }

 private:
  struct CleLue {
    fs::path dossier;
    Valeurs valeurs;
  };

  // An existing key's folder and values.
  Resultat<CleLue, CodeRegistre> lire_cle(std::string_view cle) {
    auto dossier = trouver_cle(cle);
    if (!dossier.ok()) return echec(dossier.erreur());
    auto valeurs = lire_valeurs(dossier.valeur());
    if (!valeurs.ok()) return echec(valeurs.erreur());
    return CleLue{std::move(dossier).valeur(), std::move(valeurs).valeur()};
  }

  // The folder of an existing direct subkey of `parent`, compared without case.
  // Keys are only created after such a lookup failed, so no two spellings of one name exist
  // side by side and the exact spelling, when present, is the key.
  static Resultat<fs::path, CodeRegistre> enfant(const fs::path& parent, std::string_view nom) {
    std::error_code ec;
    fs::path exact = parent / nom_dossier(nom);
    // The exact spelling saves listing the parent. symlink_status does not follow links, so a link
    // to a folder is not taken for a key.
    if (auto etat = fs::symlink_status(exact, ec); !ec && fs::is_directory(etat)) return exact;
    fs::directory_iterator it(parent, ec), fin;
    if (ec) return echec(ec == std::errc::no_such_file_or_directory ? ENOENT : ec.value());
    for (; it != fin; it.increment(ec)) {
      if (ec) return echec(ec.value());
      if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
      auto decode = decoder_pourcent_octets(it->path().filename().string());
      // The path returned has the spelling on disk, not the one asked for: looking up "software"
      // can give the folder "Software".
      if (decode && egaux_sans_casse(*decode, nom)) return it->path();
    }
    // A failed increment makes `it` the end iterator, so the loop stops as if the listing were
    // complete. The error must not become ENOENT: creer_cle would take the key for missing and
    // could create a second spelling of it.
    if (ec) return echec(ec.value());
    return echec(ENOENT);
  }

  Resultat<fs::path, CodeRegistre> trouver_cle(std::string_view cle) {
    auto noms = composants(cle);
    if (!noms) return echec(EINVAL);
    fs::path dossier = racine_;
    std::error_code ec;
    // A root not created yet answers like a missing key, so reading a new registry creates nothing
    // on disk.
    if (!fs::is_directory(dossier, ec)) return echec(ENOENT);
    for (auto nom : *noms) {
      auto suivant = enfant(dossier, nom);
      if (!suivant.ok()) return suivant;
      dossier = std::move(suivant).valeur();
    }
    return dossier;
  }

  Resultat<fs::path, CodeRegistre> creer_cle(std::string_view cle) {
    auto noms = composants(cle);
    if (!noms) return echec(EINVAL);
    std::error_code ec;
    fs::create_directories(racine_, ec);
    if (ec) return echec(ec.value());
    fs::path dossier = racine_;
    for (auto nom : *noms) {
      auto suivant = enfant(dossier, nom);
      // Only a missing key leads to a creation; any other error ends the walk.
      if (!suivant.ok() && suivant.erreur() == ENOENT) {
        fs::path nouveau = dossier / nom_dossier(nom);
        // Another process may have made the folder since the lookup, as the mutex covers this
        // process only, so EEXIST is not a failure here.
        if (::mkdir(nouveau.c_str(), 0700) != 0 && errno != EEXIST) return echec(errno);
        // Looks again because EEXIST may also come from a file or a link of that name. Neither is
        // a key, and the result is then ENOENT.
        suivant = enfant(dossier, nom);
      }
      if (!suivant.ok()) return suivant;
      dossier = std::move(suivant).valeur();
    }
    return dossier;
  }

  // The iterator is valid only until the list is changed. An empty `nom` matches only the value
  // whose name is empty, the key's default one.
  static Valeurs::iterator chercher(Valeurs& valeurs, std::string_view nom) {
    return std::find_if(valeurs.begin(), valeurs.end(),
                        [&](const auto& v) { return egaux_sans_casse(v.first, nom); });
  }

  static Resultat<Valeurs, CodeRegistre> lire_valeurs(const fs::path& dossier) {
    Valeurs valeurs;
    // Never waits on a FIFO put in its place, never follows a link, never reads a huge file:
    // the settings' load reads it at the start.
    auto texte = lire_fichier_borne(dossier / fichier_valeurs, size_t{1} << 20);
    // Only an absent file means a key without values. If one exists but could not be read,
    // returning an empty list would let ecrire replace it with the new value alone and lose the
    // others.
    if (!texte) {
      std::error_code ec;
      if (fs::exists(dossier / fichier_valeurs, ec)) return echec(EIO);
      return valeurs;
    }
    for (const auto& ligne : decouper_chaine(texte.valeur(), '\n')) {
      // Cutting at the first '=' is enough, since names have theirs encoded: "a%3Db=c=d" gives the
      // name "a=b" and the data "c=d".
      auto egal = ligne.find('=');
      if (egal == std::string::npos) continue;
      auto nom = decoder_pourcent_octets(std::string_view(ligne).substr(0, egal));
      auto donnee = decoder_pourcent_octets(std::string_view(ligne).substr(egal + 1));
      if (nom && donnee) valeurs.emplace_back(std::move(*nom), std::move(*donnee));
    }
    return valeurs;
  }

  // Writes the values to a fresh temporary file in the key's folder, then renames it over
  // the values file, so a reader never sees a half-written file.
  static CodeRegistre ecrire_valeurs(const fs::path& dossier, const Valeurs& valeurs) {
    // The first '=' of a line ends the name: only names need theirs encoded.
    static constexpr std::string_view fin_de_ligne("\n\r\0", 3);
    // Line ends are encoded in both parts because a raw one in a value would be read back as the
    // start of another entry.
    static constexpr std::string_view dans_nom("=\n\r\0", 4);
    std::string contenu;
    for (const auto& [nom, donnee] : valeurs)
      contenu +=
          echapper_pourcent(nom, dans_nom) + "=" + echapper_pourcent(donnee, fin_de_ligne) + "\n";
    auto r = remplacer_fichier(dossier / fichier_valeurs, contenu, 0600);
    return r ? 0 : r.erreur();
  }

  fs::path racine_;
  std::mutex mutex_;
};

}  // namespace

Registre registre_fichiers(fs::path racine) {
  auto magasin = std::make_shared<Magasin>(std::move(racine));
  // The functions fill the members of Registre by position and must follow their declared order.
  // noms_valeurs and sous_cles have the same signature, so swapping them would still compile. Each
  // function holds the store, which lives as long as the last copy of them.
  return Registre{
      [magasin](std::string_view cle, std::string_view nom, std::string_view donnee) {
        return magasin->ecrire(cle, nom, donnee);
      },
      [magasin](std::string_view cle, std::string_view nom) { return magasin->lire(cle, nom); },
      [magasin](std::string_view cle, std::string_view nom) {
        return magasin->effacer_valeur(cle, nom);
      },
      [magasin](std::string_view cle) { return magasin->noms_valeurs(cle); },
      [magasin](std::string_view cle) { return magasin->sous_cles(cle); },
      [magasin](std::string_view cle) { return magasin->effacer_arbre(cle); },
  };
}

fs::path racine_registre_defaut() { return dossier_configuration_xdg() / "Vireol" / "registre"; }

// Built once, at the first call, even with several threads. All callers thus share one store and
// its mutex, and the root stays the one worked out then.
const Registre& registre_utilisateur() {
  static const Registre registre = registre_fichiers(racine_registre_defaut());
  return registre;
}

}  // namespace vireol
