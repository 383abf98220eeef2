// The text the user reads for each cause a job can fail with: it names their file, says why in
// plain words, and shows none of our work folders, no bare system error and no JSON reader's own
// words.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "commun/fixtures.hpp"
#include "commun/refus.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;

// An error met on these files, and the text the user reads of it.
struct Cas {
  // Label of the case, printed only when an expectation fails; it plays no part in the check.
  std::string quoi;
  // The error as a job would hand it over, before any file has been put in it.
  Erreur erreur;
  // The files the job was given, in the order the text lists them: {doc, autre} reads "doc.pdf et
  // autre.pdf". A path in it need not exist on disk.
  std::vector<fs::path> fichiers;
  // The whole text, compared by equality, so spacing counts: our own separator is " : ", while a
  // program's quoted words keep their "son.wav: " without the space.
  std::string attendu;
};

// Each row goes through nommer_refus, then afficher_erreur. No converter runs: the errors are
// built by hand, with the output, exit code and signal that a program would have left.
TEST(TableRefus, ChaqueCauseNommeLeFichierEnMotsSimples) {
  DossierTemporaire d;
  // Really written, because presence on disk changes the meaning of ENOENT. With doc.pdf in place
  // the missing file must be an output, hence "un fichier attendu n'a pas été produit".
  const fs::path doc = d.ecrire("doc.pdf", "%PDF-1.4\n");
  // Second file for the jobs on two. Both names appear when the error does not tell which one is
  // at fault, as with EACCES; when qpdf's output holds the full path of autre.pdf, that name alone
  // opens the text.
  const fs::path autre = d.ecrire("autre.pdf", "%PDF-1.4\n");
  // In its killed-program case the signal wins over the rest: code 137 and the output "début" both
  // vanish, leaving "a été interrompu (signal 9)". With two files the verb turns plural.
  const fs::path photo = d.ecrire("photo.jpg", "x");
  // Its temporary output "son.vireol-tmp 2.mp3" must read "son.mp3", still with its folder: the
  // mark goes together with the number after it, and the extension stays. A path inside a work
  // folder is treated otherwise, being replaced by the source's name.
  const fs::path son = d.ecrire("son.wav", "x");
  // Never written, so the same ENOENT that blames an output for doc.pdf says here that the source
  // itself is "introuvable".
  const fs::path parti = d / "parti.pdf";
  // Brackets in a name look like ImageMagick's image suffix. In "source.tiff[0]" the [0] must go
  // along with the work path, whereas the [2] belongs to the user's name and has to survive in
  // "m[2].tiff".
  const fs::path crochets = d.ecrire("m[2].tiff", "x");
  // Brackets and a space together, also repeated in the name of the work folder beside the source,
  // "scan [1-2].vireol-travail 2". Neither character may end the path early, or a piece of that
  // folder would stay in the text.
  const fs::path scan = d.ecrire("scan [1-2].tiff", "x");
  const fs::path dessin = d.ecrire("dessin.svg", "<svg");
  // The space in this folder matters: ffmpeg prints the path without quotes, so nothing but the
  // text itself tells where it ends. All of it up to ": Permission denied" must shrink to "mon
  // scan.tiff".
  fs::create_directory(d / "Mes documents");
  const fs::path rangee = d.ecrire("Mes documents/mon scan.tiff", "x");
  // Only a string: the test never creates this folder. Programs quote paths below it, and each
  // must come out as the source's name, so travail + "/e1.pdf: unable to find trailer" becomes
  // "doc.pdf: unable to find trailer".
  const std::string travail = (fs::temp_directory_path() / "vireol-travail-12-3").string();
  // Besides the paths, the rows fix how a program is shown: "magick" reads ImageMagick and
  // "soffice" LibreOffice, while qpdf, pandoc and mv keep their names. Several lines of output are
  // joined with " / ". Some outputs are replaced altogether: "No space left on device" gives the
  // same words as ENOSPC, and an uncaught C++ exception becomes "s'est arrêté sur une erreur
  // interne".
  const Cas cas[] = {
      {"chemin entier du fichier", Erreur::io(son.string() + " : le résultat est illisible"), {son},
       "son.wav : le résultat est illisible"},
      {"chemin entier du fichier dans la sortie d'un programme",
       Erreur::echec("ffmpeg", son.string() + ": Invalid data found when processing input\n", 1),
       {son}, "son.wav : FFmpeg a échoué (code 1) : son.wav: Invalid data found when processing input"},
      {"fichier attendu absent", Erreur::io_errno(ENOENT), {doc},
       "doc.pdf : un fichier attendu n'a pas été produit"},
      {"source disparue", Erreur::io_errno(ENOENT), {parti}, "parti.pdf est introuvable"},
      {"disque plein", Erreur::io_errno(ENOSPC), {son}, "son.wav : plus de place sur le disque"},
      {"accès refusé, fichier inconnu parmi deux", Erreur::io_errno(EACCES), {doc, autre},
       "doc.pdf et autre.pdf : accès refusé"},
      {"erreur système dans un texte à nous",
       Erreur::io("écriture impossible : " + texte_erreur_systeme(EROFS)), {doc},
       "doc.pdf : écriture impossible : le disque est en lecture seule"},
      {"programme content de lui sans rien écrire", Erreur::echec("LibreOffice", "\n", 0), {doc},
       "doc.pdf : LibreOffice n'a rien produit"},
      {"programme muet", Erreur::echec("pandoc", "", 64), {doc},
       "doc.pdf : pandoc a échoué (code 64) sans dire pourquoi"},
      {"programme tué", Erreur::echec("magick", "début\n", 137, 9), {photo},
       "photo.jpg a été interrompu (signal 9)"},
      {"programme tué sur deux fichiers", Erreur::echec("qpdf", "", 137, 9), {doc, autre},
       "doc.pdf et autre.pdf ont été interrompus (signal 9)"},
      {"chemin de travail dans la sortie",
       Erreur::echec("qpdf", "qpdf: " + travail + "/e1.pdf: unable to find trailer\n", 2), {doc},
       "doc.pdf : qpdf a échoué (code 2) : qpdf: doc.pdf: unable to find trailer"},
      {"chemin de travail entre guillemets, espace compris",
       Erreur::echec("magick",
                     "convert: unable to open image '" + travail +
                         "/page 1.png': No such file or directory @ error/blob.c/OpenBlob/2964.\n",
                     1),
       {doc},
       "doc.pdf : ImageMagick a échoué (code 1) : convert: unable to open image 'doc.pdf': No "
       "such file or directory @ error/blob.c/OpenBlob/2964."},
      {"crochets dans le nom, cité à la manière d'ImageMagick, suffixe d'image compris",
       Erreur::echec("magick",
                     "convert-im6.q16: unable to open image `" + travail +
                         "/m[2].pdf': Permission denied @ error/blob.c/OpenBlob/2924.\n"
                         "convert-im6.q16: no images defined `" +
                         travail + "/source.tiff[0]' @ error/convert.c/ConvertImageCommand/3229.\n",
                     1),
       {crochets},
       "m[2].tiff : ImageMagick a échoué (code 1) : convert-im6.q16: unable to open image "
       "`m[2].tiff': Permission denied @ error/blob.c/OpenBlob/2924. / convert-im6.q16: no "
       "images defined `m[2].tiff' @ error/convert.c/ConvertImageCommand/3229."},
      {"crochets et espaces dans le dossier de travail à côté de la source",
       Erreur::echec("magick",
                     "convert-im6.q16: unable to open image `" +
                         (d / "scan [1-2].vireol-travail 2" / "scan [1-2].pdf").string() +
                         "': Permission denied @ error/blob.c/OpenBlob/2924.\n",
                     1),
       {scan},
       "scan [1-2].tiff : ImageMagick a échoué (code 1) : convert-im6.q16: unable to open image "
       "`scan [1-2].tiff': Permission denied @ error/blob.c/OpenBlob/2924."},
      {"crochets dans un chemin de travail sans guillemets",
       Erreur::echec("qpdf", "qpdf: " + travail + "/m[2].pdf: unable to find trailer\n", 2),
       {crochets}, "m[2].tiff : qpdf a échoué (code 2) : qpdf: m[2].tiff: unable to find trailer"},
      {"espace dans un chemin de travail sans guillemets",
       Erreur::echec("qpdf", "qpdf: " + travail + "/page 1.pdf: unable to find trailer\n", 2),
       {doc}, "doc.pdf : qpdf a échoué (code 2) : qpdf: doc.pdf: unable to find trailer"},
      {"deux chemins de travail sur une ligne, espaces compris, et des mots après",
       Erreur::echec("mv",
                     "mv: cannot move " + travail + "/page 1.pdf to " + travail +
                         "/page 2.pdf for now\n",
                     1),
       {doc}, "doc.pdf : mv a échoué (code 1) : mv: cannot move doc.pdf to doc.pdf for now"},
      {"espaces dans le dossier de travail à côté de la source et dans le sien, sans guillemets",
       Erreur::echec("ffmpeg",
                     "Error opening output " +
                         (d / "Mes documents" / "mon scan.vireol-tmp.mp4.vireol-travail 2" /
                          "mon scan.vireol-tmp.mp4")
                             .string() +
                         ": Permission denied\n"
                         "Error opening output files: Permission denied\n",
                     1),
       {rangee},
       "mon scan.tiff : FFmpeg a échoué (code 1) : Error opening output mon scan.tiff: Permission "
       "denied / Error opening output files: Permission denied"},
      {"fichier temporaire à côté de la source",
       Erreur::echec("ffmpeg",
                     "Error opening output " + (d / "son.vireol-tmp 2.mp3").string() +
                         ": Permission denied\n",
                     1),
       {son},
       "son.wav : FFmpeg a échoué (code 1) : Error opening output " + (d / "son.mp3").string() +
           ": Permission denied"},
      {"le fichier nommé par le programme, parmi deux",
       Erreur::echec("qpdf", "qpdf: " + autre.string() + ": damaged\n", 2), {doc, autre},
       "autre.pdf : qpdf a échoué (code 2) : qpdf: autre.pdf: damaged"},
      {"texte d'un lecteur JSON",
       Erreur::non_pris_en_charge(
           "structure du PDF illisible : [json.exception.parse_error.101] parse error at line 1, "
           "column 1: syntax error while parsing value - unexpected end of input"),
       {doc}, "non pris en charge : doc.pdf : structure du PDF illisible : réponse illisible"},
      {"texte sans nom", Erreur::io("aucune sortie produite"), {doc},
       "doc.pdf : aucune sortie produite"},
      {"programme arrêté par une exception à lui",
       Erreur::echec("soffice",
                     "terminate called after throwing an instance of 'std::bad_alloc'\n"
                     "  what():  std::bad_alloc\n",
                     134),
       {doc}, "doc.pdf : LibreOffice s'est arrêté sur une erreur interne (code 134)"},
      {"JPEG que le lecteur du programme ne lit pas", Erreur::non_pris_en_charge("JPEG illisible"),
       {photo}, "non pris en charge : photo.jpg n'est pas une image lisible"},
      {"mots d'un lecteur XML",
       Erreur::non_pris_en_charge("SVG illisible : XML parse error: Error domain 1 code 77 on "
                                  "line 1 column 78 of data: Premature end of data in tag svg"),
       {dessin}, "non pris en charge : dessin.svg n'est pas une image lisible"},
      {"disque plein dit par le programme",
       Erreur::echec("ffmpeg", "av_interleaved_write_frame(): No space left on device\n", 1),
       {son}, "son.wav : plus de place sur le disque"},
  };
  // EXPECT rather than ASSERT inside, so one wrong row does not hide the ones after it.
  for (const auto& c : cas) {
    const std::string texte = afficher_erreur(nommer_refus(c.erreur, c.fichiers));
    EXPECT_EQ(texte, c.attendu) << c.quoi;
    // The equality above already covers a row whose expected text is right. This second check
    // catches a row added with a leak written into its own expected text.
    for (const char* interdit :
         {"os error", "vireol-travail", ".vireol-tmp", "what():", "json.exception", "XML"})
      EXPECT_EQ(texte.find(interdit), std::string::npos) << c.quoi << " : " << interdit;
  }
}

