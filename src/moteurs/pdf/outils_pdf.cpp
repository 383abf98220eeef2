#include "moteurs/pdf/outils_pdf.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "catalogue/catalogue.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/images/conversion.hpp"
#include "moteurs/pdf/erreurs_pdf.hpp"
#include "moteurs/pdf/images_pdf.hpp"
#include "moteurs/pdf/liens_pdf.hpp"
#include "moteurs/pdf/structure_pdf.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"
#include "options/compression.hpp"
#include "options/pdf_metadonnees.hpp"

namespace vireol {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// qpdf's warnings alone must not fail a tool: every run starts with this switch.
constexpr const char* avertissements_acceptes = "--warning-exit-0";

// A document written with other pages than those expected.
Erreur pages_inattendues(const fs::path& source, uint64_t n, uint64_t attendues) {
  return refuser_pages(source, n, attendues);
}

void signaler(const RappelProgression& progression, float fraction) {
  if (progression) progression(fraction);
}

ResultatVide copier(const fs::path& de, const fs::path& vers) {
  std::error_code ec;
  fs::copy_file(de, vers, fs::copy_options::none, ec);
  if (ec) return echec(Erreur::io(ec));
  return {};
}

ResultatV<uint64_t> taille_de(const fs::path& chemin) {
  std::error_code ec;
  uint64_t taille = fs::file_size(chemin, ec);
  if (ec) return echec(Erreur::io(ec));
  return taille;
}

ResultatVide qpdf(NumeroTache tache, const ProgrammesPdf& programmes,
                  const std::vector<std::string>& arguments, const Portee& portee) {
  ESSAYER_VIDE(programmes.lancer(tache, "qpdf", arguments, portee));
  return {};
}

// qpdf's JSON of a document (version 2, key "qpdf"), with stream data as `donnees` says (written
// in `dossier_flux` when given).
ResultatV<json> json_qpdf(NumeroTache tache, const ProgrammesPdf& programmes, const fs::path& pdf,
                          const std::vector<std::string>& donnees,
                          const std::optional<fs::path>& dossier_flux = std::nullopt) {
  std::vector<std::string> arguments{avertissements_acceptes, "--json=2", "--json-key=qpdf"};
  arguments.insert(arguments.end(), donnees.begin(), donnees.end());
  arguments.push_back(pdf.string());
  Portee portee{.lectures = {pdf}};
  if (dossier_flux) portee.ecritures.push_back(*dossier_flux);
  auto capture = ESSAYER(programmes.lancer(tache, "qpdf", arguments, portee));
  if (sans_un_mot(capture)) return echec(Erreur::echec("qpdf", "", capture.code));
  json document = json::parse(capture.sortie_standard, nullptr, false);
  if (document.is_discarded() || !document.is_object())
    return echec(Erreur::non_pris_en_charge(pdf.string() + " : structure du PDF illisible"));
  return document;
}

// The pictures of "entree.pdf" that each step encodes again, with their data written
// into the folder "flux" of the work folder; the header of the qpdf JSON beside them.
struct Recodage {
  std::vector<ImageRecodable> images;
  json entete;
};

ResultatV<Recodage> lire_images(NumeroTache tache, const ProgrammesPdf& programmes,
                                const fs::path& entree, const fs::path& travail) {
  Recodage r;
  json sans = ESSAYER(json_qpdf(tache, programmes, entree, {"--json-stream-data=none"}));
  if (sans["qpdf"].is_array() && !sans["qpdf"].empty()) r.entete = sans["qpdf"][0];
  if (images_recodables(sans, nullptr).empty()) return r;
  const fs::path flux = travail / "flux";
  std::error_code ec;
  fs::create_directory(flux, ec);
  if (ec) return echec(Erreur::io(ec));
  json avec = ESSAYER(json_qpdf(
      tache, programmes, entree,
      {"--json-stream-data=file", "--json-stream-prefix=" + (flux / "s").string()}, flux));
  // The data files ImageMagick reads next: qpdf's own, in a folder that is still one.
  ESSAYER_VIDE(verifier_intermediaire(flux, Refus::DocumentProduit));
  r.images = images_recodables(sans, &avec);
  return r;
}

// The smallest of the qualities tried on the copy "entree.pdf" of the work folder, or the first
// one that meets the target; the copy itself when none is smaller than it.
ResultatV<fs::path> compresser_copie(NumeroTache tache, const fs::path& travail,
                                     const fs::path& entree,
                                     const options::OptionsCompressionPdf& o,
                                     const ProgrammesPdf& programmes) {
  const uint64_t taille = ESSAYER(taille_de(entree));
  const auto cible = cible_compression(taille, o.octets, o.reduction);
  const auto recodage = ESSAYER(lire_images(tache, programmes, entree, travail));

  std::optional<fs::path> meilleur;
  uint64_t taille_meilleure = 0;
  for (int q : paliers_depuis(o.prereglage == "fort" ? 45 : 75)) {
    const fs::path resultat = travail / ("q" + std::to_string(q) + ".pdf");
    auto mise_a_jour =
        ESSAYER(preparer_recodage(tache, recodage.images, q, recodage.entete, travail, programmes));
    std::vector<std::string> arguments{
        avertissements_acceptes, "--object-streams=generate",           "--recompress-flate",
        "--compression-level=9", "--remove-unreferenced-resources=yes", "--optimize-images"};
    // The pictures the update names lie in the work folder the result is made in.
    Portee portee{.lectures = {entree}, .sorties = {resultat}};
    if (mise_a_jour) {
      arguments.push_back("--update-from-json=" + mise_a_jour->chemin.string());
      portee.lectures.push_back(mise_a_jour->chemin);
    }
    arguments.push_back(entree.string());
    arguments.push_back(resultat.string());
    ESSAYER_VIDE(qpdf(tache, programmes, arguments, portee));
    // Measured, then read by qpdf again: its own document.
    ESSAYER_VIDE(verifier_intermediaire(resultat, Refus::DocumentProduit));
    const uint64_t t = ESSAYER(taille_de(resultat));
    if (!meilleur || t < taille_meilleure) {
      meilleur = resultat;
      taille_meilleure = t;
    }
    if (!cible || t <= *cible) break;
  }
  // A document that is already as small as qpdf can make it is kept as it is: the
  // "compressed" copy is never larger than its source.
  if (taille_meilleure >= taille) return entree;
  return *meilleur;
}

ResultatV<fs::path> compresser_un(ContexteTache& tache, const fs::path& fichier,
                                  const options::OptionsCompressionPdf& o,
                                  const ProgrammesPdf& programmes) {
  auto atelier = ESSAYER(creer_atelier());
  const fs::path& travail = atelier.chemin();
  const fs::path entree = travail / "entree.pdf";
  ESSAYER_VIDE(copier(fichier, entree));
  const fs::path meilleur = ESSAYER(pour_l_utilisateur(
      compresser_copie(tache.id(), travail, entree, o, programmes), {{entree, fichier}}));
  // The compressed copy keeps every page of its source.
  if (programmes.compter_pages && meilleur != entree) {
    const uint32_t attendues = ESSAYER(
        pour_l_utilisateur(programmes.compter_pages(tache.id(), entree), {{entree, fichier}}));
    ESSAYER_VIDE(verifier_pages(tache.id(), programmes, meilleur, attendues, fichier));
  }
  fs::path sortie = ESSAYER(nom_libre(nom_sortie(fichier, "compress", "pdf"), false));
  ESSAYER_VIDE(ecrire_sortie(tache, sortie, placer_produit(meilleur)));
  return sortie;
}

// The attached files of the merged documents after the first, which qpdf leaves out, copied into
// `document` (their copies e<n>.pdf are `selection`'s sources): each input's once, however often
// it is listed; those of a document one of whose keys is taken under the keys
// "<position from 1>-<key>" (qpdf prefixes a whole document's). Writes
// "fusion-jointes.pdf" in the work folder, or nothing when there is none to copy.
ResultatV<std::optional<fs::path>> joindre_pieces(NumeroTache tache, const fs::path& travail,
                                                  const fs::path& document,
                                                  const std::vector<uint64_t>& ordre,
                                                  const Selection& selection,
                                                  const ProgrammesPdf& programmes) {
  const auto presentes = cles_pieces_jointes(selection.sortie);
  std::set<std::string> cles(presentes.begin(), presentes.end());
  std::set<uint64_t> vus{ordre[0]};
  std::vector<std::string> arguments{avertissements_acceptes, document.string()};
  Portee portee{.lectures = {document}};
  for (size_t n = 1; n < ordre.size() && n < selection.sources.size(); ++n) {
    if (!vus.insert(ordre[n]).second) continue;
    const auto siennes = cles_pieces_jointes(selection.sources[n]);
    if (siennes.empty()) continue;
    const bool prise = std::any_of(siennes.begin(), siennes.end(),
                                   [&](const std::string& c) { return cles.contains(c); });
    const std::string prefixe = std::to_string(n + 1) + "-";
    const fs::path copie = travail / ("e" + std::to_string(n) + ".pdf");
    arguments.insert(arguments.end(), {"--copy-attachments-from", copie.string()});
    if (prise) arguments.push_back("--prefix=" + prefixe);
    arguments.push_back("--");
    portee.lectures.push_back(copie);
    // qpdf's JSON writes a key "u:<text>" (or "b:<hex>"): the prefix goes after those two.
    for (const auto& c : siennes)
      cles.insert(prise ? c.substr(0, 2) + prefixe + c.substr(std::min<size_t>(2, c.size())) : c);
  }
  if (portee.lectures.size() == 1) return std::optional<fs::path>{};
  const fs::path jointes = travail / "fusion-jointes.pdf";
  arguments.push_back(jointes.string());
  portee.sorties.push_back(jointes);
  ESSAYER_VIDE(qpdf(tache, programmes, arguments, portee));
  // Read again by qpdf: its own document, nothing it left in its place.
  ESSAYER_VIDE(verifier_intermediaire(jointes, Refus::DocumentProduit));
  return std::optional<fs::path>{jointes};
}

}  // namespace

