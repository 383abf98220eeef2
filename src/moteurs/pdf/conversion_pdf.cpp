#include "moteurs/pdf/conversion_pdf.hpp"

#include <algorithm>
#include <fstream>
#include <variant>

#include "binaires/executer.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "moteurs/documents/libreoffice.hpp"
#include "moteurs/documents/nature.hpp"
#include "moteurs/documents/pandoc.hpp"
#include "moteurs/pdf/epub_pages.hpp"
#include "moteurs/pdf/erreurs_pdf.hpp"
#include "moteurs/pdf/markdown.hpp"
#include "moteurs/pdf/pages.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

Ecrivain ecrire_texte(std::string texte) {
  return [texte = std::move(texte)](const fs::path& sortie) {
    return en_erreur(ecrire_fichier_neuf(sortie, texte));
  };
}

// One pandoc run of a page this process wrote (in a folder of its own), through the cleaning
// pass, its output in the work folder. Pictures are looked up in an empty folder of their own: a
// page rebuilt from a PDF names none of the user's files.
ResultatVide pandoc_sur(NumeroTache tache, const fs::path& entree, std::string_view lecteur,
                        std::string_view ecrivain, const fs::path& sortie, std::string_view titre) {
  const auto aucun = ESSAYER(creer_atelier());
  auto lu = ESSAYER(entree_pandoc(tache, sortie.parent_path(), entree, lecteur, aucun.chemin()));
  return convertir_pandoc(tache, lu.chemin, lu.lecteur, ecrivain, sortie, titre);
}

// Whether the file holds an encryption dictionary, which every PDF needing a password has in its
// trailer. Read in blocks, the name looked for also across their seams.
bool porte_un_chiffrement(const fs::path& pdf) {
  constexpr std::string_view marque = "/Encrypt";
  std::ifstream flux(pdf, std::ios::binary);
  std::string tampon, reste;
  tampon.resize(1 << 20);
  while (flux) {
    flux.read(tampon.data(), static_cast<std::streamsize>(tampon.size()));
    const std::string bloc = reste + tampon.substr(0, static_cast<size_t>(flux.gcount()));
    if (bloc.find(marque) != std::string::npos) return true;
    reste = bloc.size() >= marque.size() ? bloc.substr(bloc.size() - marque.size() + 1) : bloc;
  }
  return false;
}

// Whether the file begins as a PDF: its header within the first kilobyte, where readers look.
bool commence_en_pdf(const fs::path& pdf) {
  const auto debut = lire_fichier_ordinaire(pdf, 1024);
  return debut.ok() && debut.valeur().find("%PDF-") != std::string::npos;
}

}  // namespace

ResultatV<fs::path> pdf_lisible_par_libreoffice(NumeroTache tache, const fs::path& atelier,
                                                const fs::path& pdf, const fs::path& source) {
  // qpdf tells by its exit code: 0 a password is needed, 2 not encrypted, 3 encrypted without
  // a password to open.
  // A password is asked for only when qpdf says so of a file that holds an encryption
  // dictionary.
  auto etat = lancer_binaire(tache, "qpdf", {"--requires-password", pdf.string()},
                             Portee{.lectures = {pdf}});
  if (etat.ok())
    return porte_un_chiffrement(pdf)
               ? ResultatV<fs::path>(echec(refuser(Refus::MotDePasse, source)))
               : ResultatV<fs::path>(pdf);
  const auto* e = std::get_if<Erreur::Echec>(&etat.erreur().genre);
  // Code 2 is also what a file qpdf cannot read at all gets: named here, before LibreOffice
  // spends minutes on it.
  if (e && e->code == 2 && e->signal == 0) {
    Erreur lue = erreur_sur_pdf(etat.erreur(), {{pdf, source}});
    if (!lue.est_echec()) return echec(std::move(lue));
  }
  if (!e || e->code != 3) return pdf;
  const fs::path dechiffre = atelier / "dechiffre.pdf";
  ESSAYER(pour_l_utilisateur(
      lancer_binaire(tache, "qpdf",
                     {"--warning-exit-0", "--decrypt", pdf.string(), dechiffre.string()},
                     Portee{.lectures = {pdf}, .sorties = {dechiffre}}),
      {{pdf, source}}));
  // What LibreOffice is given to read: qpdf's own document, nothing it left in its place.
  ESSAYER_VIDE(verifier_intermediaire(dechiffre, Refus::DocumentProduit, source));
  return dechiffre;
}

