/*
 * Builds error values and turns them into the text and JSON shown to the user. An Io error has its
 * wording settled when it is built, while an Echec keeps its parts and is worded by
 * afficher_erreur. The other outputs rest on that text: texte_pour_l_utilisateur departs from it
 * for refusals alone, encoder_erreur wraps the result, and equality compares it.
 */
#include "commun/erreur.hpp"

#include <cstring>
#include <vector>

namespace vireol {

namespace {

// Gathers the lambdas' call operators in one object, so that std::visit picks the one that takes
// the alternative held. An alternative with no lambda does not compile.
template <class... F>
struct Visiteur : F... {
  using F::operator()...;
};
// Deduces the base classes from the lambdas given between the braces.
template <class... F>
Visiteur(F...) -> Visiteur<F...>;

}  // namespace

Erreur Erreur::manquant(std::string_view nom_court) {
  return Erreur{Manquant{nom_affiche(nom_court)}};
}

// The raw output is made valid UTF-8 here, before it is stored. The unsigned status becomes
// signed, so 0xFFFFFFFF is kept as -1. The file name stays empty: a caller that knows it sets it
// afterwards.
Erreur Erreur::echec(std::string outil, std::string_view sortie_brute, uint32_t statut,
                     int signal) {
  return Erreur{Echec{std::move(outil), utf8_avec_remplacement(sortie_brute),
                      static_cast<int32_t>(statut), signal}};
}

Erreur Erreur::io(std::string message) { return Erreur{Io{std::move(message)}}; }

// Codes of these two categories are errno values, so they get the same text as io_errno, number
// included. Another category numbers its errors its own way, hence its own message.
Erreur Erreur::io(std::error_code code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category())
    return io(texte_erreur_systeme(code.value()));
  return io(code.message());
}

Erreur Erreur::io_errno(int numero) { return io(texte_erreur_systeme(numero)); }

Erreur Erreur::non_pris_en_charge(std::string message) {
  return Erreur{NonPrisEnCharge{std::move(message)}};
}

// Two errors are equal when their kind and displayed text are, so failures whose outputs differ
// only before the last four lines compare equal.
bool Erreur::operator==(const Erreur& autre) const {
  return genre.index() == autre.genre.index() && afficher_erreur(*this) == afficher_erreur(autre);
}

std::string nom_affiche(std::string_view n) {
  if (n == "ffmpeg") return "FFmpeg";
  if (n == "ffprobe") return "FFprobe";
  if (n == "magick") return "ImageMagick";
  if (n == "pandoc") return "pandoc";
  if (n == "qpdf") return "qpdf";
  if (n == "exiftool") return "ExifTool";
  if (n == "7z") return "7-Zip";
  if (n == "soffice") return "LibreOffice";
  if (n == "pdfinfo" || n == "pdftoppm" || n == "pdftotext" || n == "pdfimages" ||
      n == "pdftocairo")
    return "poppler";
  if (n == "heif-convert" || n == "heif-enc") return "libheif";
  return "binaire inconnu";
}

namespace {

// The last four lines of an error output joined by " / ".
std::string fin_de_sortie(const std::string& sortie) {
  // These views point into the caller's string, and nothing is copied until the join.
  std::vector<std::string_view> lignes;
  std::string_view reste(sortie);
  // A final newline adds no empty line: "a\nb\n" gives two lines. Blank lines elsewhere are kept
  // and count among the four.
  while (!reste.empty()) {
    auto fin = reste.find('\n');
    if (fin == std::string_view::npos) {
      lignes.push_back(reste);
      break;
    }
    auto ligne = reste.substr(0, fin);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    lignes.push_back(ligne);
    reste.remove_prefix(fin + 1);
  }
  std::string texte;
  size_t debut = lignes.size() > 4 ? lignes.size() - 4 : 0;
  for (size_t i = debut; i < lignes.size(); ++i) {
    if (i > debut) texte += " / ";
    texte += lignes[i];
  }
  return texte;
}

}  // namespace

std::string afficher_erreur(const Erreur& e) {
  return std::visit(
      Visiteur{
          [](const Erreur::Manquant& m) { return m.nom_affiche + " manquant"; },
          [](const Erreur::Echec& m) {
            // The signal is tested before the file, so an interrupted run reads the same whether
            // or not its file is known.
            if (m.signal != 0)
              return m.outil + " a été interrompu (signal " + std::to_string(m.signal) + ")";
            if (m.fichier.empty())
              return m.outil + " a échoué (code " + std::to_string(m.code) +
                     ") : " + fin_de_sortie(m.sortie);
            std::string programme = nom_affiche(m.outil);
            // A program missing from the table keeps the name it was given. The text compared must
            // stay the one nom_affiche falls back on.
            if (programme == "binaire inconnu") programme = m.outil;
            // Code 0: the program said it succeeded, yet what it was to write is not there.
            std::string texte = m.fichier + " : " + programme +
                                (m.code == 0 ? std::string(" n'a rien produit")
                                             : " a échoué (code " + std::to_string(m.code) + ")");
            const std::string fin = fin_de_sortie(m.sortie);
            // Blank lines joined together leave only separators: "\n\n" gives " / ", which counts
            // as no output.
            if (fin.find_first_not_of(" /\t\r") != std::string::npos) return texte + " : " + fin;
            return m.code == 0 ? texte : texte + " sans dire pourquoi";
          },
          [](const Erreur::Io& m) { return m.message; },
          [](const Erreur::NonPrisEnCharge& m) { return "non pris en charge : " + m.message; },
      },
      e.genre);
}

std::string texte_pour_l_utilisateur(const Erreur& e) {
  if (const auto* refus = std::get_if<Erreur::NonPrisEnCharge>(&e.genre)) return refus->message;
  return afficher_erreur(e);
}

std::string_view nom_genre(const Erreur& e) {
  // Indexed by the variant's position, so the order must follow that of its alternatives.
  static constexpr std::string_view noms[] = {"manquant", "echec", "io", "non_pris_en_charge"};
  return noms[e.genre.index()];
}

nlohmann::ordered_json encoder_erreur(const Erreur& e) {
  nlohmann::ordered_json j;
  j["type"] = nom_genre(e);
  j["message"] = texte_pour_l_utilisateur(e);
  return j;
}

std::string texte_erreur_systeme(int numero) {
  char tampon[256];
  // This strerror_r returns the text's address, which may lie outside the buffer, so the returned
  // pointer is the one read.
  const char* texte = strerror_r(numero, tampon, sizeof tampon);
  std::string message(texte);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message + " (os error " + std::to_string(numero) + ")";
}

}  // namespace vireol