bool sans_un_mot(const Capture& capture) {
  const auto blanc = [](const std::string& t) {
    return t.find_first_not_of(" \t\r\n") == std::string::npos;
  };
  return blanc(capture.sortie_standard) && blanc(capture.erreur_standard);
}

const ProgrammesPdf& programmes_pdf_systeme() {
  static const ProgrammesPdf programmes{lancer_binaire, lancer_binaire_suivi, nombre_pages_qpdf};
  return programmes;
}

ResultatV<uint32_t> nombre_pages_qpdf(NumeroTache tache, const fs::path& pdf) {
  const auto capture = ESSAYER(
      lancer_binaire(tache, "qpdf", {avertissements_acceptes, "--show-npages", pdf.string()},
                     Portee{.lectures = {pdf}}));
  std::string_view texte = capture.sortie_standard;
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r' || texte.back() == ' '))
    texte.remove_suffix(1);
  uint32_t n = 0;
  const auto [fin, ec] = std::from_chars(texte.data(), texte.data() + texte.size(), n);
  if (texte.empty() || ec != std::errc() || fin != texte.data() + texte.size())
    return echec(Erreur::non_pris_en_charge(nom_pour_refus(pdf) + " : nombre de pages illisible"));
  return n;
}

ResultatVide verifier_pages(NumeroTache tache, const ProgrammesPdf& programmes,
                            const fs::path& produit, uint64_t attendues, const fs::path& source) {
  if (!programmes.compter_pages) return {};
  // A document with no page that can be counted holds none of those asked for.
  const auto compte = programmes.compter_pages(tache, produit);
  const uint32_t n = compte.ok() ? compte.valeur() : 0;
  if (n == attendues) return {};
  return echec(pages_inattendues(source, n, attendues));
}