// A file of the user's that bears our temporary mark (a file manager still shows a temporary
// name, renamed since) is named as it was given, never as the file it became: the mark is taken
// off our own outputs' names only.
TEST(TableRefus, UnNomTemporaireDeLUtilisateurGardeSaMarque) {
  DossierTemporaire d;
  // The name that taking the mark off would give. Since this file exists, a wrongly cleaned name
  // would point the user to another real file.
  d.ecrire("son.flac", "fLaC");
  // Never written, so ENOENT on it reads "est introuvable", under its full name with the mark.
  const fs::path perime = d / "son.vireol-tmp.flac";
  // Listed before the marked file in one case, to show that the file is found by the name in the
  // message and not by its position.
  const fs::path autre = d.ecrire("autre.wav", "x");
  // The last row sets both rules in one output: the marked path that was given keeps its mark,
  // while "autre.vireol-tmp 2.mp3", which is not among the given files, becomes "autre.mp3".
  const Cas cas[] = {
      {"refusé par son nom", Erreur::io("son.vireol-tmp.flac est introuvable"), {perime},
       "son.vireol-tmp.flac est introuvable"},
      {"parmi deux, par son nom", Erreur::io("son.vireol-tmp.flac est introuvable"),
       {autre, perime}, "son.vireol-tmp.flac est introuvable"},
      {"erreur du système", Erreur::io_errno(ENOENT), {perime},
       "son.vireol-tmp.flac est introuvable"},
      {"chemin entier dans la sortie d'un programme, une sortie à nous à côté",
       Erreur::echec("ffmpeg",
                     perime.string() + ": No such file or directory\nError opening output " +
                         (d / "autre.vireol-tmp 2.mp3").string() + "\n",
                     1),
       {perime, autre},
       "son.vireol-tmp.flac : FFmpeg a échoué (code 1) : son.vireol-tmp.flac: No such file or "
       "directory / Error opening output " +
           (d / "autre.mp3").string()},
  };
  // The list of forbidden words is not applied here, because these expected texts rightly contain
  // ".vireol-tmp".
  for (const auto& c : cas)
    EXPECT_EQ(afficher_erreur(nommer_refus(c.erreur, c.fichiers)), c.attendu) << c.quoi;
}

// What is about the request rather than a file, and a missing program, keep their texts.
TEST(TableRefus, CeQuiNeTientPasAuFichierGardeSonTexte) {
  // One file is given on purpose: the text must stay unchanged because of the error itself, not
  // for want of a name to put in it.
  const std::vector<fs::path> fichiers{"/d/doc.pdf"};
  // The kind of error does not settle it alone: non_pris_en_charge with "JPEG illisible" takes the
  // file's name in the first table, yet with "pdf vers xyz" or "aucun fichier" it must not.
  for (const auto& e : {Erreur::manquant("ffmpeg"), Erreur::non_pris_en_charge("pdf vers xyz"),
                        Erreur::non_pris_en_charge("aucun fichier")})
    EXPECT_EQ(afficher_erreur(nommer_refus(e, fichiers)), afficher_erreur(e));
  // Without a file to name, nothing changes.
  EXPECT_EQ(afficher_erreur(nommer_refus(Erreur::io_errno(ENOENT), {})),
            texte_erreur_systeme(ENOENT));
}

}  // namespace
}  // namespace vireol::tests
