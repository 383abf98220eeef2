/*
 * Builds the single table of functions through which the dispatcher reaches the engines, and lends
 * it out as a const reference. Small adapters bring each engine to the signature its table entry
 * expects, dropping or adding arguments where the two differ. Image entries do more: they read
 * back what was written and turn a failure into one that names the input. The table is filled on
 * the first request and then stays as it is, so a call goes from the dispatcher to an entry, then
 * to the engine, and its result returns by the same path.
 */
#include "outils/entrees.hpp"

#include <algorithm>

#include "commun/refus.hpp"
#include "moteurs/archives/archives.hpp"
#include "moteurs/documents/documents.hpp"
#include "moteurs/images/annotation.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/images/collage.hpp"
#include "moteurs/images/compression.hpp"
#include "moteurs/images/conversion.hpp"
#include "moteurs/images/fond.hpp"
#include "moteurs/images/masquage.hpp"
#include "moteurs/images/retouche.hpp"
#include "moteurs/images/rognage.hpp"
#include "moteurs/media/compression.hpp"
#include "moteurs/media/conversion.hpp"
#include "moteurs/media/audio.hpp"
#include "moteurs/media/outils.hpp"
#include "moteurs/media/video.hpp"
#include "moteurs/media/visualiseur.hpp"
#include "moteurs/media/vitesse.hpp"
#include "moteurs/metadonnees/retrait.hpp"
#include "moteurs/pdf/conversion_pdf.hpp"
#include "moteurs/pdf/organisation.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "moteurs/pdf/pages.hpp"
#include "nommage/sortie.hpp"
#include "moteurs/sous_titres/sous_titres.hpp"
#include "outils/tableur.hpp"