std::vector<int> paliers_depuis(int depart) {
  std::vector<int> paliers;
  for (int q : paliers_qualite)
    if (q <= depart) paliers.push_back(q);
  return paliers;
}

std::optional<uint64_t> cible_compression(uint64_t taille, std::optional<uint64_t> octets,
                                          std::optional<double> reduction) {
  if (octets) return octets;
  if (!reduction) return std::nullopt;
  const double v = static_cast<double>(taille) * (100.0 - *reduction) / 100.0;
  if (std::isnan(v) || v <= 0) return uint64_t{0};
  if (v >= static_cast<double>(std::numeric_limits<uint64_t>::max()))
    return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

ResultatV<CheminsPdf> fusionner_pdf(ContexteTache& tache, const CheminsPdf& fichiers,
                                    const json& options, const RappelProgression& progression,
                                    const ProgrammesPdf& programmes) {
  auto o = ESSAYER(options::decoder_options_fusion(options));
  std::vector<uint64_t> ordre = o.ordre;
  if (ordre.empty()) {
    if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun PDF à fusionner"));
    for (uint64_t i = 0; i < fichiers.size(); ++i) ordre.push_back(i);
  }
  for (uint64_t position : ordre)
    if (position >= fichiers.size())
      return echec(Erreur::non_pris_en_charge("document " + std::to_string(position) +
                                              " absent de la sélection"));

  auto atelier = ESSAYER(creer_atelier());
  const fs::path& travail = atelier.chemin();
  std::vector<std::string> copies;
  std::vector<CopiePdf> documents;
  for (size_t n = 0; n < ordre.size(); ++n) {
    const fs::path copie = travail / ("e" + std::to_string(n) + ".pdf");
    ESSAYER_VIDE(copier(fichiers[ordre[n]], copie));
    copies.push_back(copie.string());
    documents.push_back({copie, fichiers[ordre[n]]});
  }
  signaler(progression, 0.3f);

  const fs::path fusion = travail / "fusion.pdf";
  std::vector<std::string> arguments{avertissements_acceptes, copies[0], "--pages", "."};
  arguments.insert(arguments.end(), copies.begin() + 1, copies.end());
  arguments.push_back("--");
  arguments.push_back(fusion.string());
  ESSAYER_VIDE(pour_l_utilisateur(
      qpdf(tache.id(), programmes, arguments,
           Portee{.lectures = {copies.begin(), copies.end()}, .sorties = {fusion}}),
      documents));
  ESSAYER_VIDE(verifier_intermediaire(fusion, Refus::DocumentProduit, fichiers[ordre[0]]));
  // What qpdf wrote is read back before its links are mended, and once they are.
  uint64_t somme = 0;
  if (programmes.compter_pages) {
    for (const auto& c : documents)
      somme +=
          ESSAYER(pour_l_utilisateur(programmes.compter_pages(tache.id(), c.copie), documents));
    ESSAYER_VIDE(verifier_pages(tache.id(), programmes, fusion, somme, fichiers[ordre[0]]));
  }
  // qpdf nulls the links to pages that come later in the merged document: each copy's
  // links are pointed again at that copy's pages; and it keeps the first document's bookmarks
  // and attached files alone: the others' are added.
  std::vector<fs::path> sources(copies.begin(), copies.end());
  fs::path document = fusion;
  const auto selection = ESSAYER(pour_l_utilisateur(
      lire_selection(tache.id(), sources, fusion, std::nullopt, programmes), documents));
  if (auto relie = ESSAYER(pour_l_utilisateur(
          relier_selection(tache.id(), travail, selection, fusion, programmes), documents)))
    document = *relie;
  if (auto jointes = ESSAYER(pour_l_utilisateur(
          joindre_pieces(tache.id(), travail, document, ordre, selection, programmes), documents)))
    document = *jointes;
  if (document != fusion)
    ESSAYER_VIDE(verifier_pages(tache.id(), programmes, document, somme, fichiers[ordre[0]]));

  fs::path sortie = ESSAYER(nom_libre(nom_sortie(fichiers[ordre[0]], "mergePDF", "pdf"), false));
  ESSAYER_VIDE(ecrire_sortie(tache, sortie, placer_produit(document)));
  signaler(progression, 1.0f);
  return CheminsPdf{sortie};
}

ResultatV<CheminsPdf> decouper_pdf(ContexteTache& tache, const CheminsPdf& fichiers, const json&,
                                   const RappelProgression& progression,
                                   const ProgrammesPdf& programmes) {
  CheminsPdf sorties;
  for (size_t i = 0; i < fichiers.size(); ++i) {
    auto atelier = ESSAYER(creer_atelier());
    const fs::path& travail = atelier.chemin();
    const fs::path entree = travail / "entree.pdf";
    const fs::path pages = travail / "pages";
    ESSAYER_VIDE(copier(fichiers[i], entree));
    std::error_code ec;
    fs::create_directory(pages, ec);
    if (ec) return echec(Erreur::io(ec));
    // The parts are named from the pattern "p.pdf" in the folder `pages`.
    ESSAYER_VIDE(pour_l_utilisateur(qpdf(tache.id(), programmes,
                                         {avertissements_acceptes, entree.string(), "--split-pages",
                                          (pages / "p.pdf").string()},
                                         Portee{.lectures = {entree}, .ecritures = {pages}}),
                                    {{entree, fichiers[i]}}));
    // The parts are read by qpdf and moved out from a folder that is still the one made here.
    ESSAYER_VIDE(verifier_intermediaire(pages, Refus::DocumentProduit, fichiers[i]));
    // qpdf splits a document without pages into nothing, and says nothing; a document it
    // counts pages in (or cannot count at all) split into nothing is qpdf's failure.
    if (fs::is_empty(pages, ec) || ec) {
      const auto compte = programmes.compter_pages ? programmes.compter_pages(tache.id(), entree)
                                                   : ResultatV<uint32_t>(0u);
      if (compte.ok() && compte.valeur() == 0)
        return echec(Erreur::non_pris_en_charge(
            "aucune page dans " + utf8_avec_remplacement(fichiers[i].filename().string())));
      return echec(refus_programme_muet("qpdf", fichiers[i]));
    }
    if (programmes.compter_pages) {
      const uint32_t attendues = ESSAYER(pour_l_utilisateur(
          programmes.compter_pages(tache.id(), entree), {{entree, fichiers[i]}}));
      const auto parties =
          std::distance(fs::directory_iterator(pages, ec), fs::directory_iterator());
      if (ec) return echec(Erreur::io(ec));
      if (static_cast<uint64_t>(parties) != attendues)
        return echec(pages_inattendues(fichiers[i], static_cast<uint64_t>(parties), attendues));
      // Each part is a document of one page.
      for (const auto& partie : fs::directory_iterator(pages, ec))
        ESSAYER_VIDE(verifier_pages(tache.id(), programmes, partie.path(), 1, fichiers[i]));
      if (ec) return echec(Erreur::io(ec));
    }
    fs::path dossier = ESSAYER(nom_libre(nom_sortie(fichiers[i], "splitPDF"), true));
    ESSAYER_VIDE(ecrire_sortie(tache, dossier, placer_pages(pages, radical_fichier(fichiers[i]))));
    sorties.push_back(std::move(dossier));
    signaler(progression, static_cast<float>(i + 1) / static_cast<float>(fichiers.size()));
  }
  return sorties;
}

ResultatV<CheminsPdf> compresser_pdf(ContexteTache& tache, const CheminsPdf& fichiers,
                                     const json& options, const RappelProgression& progression,
                                     const ProgrammesPdf& programmes) {
  const auto o = options::decoder_options_compression_pdf(options);
  CheminsPdf sorties;
  for (size_t i = 0; i < fichiers.size(); ++i) {
    sorties.push_back(ESSAYER(compresser_un(tache, fichiers[i], o, programmes)));
    signaler(progression, static_cast<float>(i + 1) / static_cast<float>(fichiers.size()));
  }
  return sorties;
}

ResultatV<CheminsPdf> creer_pdf(ContexteTache& tache, const CheminsPdf& fichiers, const json&,
                                const RappelProgression& progression,
                                const ProgrammesPdf& programmes) {
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("créer un PDF sans image"));
  // ImageMagick may not read PDF: a document among the images is refused by name.
  for (const auto& f : fichiers)
    if (extension_de(f.string()) == "pdf")
      return echec(Erreur::non_pris_en_charge("créer un PDF depuis " +
                                              utf8_avec_remplacement(f.filename().string())));
  fs::path sortie = ESSAYER(nom_libre(nom_sortie(fichiers[0], "createPDF", "pdf"), false));
  auto ecrite = ecrire_sortie(tache, sortie, [&](const fs::path& chemin) -> ResultatVide {
    ESSAYER_VIDE(images_en_pdf(tache.id(), fichiers, chemin, programmes));
    return verifier_pages(tache.id(), programmes, chemin, fichiers.size(), fichiers[0]);
  });
  if (!ecrite.ok())
    return echec(expliquer_echec_image(tache.id(), fichiers, ecrite.erreur(), programmes.lancer));
  signaler(progression, 1.0f);
  return CheminsPdf{sortie};
}

