/*
 * Converts one document by staging it in a work folder, choosing a chain of programs from the
 * source's extension and the wanted target, and placing what comes out under the source's name.
 * The entry point checks the source, copies or flattens it to a file named "entree", then hands it
 * to the route. The route's small lambdas share the task, the paths and the progress callback, and
 * end in pandoc, LibreOffice or the caller's page renderer. Work on the staged copy must come
 * after the checks on the source.
 */
#include "moteurs/documents/documents.hpp"

#include <system_error>

#include "catalogue/catalogue.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/refus.hpp"
#include "moteurs/documents/libreoffice.hpp"
#include "moteurs/documents/nature.hpp"
#include "moteurs/documents/pandoc.hpp"
#include "moteurs/documents/rtfd.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// A Pages document is a zip container: its first two bytes are "PK".
bool est_zip(const fs::path& chemin) {
  // A failed read gives false too, so a .pages source that cannot be read is refused like one that
  // is not a zip.
  auto debut = lire_fichier_entier(chemin, 2);
  return debut && debut.valeur() == "PK";
}

// The chain of a target. Errors of the steps before the last one return at once; the last
// step (placing the output, or rendering the pages) reports 1.0 whatever its outcome.
ResultatV<std::vector<fs::path>> suivre_route(ContexteTache& tache, const fs::path& source,
                                              const fs::path& atelier, const fs::path& entree,
                                              const std::string& cle, std::string_view cible,
                                              const RappelProgression& progression,
                                              const RenduPages& pdf_en_images) {
  const fs::path dossier_source = source.parent_path();
  // The argument is evaluated before the call, so 1.0 is reported once the last step has ended, on
  // success and on failure alike.
  auto fin = [&](ResultatV<std::vector<fs::path>> r) {
    progression(1.0f);
    return r;
  };
  // What pandoc or LibreOffice wrote is opened as what it claims to be before it is kept.
  auto placer = [&](std::string_view cle_sortie, const fs::path& produit) {
    if (auto lu = verifier_document_produit(tache.id(), produit, cle_sortie, source); !lu.ok())
      return fin(echec(std::move(lu).erreur()));
    return fin(creer_sortie_convertie(tache, source, cle_sortie, placer_produit(produit)));
  };
  // The pictures the cleaning left out are said with the job's result.
  auto lire = [&]() -> ResultatV<EntreePandoc> {
    auto ep = ESSAYER(entree_pandoc(tache.id(), atelier, entree, cle, dossier_source));
    tache.ajouter_images_laissees(ep.images_laissees);
    return ep;
  };
  // Shared by the pdf and picture targets. When the conversion fails, the early return skips the
  // report of left-out pictures.
  auto en_pdf = [&]() -> ResultatV<fs::path> {
    std::vector<std::string> laissees;
    auto pdf = ESSAYER(document_en_pdf(tache.id(), atelier, entree, cle, dossier_source, &laissees));
    tache.ajouter_images_laissees(laissees);
    return pdf;
  };
  // The pandoc writer and the target are separate names: for "txt" the writer is "plain", while
  // the file is "sortie.txt" and the output key "txt".
  auto par_pandoc = [&](std::string_view ecrivain) -> ResultatV<std::vector<fs::path>> {
    auto ep = ESSAYER(lire());
    const fs::path sortie = atelier / ("sortie." + std::string(cible));
    ESSAYER_VIDE(convertir_pandoc(tache.id(), ep.chemin, ep.lecteur, ecrivain, sortie,
                                  radical_fichier(source)));
    return placer(cible, sortie);
  };

  if (cible == "md") {
    auto ep = ESSAYER(lire());
    return fin(pandoc_en_markdown(tache, source, atelier, ep.chemin, ep.lecteur,
                                  cle == "epub" ? "gfm-raw_html" : "gfm"));
  }
  // Must stay ahead of the general docx case, which would send these two to pandoc. An RTFD
  // package comes here as "rtf" as well.
  if (cible == "docx" && (cle == "rtf" || cle == "pages"))
    return placer("docx", ESSAYER(convertir_libreoffice(tache.id(), entree, "docx")));
  if (cible == "docx") return par_pandoc("docx");
  if (cible == "html") return par_pandoc("html5");
  if (cible == "epub") return par_pandoc("epub3");
  if (cible == "txt") return par_pandoc("plain");
  if (cible == "pdf")
    return placer("pdf", ESSAYER(en_pdf()));
  if (cible == "png" || cible == "jpg") {
    const fs::path pdf = ESSAYER(en_pdf());
    // This PDF does not go through `placer`, so it is checked here, before the renderer opens it.
    ESSAYER_VIDE(verifier_document_produit(tache.id(), pdf, "pdf", source));
    progression(0.6f);
    // Calling an empty std::function would throw, so a caller that gave no renderer gets an error
    // result instead.
    if (!pdf_en_images) return fin(echec(Erreur::non_pris_en_charge("pdf vers " + std::string(cible))));
    return fin(pdf_en_images(tache, source, pdf, cible));
  }
  return fin(echec(Erreur::non_pris_en_charge(cle + " vers " + std::string(cible))));
}

}  // namespace

ResultatV<std::vector<fs::path>> convertir_document(ContexteTache& tache,
                                                    const fs::path& source_donnee,
                                                    std::string_view cible,
                                                    const RappelProgression& progression,
                                                    const RenduPages& pdf_en_images) {
  // "Notes.rtfd/" names the package itself.
  const fs::path source = source_donnee.has_filename() ? source_donnee : source_donnee.parent_path();
  std::string cle = extension_de(source.native()).value_or("");
  if (cle == "pages" && !est_zip(source))
    return echec(
        Erreur::non_pris_en_charge(source.string() + " n'est pas un document Pages lisible"));
  ESSAYER_VIDE(verifier_nature_document(source, cle));

  auto garde = ESSAYER(creer_atelier());
  const fs::path atelier = garde.chemin();
  fs::path entree;
  if (cle == "rtfd") {
    ESSAYER_VIDE(integrer_images_rtfd(tache.id(), source, atelier));
    // From here on the package is treated as plain RTF: the route picks its branch, and words its
    // errors, with "rtf".
    cle = "rtf";
    entree = atelier / "entree.rtf";
  } else {
    entree = atelier / ("entree." + cle);
    std::error_code ec;
    fs::copy_file(source, entree, fs::copy_options::none, ec);
    if (ec) return echec(Erreur::io(ec));
  }
  progression(0.1f);

  auto r = suivre_route(tache, source, atelier, entree, cle, cible, progression, pdf_en_images);
  if (!r.ok())
    return echec(
        refus_programme_document(refus_de_la_source(std::move(r).erreur(), entree, source), source));
  return r;
}

}  // namespace vireol
