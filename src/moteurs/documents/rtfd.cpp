#include "moteurs/documents/rtfd.hpp"

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "binaires/executer.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "commun/utf8.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view debut_groupe = "{{\\NeXTGraphic ";

// The text of a package, 256 MiB at most: a larger one is not read.
constexpr size_t taille_texte_max = 256u << 20;

// A package comes from elsewhere (an archive, a message): its files are read only when they are
// regular files of the package itself, never through a link, never waited on (a FIFO).
ResultatSysteme<std::string> lire_du_paquet(const fs::path& chemin, size_t limite = SIZE_MAX) {
  return lire_fichier_ordinaire(chemin, limite, O_NOFOLLOW);
}

ResultatV<std::string> lire_octets(const fs::path& chemin) {
  return en_erreur(lire_du_paquet(chemin));
}

// {\pict\<kind>[\picwgoal<w>\pichgoal<h>], the bytes in lines of 64 as hexadecimal, }.
std::string groupe_image(std::string_view genre, std::optional<uint32_t> largeur,
                         std::optional<uint32_t> hauteur, std::string_view octets) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string g = "{\\pict\\" + std::string(genre);
  if (largeur && hauteur)
    g += "\\picwgoal" + std::to_string(*largeur) + "\\pichgoal" + std::to_string(*hauteur);
  g.reserve(g.size() + octets.size() * 2 + octets.size() / 64 + 2);
  for (size_t i = 0; i < octets.size(); ++i) {
    if (i % 64 == 0) g.push_back('\n');
    const auto o = static_cast<unsigned char>(octets[i]);
    g.push_back(hex[o >> 4]);
    g.push_back(hex[o & 15]);
  }
  g.push_back('}');
  return g;
}

}  // namespace

std::optional<uint32_t> nombre_apres_mot(std::string_view texte, std::string_view mot) {
  const size_t p = texte.find(mot);
  if (p == std::string_view::npos) return std::nullopt;
  uint64_t valeur = 0;
  size_t i = p + mot.size();
  const size_t debut = i;
  for (; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i) {
    valeur = valeur * 10 + static_cast<uint64_t>(texte[i] - '0');
    if (valeur > 4294967295ull) return std::nullopt;
  }
  if (i == debut) return std::nullopt;
  return static_cast<uint32_t>(valeur);
}

namespace {

// The end of the group that opens at `debut`: the brace that closes the outer one (a backslash
// escapes the next byte); npos when it is not closed.
size_t fin_du_groupe(std::string_view texte, size_t debut) {
  int profondeur = 0;
  for (size_t i = debut; i < texte.size(); ++i) {
    const char c = texte[i];
    if (c == '\\') {
      ++i;
    } else if (c == '{') {
      ++profondeur;
    } else if (c == '}') {
      if (profondeur == 1) return i;
      --profondeur;
    }
  }
  return std::string_view::npos;
}

// The picture's name in a picture's group: from after the control word to " \width"; empty when
// there is none.
std::string nom_dans_groupe(std::string_view groupe) {
  const size_t fin_rel = groupe.size() - 1;
  if (fin_rel < 21) return {};
  const size_t largeur_mot = groupe.find(" \\width", debut_groupe.size());
  if (largeur_mot == std::string_view::npos || largeur_mot >= fin_rel) return {};
  return utf8_avec_remplacement(
      groupe.substr(debut_groupe.size(), largeur_mot - debut_groupe.size()));
}

// A name that is a file's name alone, in the package's folder.
bool nom_de_fichier_seul(const std::string& nom) {
  const fs::path nom_chemin(nom);
  return !(nom.empty() || nom_chemin.filename() != nom_chemin || nom == "." || nom == ".." ||
           nom.find('\\') != std::string::npos);
}

}  // namespace

ResultatV<fs::path> copier_dans_atelier(const fs::path& atelier, const fs::path& fichier,
                                        std::string_view nom) {
  const fs::path copie = atelier / nom;
  const std::string octets = ESSAYER(lire_octets(fichier));
  ESSAYER_VIDE(en_erreur(ecrire_fichier_neuf(copie, octets)));
  return copie;
}

ResultatVide integrer_images_rtfd(NumeroTache tache, const fs::path& paquet,
                                  const fs::path& atelier) {
  const std::string illisible = paquet.string() + " n'est pas un paquet RTFD lisible";
  auto lu = lire_du_paquet(paquet / "TXT.rtf", taille_texte_max + 1);
  if (!lu || lu.valeur().size() > taille_texte_max)
    return echec(Erreur::non_pris_en_charge(illisible));
  const std::string& texte = lu.valeur();

  std::string sortie;
  sortie.reserve(texte.size());
  std::string_view reste(texte);
  uint32_t numero = 0;
  while (true) {
    if (reste.size() < debut_groupe.size()) {
      sortie += reste;
      break;
    }
    const size_t debut = reste.find(debut_groupe);
    if (debut == std::string_view::npos) {
      sortie += reste;
      break;
    }
    const size_t fin = fin_du_groupe(reste, debut);
    if (fin == std::string_view::npos) return echec(Erreur::non_pris_en_charge(illisible));
    sortie += reste.substr(0, debut);
    const std::string_view groupe = reste.substr(debut, fin - debut + 1);
    reste = reste.substr(fin + 1);

    const std::string nom = nom_dans_groupe(groupe);
    if (!nom_de_fichier_seul(nom)) continue;
    ++numero;
    const fs::path image = paquet / nom;
    const auto largeur = nombre_apres_mot(groupe, "\\width");
    const auto hauteur = nombre_apres_mot(groupe, "\\height");
    // A package comes from elsewhere: a picture that is a link is dropped like a missing one.
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(image, ec))) continue;

    const std::string cle = extension_de(image.native()).value_or("");
    std::string genre, octets;
    if (cle == "png" || cle == "jpg") {
      genre = cle == "png" ? "pngblip" : "jpegblip";
      octets = ESSAYER(lire_octets(image));
    } else if (cle == "gif" || cle == "bmp" || cle == "tiff" || cle == "webp" || cle == "heic" ||
               cle == "avif") {
      const std::string piece = "piece-" + std::to_string(numero) + "." + cle;
      const std::string png = "piece-" + std::to_string(numero) + ".png";
      // Each picture in a work folder of its own, the program's working folder: the RTF is
      // written where no program ran.
      const auto dossier = ESSAYER(creer_atelier());
      ESSAYER(copier_dans_atelier(dossier.chemin(), image, piece));
      // Names relative to the work folder.
      ESSAYER(lancer_binaire_dans(
          tache, "magick", {piece + "[0]", png},
          Portee{.lectures = {dossier.chemin() / piece}, .sorties = {dossier.chemin() / png}},
          dossier.chemin()));
      octets = ESSAYER(lire_produit_borne(dossier.chemin() / png));
      genre = "pngblip";
    } else {
      continue;
    }
    sortie += groupe_image(genre, largeur, hauteur, octets);
  }

  return en_erreur(ecrire_fichier_neuf(atelier / "entree.rtf", sortie));
}

}  // namespace vireol