ResultatVide images_en_pdf(NumeroTache tache, const CheminsPdf& images, const fs::path& sortie,
                           const ProgrammesPdf& programmes) {
  // Each picture is read as the conversions read it (a HEIC with its alpha channel...).
  const LanceurProgramme& lancer = programmes.lancer;
  std::vector<SourceMagick> lues;
  std::vector<fs::path> lectures;
  std::vector<std::string> sources;
  for (const auto& image : images) {
    lues.push_back(ESSAYER(image_magick(tache, image, lancer)));
    lectures.push_back(lues.back().chemin());
    sources.push_back(chemin_magick(lues.back().chemin()) + "[0]");
  }
  const auto unites = ESSAYER(unites_densite(tache, lectures, lancer));
  std::vector<std::string> arguments;
  for (size_t i = 0; i < sources.size(); ++i) {
    // Each picture's density is set on it alone.
    const auto densite = densite_page(i < unites.size() ? unites[i] : std::string());
    if (densite.empty()) {
      arguments.push_back(sources[i]);
      continue;
    }
    arguments.insert(arguments.end(), {"(", sources[i]});
    arguments.insert(arguments.end(), densite.begin(), densite.end());
    arguments.push_back(")");
  }
  arguments.push_back("-auto-orient");
  arguments.push_back(chemin_magick(sortie));
  return ecrire_pdf_magick(tache, std::move(arguments), lectures, sortie, lancer);
}

}  // namespace vireol