const MoteurConversionPdf& moteur_conversion_pdf() {
  static const MoteurConversionPdf m{
      [](NumeroTache tache, const fs::path& atelier, const std::string& pdf) {
        return extraire_mots(tache, atelier, pdf);
      },
      [](NumeroTache tache, const fs::path& atelier, const std::string& pdf, bool disposition) {
        return extraire_texte(tache, atelier, pdf, disposition);
      },
      [](std::string_view texte) { return texte_en_csv(texte); },
      [](ContexteTache& tache, const fs::path& source, const std::string& pdf,
         std::string_view cible) { return pdf_en_images(tache, source, pdf, cible); },
      [](NumeroTache tache, const fs::path& atelier, const std::string& pdf,
         const std::string& titre,
         const fs::path& sortie) { return pdf_en_epub_pages(tache, atelier, pdf, titre, sortie); },
      pandoc_sur,
      [](NumeroTache tache, const fs::path& entree, std::string_view format,
         std::string_view filtre) { return convertir_libreoffice(tache, entree, format, filtre); },
      mode_epub_pdf,
      pdf_lisible_par_libreoffice,
      [](NumeroTache tache, const fs::path& pdf) { return nombre_pages(tache, pdf); },
      verifier_document_produit,
  };
  return m;
}

namespace {

using Sorties = ResultatV<std::vector<fs::path>>;

// The chain of a target, on the copy "entree.pdf" (`p`) of the work folder `a`: its steps, then
// each target's.
struct ChainePdf {
  ContexteTache& tache;
  const fs::path& source;
  const fs::path& a;
  const fs::path& entree;
  const std::string p;
  const std::string titre;
  const RappelProgression& progression;
  const MoteurConversionPdf& m;

  // Every step before the last one returns its error at once; the last one reports 1.0
  // whatever its outcome.
  Sorties dernier(Sorties r) const {
    if (progression) progression(1.0f);
    return r;
  }
  // Every page's text was read: pdftotext ends each page it read with a form feed, its words
  // output opens each with a page.
  ResultatVide lues(size_t nombre) const {
    if (!m.compter_pages) return {};
    const uint32_t attendues = ESSAYER(m.compter_pages(tache.id(), entree));
    if (nombre != attendues) return echec(refuser_pages(source, nombre, attendues));
    return {};
  }
  ResultatV<MotsDocument> mots_lus() const {
    auto mots = ESSAYER(m.extraire_mots(tache.id(), a, p));
    ESSAYER_VIDE(lues(mots.pages.size()));
    return mots;
  }
  ResultatV<std::string> texte_lu(bool disposition) const {
    std::string texte = ESSAYER(m.extraire_texte(tache.id(), a, p, disposition));
    ESSAYER_VIDE(lues(static_cast<size_t>(std::count(texte.begin(), texte.end(), '\f'))));
    return texte;
  }
  // What pandoc or LibreOffice wrote, opened as what it claims to be, then placed.
  Sorties placer(std::string_view cle, const fs::path& produit) const {
    if (m.verifier_produit) ESSAYER_VIDE(m.verifier_produit(tache.id(), produit, cle, source));
    return creer_sortie_convertie(tache, source, cle, placer_produit(produit));
  }
  // The PDF LibreOffice's import reads (office targets).
  ResultatV<fs::path> lisible() const {
    if (!m.pdf_lisible) return entree;
    return m.pdf_lisible(tache.id(), a, entree, source);
  }

