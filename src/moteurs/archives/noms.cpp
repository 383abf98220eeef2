// What the extraction makes of an entry's header: its name as a path below the destination, in
// UTF-8, and its Unix mode.
#include <minizip/unzip.h>

#include <array>

#include "commun/utf8.hpp"
#include "moteurs/archives/archives.hpp"
#include "moteurs/archives/interne.hpp"

namespace vireol {

namespace {

constexpr uLong drapeau_utf8 = 1 << 11;

std::vector<std::string_view> composants(std::string_view nom, std::string_view separateurs) {
  std::vector<std::string_view> parties;
  size_t debut = 0;
  for (;;) {
    const size_t fin = nom.find_first_of(separateurs, debut);
    parties.push_back(nom.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
    if (fin == std::string_view::npos) return parties;
    debut = fin + 1;
  }
}

bool est_lecteur(std::string_view composant) {
  return composant.size() == 2 && composant[1] == ':' &&
         ((composant[0] >= 'A' && composant[0] <= 'Z') ||
          (composant[0] >= 'a' && composant[0] <= 'z'));
}

std::string joindre(const std::vector<std::string_view>& parties) {
  std::string chemin;
  for (auto partie : parties) {
    if (!chemin.empty()) chemin += '/';
    chemin += partie;
  }
  return chemin;
}

}  // namespace

namespace archives {

bool nomme_le_dossier(std::string_view nom, std::string_view separateurs) {
  for (auto partie : composants(nom, separateurs))
    if (!partie.empty() && partie != ".") return false;
  return true;
}

std::string nom_entree_texte(const std::string& brut, uLong drapeaux) {
  if ((drapeaux & drapeau_utf8) != 0 || est_utf8(brut)) return utf8_avec_remplacement(brut);
  return decoder_cp437(brut);
}

std::optional<uint32_t> mode_unix(const unz_file_info64& info) {
  const uLong systeme = info.version >> 8;
  if (systeme != 3 && systeme != 19) return std::nullopt;  // Unix, OS X
  return static_cast<uint32_t>(info.external_fa >> 16);
}

}  // namespace archives

// A zip entry's name to a path below the destination: none when it is absolute, starts
// with a drive, or climbs above the top with "..". Both "/" and "\" separate.
std::optional<std::string> chemin_zip_sur(std::string_view nom) {
  if (nom.empty() || nom.front() == '/' || nom.front() == '\\') return std::nullopt;
  auto parties = composants(nom, "/\\");
  if (est_lecteur(parties.front())) return std::nullopt;
  std::vector<std::string_view> pile;
  for (auto partie : parties) {
    if (partie.empty() || partie == ".") continue;
    if (partie == "..") {
      if (pile.empty()) return std::nullopt;
      pile.pop_back();
    } else {
      pile.push_back(partie);
    }
  }
  if (pile.empty()) return std::nullopt;
  return joindre(pile);
}

// A tar entry's name to a path below the destination: a leading root or drive is
// dropped; any ".." makes the entry unsafe.
std::optional<std::string> chemin_tar_sur(std::string_view nom) {
  auto parties = composants(nom, "/");
  std::vector<std::string_view> pile;
  for (size_t i = 0; i < parties.size(); ++i) {
    const auto partie = parties[i];
    if (partie.empty() || partie == "." || (pile.empty() && i == 0 && est_lecteur(partie)))
      continue;
    if (partie == "..") return std::nullopt;
    pile.push_back(partie);
  }
  if (pile.empty()) return std::nullopt;
  return joindre(pile);
}

// Code page 437, the encoding of zip names that do not say they are UTF-8.
std::string decoder_cp437(std::string_view octets) {
  static constexpr std::string_view table =
      "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫"
      "╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
  static const std::array<std::string_view, 128> caracteres = [] {
    std::array<std::string_view, 128> t{};
    size_t position = 0;
    for (auto& c : t) {
      size_t longueur = 1;
      while (position + longueur < table.size() &&
             (static_cast<unsigned char>(table[position + longueur]) & 0xC0) == 0x80)
        ++longueur;
      c = table.substr(position, longueur);
      position += longueur;
    }
    return t;
  }();
  std::string texte;
  for (unsigned char c : octets) {
    if (c < 0x80)
      texte += static_cast<char>(c);
    else
      texte += caracteres[c - 0x80];
  }
  return texte;
}

}  // namespace vireol
