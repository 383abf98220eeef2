// The PDF tools that produce new documents: merging, splitting, compressing and
// creating a PDF from images. qpdf does the PDF work, ImageMagick encodes pictures;
// every intermediate file lives in a private work folder and only the final output
// is placed beside the inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/executer.hpp"
#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/images/hevc.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

using CheminsPdf = std::vector<std::filesystem::path>;

// Runs an external program by its short name to its end for the job `tache`, reaching what
// `portee` declares (`lancer_binaire`; tests pass recording stand-ins).
using LanceurPdf = std::function<ResultatV<Capture>(NumeroTache tache, std::string_view nom_court,
                                                    const std::vector<std::string>& arguments,
                                                    const Portee& portee)>;

// The same with each line of standard error handed over as it comes (`lancer_binaire_suivi`).
using LanceurSuiviPdf = std::function<ResultatV<Capture>(
    NumeroTache tache, std::string_view nom_court, const std::vector<std::string>& arguments,
    const Portee& portee, const LecteurLigne&)>;

// The page count of a written document.
using CompteurPagesPdf =
    std::function<ResultatV<uint32_t>(NumeroTache tache, const std::filesystem::path& pdf)>;

struct ProgrammesPdf {
  LanceurPdf lancer = lancer_binaire;
  LanceurSuiviPdf lancer_suivi = lancer_binaire_suivi;
  // Checks what the tools wrote (merge: the sum of the documents' pages, split: one file per
  // page, organise: the pages kept, create: one page per image) before it is kept. None: not
  // checked (the stand-ins of the tests write no real document).
  CompteurPagesPdf compter_pages;
};

// Whether a run said nothing at all, on either stream: a program that exits so where it was to
// print a description has failed, whatever its status.
bool sans_un_mot(const Capture& capture);

// qpdf's count of the pages of a document.
ResultatV<uint32_t> nombre_pages_qpdf(NumeroTache tache, const std::filesystem::path& pdf);

// Io "<source's name> : <n> pages produites au lieu de <attendues>" when the document written
// at `produit` does not have the pages expected; nothing without a counter.
ResultatVide verifier_pages(NumeroTache tache, const ProgrammesPdf& programmes,
                            const std::filesystem::path& produit, uint64_t attendues,
                            const std::filesystem::path& source);

const ProgrammesPdf& programmes_pdf_systeme();

// mergePDF: the documents in the order `ordre` of the options (every input once when
// it is absent or empty), as "<first document> Fusionné.pdf".
ResultatV<CheminsPdf> fusionner_pdf(ContexteTache& tache, const CheminsPdf& fichiers,
                                    const nlohmann::json& options,
                                    const RappelProgression& progression,
                                    const ProgrammesPdf& programmes = programmes_pdf_systeme());

// splitPDF: one folder "<name> Pages" per input, holding one file per page.
ResultatV<CheminsPdf> decouper_pdf(ContexteTache& tache, const CheminsPdf& fichiers,
                                   const nlohmann::json& options,
                                   const RappelProgression& progression,
                                   const ProgrammesPdf& programmes = programmes_pdf_systeme());

// The PDF branch of compress: "<name> Compressé.pdf" per input, the smallest result of
// the quality ladder that reaches the target (the first step when there is none).
ResultatV<CheminsPdf> compresser_pdf(ContexteTache& tache, const CheminsPdf& fichiers,
                                     const nlohmann::json& options,
                                     const RappelProgression& progression,
                                     const ProgrammesPdf& programmes = programmes_pdf_systeme());

// createPDF: one page per image (its first frame or page, turned upright), as
// "<first image> PDF.pdf".
ResultatV<CheminsPdf> creer_pdf(ContexteTache& tache, const CheminsPdf& fichiers,
                                const nlohmann::json& options, const RappelProgression& progression,
                                const ProgrammesPdf& programmes = programmes_pdf_systeme());

// The writer of createPDF: ImageMagick writes the images as one PDF at `sortie`.
ResultatVide images_en_pdf(NumeroTache tache, const CheminsPdf& images,
                           const std::filesystem::path& sortie,
                           const ProgrammesPdf& programmes = programmes_pdf_systeme());

// The JPEG qualities of PDF compression, tried in this order.
inline constexpr int paliers_qualite[] = {75, 60, 45, 30, 20, 10};

// The steps tried from a start quality: those not greater than it.
std::vector<int> paliers_depuis(int depart);

// The target size of a compressed input of `taille` bytes: `octets`, else `reduction`
// percent less (saturated to 0 .. the largest size), else none.
std::optional<uint64_t> cible_compression(uint64_t taille, std::optional<uint64_t> octets,
                                          std::optional<double> reduction);

}  // namespace vireol