  Sorties vers_markdown() const {
    auto mots = ESSAYER(mots_lus());
    return dernier(
        creer_sortie_convertie(tache, source, "md", ecrire_texte(mots_en_markdown(mots.pages))));
  }
  Sorties vers_docx() const {
    const fs::path pour_libreoffice = ESSAYER(lisible());
    auto mots = ESSAYER(mots_lus());
    fs::path produit;
    if (mots.reconnu) {
      // Written apart from the work folder, which the programs before could write.
      const auto md = ESSAYER(ecrire_fichier_propre("texte.md", mots_en_markdown(mots.pages)));
      produit = a / "sortie.docx";
      ESSAYER_VIDE(m.pandoc(tache.id(), md.chemin, "gfm", "docx", produit, titre));
    } else {
      produit = ESSAYER(m.libreoffice(tache.id(), pour_libreoffice, "docx", "writer_pdf_import"));
    }
    return dernier(placer("docx", produit));
  }
  Sorties vers_pptx() const {
    const fs::path pour_libreoffice = ESSAYER(lisible());
    const fs::path produit =
        ESSAYER(m.libreoffice(tache.id(), pour_libreoffice, "pptx", "impress_pdf_import"));
    return dernier(placer("pptx", produit));
  }
  Sorties vers_epub_pages() const {
    return dernier(
        creer_sortie_convertie(tache, source, "epub", [&](const fs::path& sortie) -> ResultatVide {
          ESSAYER_VIDE(m.epub_pages(tache.id(), a, p, titre, sortie));
          if (!m.verifier_produit) return {};
          return m.verifier_produit(tache.id(), sortie, "epub", source);
        }));
  }
  Sorties vers_epub() const {
    const std::string texte = ESSAYER(texte_lu(false));
    const auto html = ESSAYER(ecrire_fichier_propre("texte.html", texte_en_html(texte, true)));
    const fs::path produit = a / "sortie.epub";
    ESSAYER_VIDE(m.pandoc(tache.id(), html.chemin, "html", "epub3", produit, titre));
    return dernier(placer("epub", produit));
  }
  Sorties vers_xlsx() const {
    const std::string texte = ESSAYER(texte_lu(true));
    const auto csv = ESSAYER(ecrire_fichier_propre("tableau.csv", m.texte_en_csv(texte)));
    const fs::path produit = ESSAYER(
        m.libreoffice(tache.id(), csv.chemin, "xlsx", "Text - txt - csv (StarCalc):44,34,76,1"));
    return dernier(placer("xlsx", produit));
  }
  Sorties vers_txt() const {
    std::string texte = ESSAYER(texte_lu(false));
    return dernier(creer_sortie_convertie(tache, source, "txt", ecrire_texte(std::move(texte))));
  }
};

ResultatV<std::vector<fs::path>> convertir_copie(ContexteTache& tache, const fs::path& source,
                                                 const fs::path& a, const fs::path& entree,
                                                 std::string_view cible,
                                                 const RappelProgression& progression,
                                                 const MoteurConversionPdf& m) {
  const bool pages = cible == "epub" && m.mode_epub && m.mode_epub() == EpubPdf::Pages;
  const std::string p = entree.string();
  if (progression) progression(0.05f);
  const ChainePdf chaine{tache, source, a, entree, p, radical_fichier(source), progression, m};
  const std::string k(cible);
  if (k == "md") return chaine.vers_markdown();
  if (k == "docx") return chaine.vers_docx();
  if (k == "pptx") return chaine.vers_pptx();
  if (k == "epub" && pages) return chaine.vers_epub_pages();
  if (k == "epub") return chaine.vers_epub();
  if (k == "xlsx") return chaine.vers_xlsx();
  if (k == "jpg" || k == "png") return chaine.dernier(m.pdf_en_images(tache, source, p, k));
  if (k == "txt") return chaine.vers_txt();
  return chaine.dernier(echec(Erreur::non_pris_en_charge("pdf vers " + k)));
}

}  // namespace

ResultatV<std::vector<fs::path>> convertir_pdf(ContexteTache& tache, const fs::path& source,
                                               std::string_view cible,
                                               const RappelProgression& progression,
                                               const MoteurConversionPdf& m) {
  auto atelier = ESSAYER(creer_atelier());
  const fs::path& a = atelier.chemin();
  const fs::path entree = a / "entree.pdf";
  {
    std::error_code ec;
    fs::copy_file(source, entree, fs::copy_options::none, ec);
    if (ec) return echec(Erreur::io(ec));
  }
  // An empty file, or one that is no PDF at all, is named before any program reads it.
  if (!commence_en_pdf(entree)) return echec(refuser(Refus::PdfIllisible, source));
  // Whichever program of the chain finds the copy locked or unreadable, the user's file is
  // named.
  auto r = pour_l_utilisateur(convertir_copie(tache, source, a, entree, cible, progression, m),
                              {{entree, source}});
  if (!r.ok()) return echec(refus_programme_document(r.erreur(), source));
  return r;
}

}  // namespace vireol
