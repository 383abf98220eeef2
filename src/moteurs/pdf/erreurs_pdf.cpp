#include "moteurs/pdf/erreurs_pdf.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "commun/decouper.hpp"
#include "commun/refus.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// What qpdf and Poppler say about an encrypted document opened without its password.
constexpr std::string_view marques_mot_de_passe[] = {"invalid password", "incorrect password"};
// What they say about a file that is not a PDF, or one too damaged to be read.
constexpr std::string_view marques_illisible[] = {"can't find pdf header",
                                                  "not a pdf file",
                                                  "may not be a pdf file",
                                                  "unable to find trailer dictionary",
                                                  "couldn't find trailer dictionary",
                                                  "couldn't read xref",
                                                  "unable to find /root",
                                                  "document stream is empty"};

std::string minuscules(std::string_view t) {
  std::string r(t);
  std::transform(r.begin(), r.end(), r.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

template <size_t N>
bool contient_une(const std::string& texte, const std::string_view (&marques)[N]) {
  return std::any_of(std::begin(marques), std::end(marques),
                     [&](std::string_view m) { return texte.find(m) != std::string::npos; });
}

std::string nom_de(const fs::path& p) { return utf8_avec_remplacement(p.filename().string()); }

// Every copy's path, and then its work folder's, replaced by the document's name.
std::string sans_chemins_de_travail(std::string texte, const std::vector<CopiePdf>& copies) {
  for (const auto& c : copies) texte = remplacer_tout(texte, c.copie.string(), nom_de(c.source));
  for (const auto& c : copies)
    texte = remplacer_tout(texte, c.copie.parent_path().string() + "/", "");
  return texte;
}

// The output without qpdf's warnings ("WARNING: …"), which tell how it read a file, never why it
// failed: what is left is its error line, if it wrote one.
std::string sans_avertissements(const std::string& sortie) {
  std::string r;
  for (const auto& ligne : decouper_chaine(sortie, '\n'))
    if (!ligne.starts_with("WARNING: ") && !ligne.empty()) r += ligne + "\n";
  return r;
}

// The copy a tool's error output is about: the one it names, else the only one.
const CopiePdf* copie_concernee(const std::string& sortie, const std::vector<CopiePdf>& copies) {
  // The longest path first, so that ".../e1.pdf" is not taken for ".../e11.pdf".
  const CopiePdf* trouvee = nullptr;
  for (const auto& c : copies) {
    const std::string p = c.copie.string();
    if (sortie.find(p) != std::string::npos &&
        (!trouvee || p.size() > trouvee->copie.string().size()))
      trouvee = &c;
  }
  if (!trouvee && copies.size() == 1) trouvee = &copies.front();
  return trouvee;
}

}  // namespace

Erreur erreur_sur_pdf(const Erreur& e, const std::vector<CopiePdf>& copies) {
  if (const auto* echec_outil = std::get_if<Erreur::Echec>(&e.genre)) {
    const std::string bas = minuscules(echec_outil->sortie);
    if (const CopiePdf* c = copie_concernee(echec_outil->sortie, copies)) {
      if (contient_une(bas, marques_mot_de_passe))
        return refus_sur_echec(e, Refus::MotDePasse, c->source);
      if (contient_une(bas, marques_illisible))
        return refus_sur_echec(e, Refus::PdfIllisible, c->source);
    }
    Erreur r = e;
    auto& sortie = std::get<Erreur::Echec>(r.genre).sortie;
    sortie = sans_chemins_de_travail(sans_avertissements(sortie), copies);
    return r;
  }
  Erreur r = e;
  std::visit(
      [&](auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, Erreur::Io> || std::is_same_v<G, Erreur::NonPrisEnCharge>)
          g.message = sans_chemins_de_travail(g.message, copies);
      },
      r.genre);
  // A refusal of the table said of a copy, by its name, is said of the document.
  for (const auto& c : copies) r = refus_de_la_source(std::move(r), c.copie, c.source);
  return r;
}

}  // namespace vireol