namespace vireol {

namespace {

// What an image engine wrote is read back: a picture has a size (ImageMagick may not read PDF
// here), a PDF the pages asked for (one, or one per page of a TIFF); otherwise the job fails,
// its source named, and keeps nothing.
ResultatVide exiger_produit_image(NumeroTache tache, const std::filesystem::path& ecrite,
                                  const std::filesystem::path& source) {
  // The extension of the written file picks the check. A path whose extension is not recognised
  // differs from "pdf" too, so it is held to the picture check.
  if (extension_de(ecrite.string()) != "pdf") return exiger_image_ecrite(tache, ecrite, source);
  // An SVG's PDF is drawn in process, with no program to fail.
  if (extension_de(source.string()) == "svg") return {};
  // Sources other than TIFF keep this value: one picture in, one page out.
  uint64_t attendues = 1;
  if (extension_de(source.string()) == "tiff") {
    // One page per picture of the TIFF, as ImageMagick counts them.
    const auto lue = ESSAYER(source_magick(source));
    // identify prints the format once per picture, here a single dot with no line end, so the
    // length of its output is the number of pictures: three pictures give "..." and three pages
    // are expected.
    const auto pages = lancer_binaire(tache, "magick",
                                      {"identify", "-format", ".", chemin_magick(lue.chemin())},
                                      portee_magick({lue.chemin()}));
    // When identify fails the expectation stays at one page; max does the same for an empty
    // output, so zero pages are never expected.
    if (pages.ok()) attendues = std::max<size_t>(1, pages.valeur().sortie_standard.size());
  }
  return verifier_pages(tache, programmes_pdf_systeme(), ecrite, attendues, source);
}

// The entry of a tool engine that takes the options as they come.
template <typename Moteur>
EntreesOutils::Outil outil(Moteur moteur) {
  // The closure keeps its own copy of the engine, because it outlives this call inside the table.
  // A function name passed here becomes a plain pointer, which carries no default arguments: the
  // engine must accept exactly these four.
  return [moteur](ContexteTache& tache, const Chemins& fichiers, const nlohmann::json& options,
                  const RappelProgression& progression) {
    return moteur(tache, fichiers, options, progression);
  };
}

// The same for a converter.
template <typename Moteur>
EntreesOutils::Convertisseur convertisseur(Moteur moteur) {
  return [moteur](ContexteTache& tache, const std::filesystem::path& entree, std::string_view cible,
                  const RappelProgression& progression) {
    return moteur(tache, entree, cible, progression);
  };
}

// An image tool whose ImageMagick run fails on an input it cannot read names that input; what
// it wrote is read back (the dispatcher removes it when it is not a picture).
EntreesOutils::Outil nommer_illisible(EntreesOutils::Outil outil) {
  // The wrapped entry is moved into the closure, which becomes its owner. The parameter hides the
  // template of the same name, so the call inside runs the wrapped entry.
  return [outil = std::move(outil)](ContexteTache& tache, const Chemins& fichiers,
                                    const nlohmann::json& options,
                                    const RappelProgression& progression) -> ResultatV<Chemins> {
    auto r = outil(tache, fichiers, options, progression);
    // All the inputs are handed over, since the error alone may not tell which of them could not
    // be read.
    if (!r.ok()) return echec(expliquer_echec_image(tache.id(), fichiers, std::move(r).erreur()));
    // Output i is checked against input i, and outputs beyond the last input against that last
    // one. With one file and three outputs, i = 2 gives min(2, 0) = 0; with three files and one
    // output, only the first file is used. The first bad output fails the whole call.
    for (size_t i = 0; i < r.valeur().size(); ++i)
      ESSAYER_VIDE(exiger_produit_image(tache.id(), r.valeur()[i],
                                        fichiers[std::min(i, fichiers.size() - 1)]));
    return r;
  };
}

// The image tools.
void remplir_outils_images(EntreesOutils& e) {
  // Compression has its own field, not an id in the map, because the dispatcher first groups the
  // files by family and calls one engine per group.
  e.compresser_images = nommer_illisible(outil(compresser_images));
  e.outils["editImage"] = nommer_illisible(outil(retoucher_image));
  e.outils["frameImage"] = nommer_illisible(outil(ajouter_fond));
  e.outils["createCollage"] = nommer_illisible(outil(creer_collage));
  e.outils["annotateImage"] = nommer_illisible(outil(annoter_image));
  e.outils["redactImage"] = nommer_illisible(outil(masquer_image));
  // The crop tool measures each file through this entry to scale the frame from the first picture
  // to the others. The unqualified call inside reaches the engine's free function, not this field,
  // and its result is copied into the table's own type.
  e.dimensions_image =
      [](NumeroTache tache,
         const std::filesystem::path& image) -> ResultatV<EntreesOutils::Dimensions> {
    auto d = dimensions_image(tache, image);
    if (!d.ok()) return echec(expliquer_echec_image(tache, {image}, std::move(d).erreur()));
    return EntreesOutils::Dimensions{d.valeur().largeur, d.valeur().hauteur};
  };
  e.extension_sortie_image = [](const std::filesystem::path& entree) {
    return extension_sortie_image(entree);
  };
  // The rectangle arrives in pixels of this very picture, already rounded and cut to its edges by
  // the dispatcher: x + largeur does not pass the width, nor y + hauteur the height.
  e.creer_sortie_image = [](ContexteTache& tache, const std::filesystem::path& entree,
                            IdOutil id_outil, std::string_view extension, uint32_t x, uint32_t y,
                            uint32_t largeur, uint32_t hauteur) {
    const CadreRognage cadre{x, y, largeur, hauteur};
    // The read-back runs inside the writing callback, so a bad picture counts as a failed write
    // and creer_sortie_image returns the error instead of a path.
    auto r = creer_sortie_image(
        tache, entree, id_outil, extension,
        [id = tache.id(), entree, cadre](const std::filesystem::path& destination) -> ResultatVide {
          ESSAYER_VIDE(magick_rogner(id, entree, destination, cadre));
          return exiger_produit_image(id, destination, entree);
        });
    // The error is converted explicitly because this lambda declares no return type: both returns
    // must have the same one.
    if (!r.ok())
      return ResultatV<std::filesystem::path>(
          echec(expliquer_echec_image(tache.id(), {entree}, std::move(r).erreur())));
    return r;
  };
}

// The converters, by family.
void remplir_convertisseurs(EntreesOutils& e) {
  e.convertisseurs["tableurs"] = convertisseur(convertir_tableur);
  e.convertisseurs["images"] = [](ContexteTache& tache, const std::filesystem::path& entree,
                                  std::string_view cible, const RappelProgression&) {
    // The target is copied into a string so that the callback owns its text instead of holding a
    // view of the caller's.
    std::string c(cible);
    auto r = creer_sortie_convertie(
        tache, entree, cible,
        [id = tache.id(), entree, c](const std::filesystem::path& sortie) -> ResultatVide {
          ESSAYER_VIDE(convertir_image(id, entree, c, sortie));
          return exiger_produit_image(id, sortie, entree);
        });
    if (!r.ok())
      return ResultatV<Chemins>(
          echec(expliquer_echec_image(tache.id(), {entree}, std::move(r).erreur())));
    return r;
  };
  e.convertisseurs["audio_video"] = convertisseur(convertir_media);
  // The document engine receives the PDF page renderer as a callback, so the two engines are
  // joined here. The callback takes the source as well as the PDF to render.
  e.convertisseurs["documents"] = [](ContexteTache& tache, const std::filesystem::path& entree,
                                     std::string_view cible, const RappelProgression& progression) {
    return convertir_document(tache, entree, cible, progression,
                              [](ContexteTache& partie, const std::filesystem::path& source,
                                 const std::filesystem::path& pdf, std::string_view cle) {
                                return pdf_en_images(partie, source, pdf, cle);
                              });
  };
  // The archive engine takes no progress callback, so this conversion reports none itself; the
  // subtitle one below is the same.
  e.convertisseurs["archives"] = [](ContexteTache& tache, const std::filesystem::path& entree,
                                    std::string_view cible, const RappelProgression&) {
    return convertir_archive(tache, entree, cible);
  };
  e.convertisseurs["pdf"] = [](ContexteTache& tache, const std::filesystem::path& entree,
                               std::string_view cible, const RappelProgression& progression) {
    return convertir_pdf(tache, entree, cible, progression);
  };
  e.convertisseurs["sous_titres"] = [](ContexteTache& tache, const std::filesystem::path& entree,
                                       std::string_view cible, const RappelProgression&) {
    return convertir_sous_titres(tache, entree, cible);
  };
}

// The tools on sound and video files (and on archives).
void remplir_outils_media(EntreesOutils& e) {
  // The request's options are dropped here, as for muteVideo and joinVideos: whatever they hold
  // has no effect on these engines.
  e.outils["extractArchive"] = [](ContexteTache& tache, const Chemins& fichiers,
                                  const nlohmann::json&, const RappelProgression& progression) {
    return extraire_archive(tache, fichiers, progression);
  };
  e.outils["muteVideo"] = [](ContexteTache& tache, const Chemins& fichiers, const nlohmann::json&,
                             const RappelProgression& progression) {
    return retirer_son(tache, fichiers, progression);
  };
  e.outils["videoSnapshots"] = outil(enregistrer_images);
  e.outils["trimAudio"] = outil(couper_audio);
  e.outils["redactAudio"] = outil(biper_audio);
  e.outils["audioChannels"] = outil(canaux_audio);
  // Assigned without an adapter because the dispatcher decodes the options itself and passes plain
  // numbers, clamped to their ranges. compresser_media likewise gets a decoded record, and
  // changer_vitesse a speed already checked to lie between 0.25 and 4.
  e.normaliser_audio = normaliser_audio;
  e.outils["trimVideo"] = outil(couper_video);
  e.outils["splitVideo"] = outil(decouper_video);
  e.outils["cropVideo"] = outil(rogner_video);
  e.outils["redactVideo"] = outil(masquer_video);
  e.outils["joinVideos"] = [](ContexteTache& tache, const Chemins& fichiers, const nlohmann::json&,
                              const RappelProgression& progression) {
    return assembler_videos(tache, fichiers, progression);
  };
  e.compresser_media = compresser_media;
  e.changer_vitesse = changer_vitesse;
  e.outils["audioToVideo"] = outil(visualiser_audio);
}

// The PDF tools.
void remplir_outils_pdf(EntreesOutils& e) {
  // Adds the PDF programs as a fifth argument. They are asked for at each call, not while the
  // table is being built. The parameter is auto because each engine may have its own type, and the
  // declared return type brings them all to Outil.
  auto pdf = [](auto entree) -> EntreesOutils::Outil {
    return [entree](ContexteTache& tache, const Chemins& fichiers, const nlohmann::json& options,
                    const RappelProgression& progression) {
      return entree(tache, fichiers, options, progression, programmes_pdf_systeme());
    };
  };
  e.outils["mergePDF"] = pdf(fusionner_pdf);
  e.outils["splitPDF"] = pdf(decouper_pdf);
  e.outils["createPDF"] = pdf(creer_pdf);
  e.compresser_pdf = pdf(compresser_pdf);
  e.outils["removeMetadata"] = outil(metadonnees::retirer_metadonnees);
  e.outils["organizePDF"] = [](ContexteTache& tache, const Chemins& fichiers,
                               const nlohmann::json& options,
                               const RappelProgression& progression) {
    return organiser_pdf(tache, fichiers, options, progression);
  };
}

// The two input checks are optional for the dispatcher, which skips an empty one; setting them
// here turns them on for tools and conversions alike. The four filling functions write to
// different entries, so their order does not matter.
EntreesOutils construire() {
  EntreesOutils e;
  e.exiger_present = [](const std::filesystem::path& f) { return exiger_present(f); };
  // Reached after the presence check, and not for a folder: the dispatcher settles that case
  // before it.
  e.exiger_entier = [](const std::filesystem::path& f) { return exiger_image_entiere(f); };
  remplir_convertisseurs(e);
  remplir_outils_media(e);
  remplir_outils_images(e);
  remplir_outils_pdf(e);
  return e;
}

}  // namespace

const EntreesOutils& entrees_outils() {
  // A local static is initialised once, even when several threads make the first call together.
  // The reference stays valid until the program's statics are destroyed, which lets the
  // dispatcher's functions use it as a default argument.
  static const EntreesOutils table = construire();
  return table;
}

}  // namespace vireol
