// What the user reads when one of their files cannot be worked on: one text per cause, naming the
// file, whichever engine or route met it. A program's own words never stand alone in these texts;
// its last line goes to the journal beside them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

// The file's name as it is shown ("lettre.rtfd" for "lettre.rtfd/").
std::string nom_pour_refus(const std::filesystem::path& fichier);

// The refusals, by cause.
enum class Refus {
  MotDePasse,         // Io "<nom> est protégé par un mot de passe"
  PdfIllisible,       // Io "<nom> n'est pas un PDF lisible"
  MediaIllisible,     // NonPrisEnCharge "<nom> n'est pas un fichier audio ou vidéo lisible"
  DocumentIllisible,  // NonPrisEnCharge "<nom> n'est pas un document lisible"
  ImageIllisible,     // NonPrisEnCharge "<nom> n'est pas une image lisible"
  Introuvable,        // Io "<nom> est introuvable"
  ArchiveVide,        // NonPrisEnCharge "<nom> est une archive vide"
  TropCourt,          // NonPrisEnCharge "<nom> est trop court pour être mesuré"
  Incomplet,          // NonPrisEnCharge "<nom> est incomplet : sa fin manque"
  // Pictures and documents written, spreadsheets, archives.
  ImageProduite,     // Io "<nom> : l'image produite est vide ou illisible"
  TableurIllisible,  // NonPrisEnCharge "<nom> n'est pas un tableur lisible"
  TableurVide,       // NonPrisEnCharge "<nom> est un tableur vide"
  ArchiveIllisible,  // NonPrisEnCharge "<nom> est une archive incomplète ou illisible"
  // Audio and video.
  PlusDePlace,  // Io "<nom> : plus de place sur le disque"
  Interrompu,   // Io "<nom> a été interrompu (<comment>)", see refus_interruption
  TropGrand,    // NonPrisEnCharge "<nom> est trop grand pour être converti"
  // What a program left as its output is a link, a pipe, a device or a second name of another
  // file: Io "<nom> : le programme a produit un lien ou un fichier spécial, qui n'est pas gardé".
  ProduitRefuse,
  // A text export of a workbook short of its sheets or rows: Io "<nom> : le tableur produit est
  // incomplet".
  TableurIncomplet,
  // A document a program wrote for the next step or as the output: Io
  // "<nom> : le document produit est vide ou illisible".
  DocumentProduit,
  // What a program wrote is larger than this process reads into memory: Io
  // "<nom> : le résultat est trop grand".
  ResultatTropGrand,
  // The name reserved for the output was written to or taken by another program while the job
  // ran: Io "<nom> a été écrit par un autre programme pendant le travail : il est gardé tel quel".
  SortiePrise,
};

Erreur refuser(Refus cause, const std::filesystem::path& fichier);

// compress with a size no picture of the file reaches: NonPrisEnCharge
// "<nom> ne peut pas être réduit à <octets> octets".
Erreur refuser_taille(const std::filesystem::path& fichier, uint64_t octets);

// A document written from the file with `produites` pages where `attendues` were asked for: Io
// "<nom> : <produites> pages produites au lieu de <attendues>" ("1 page produite", "0 page
// produite").
Erreur refuser_pages(const std::filesystem::path& fichier, uint64_t produites, uint64_t attendues);

// An extraction stopped by its size limits, `motif` saying which: Io "<nom> : <motif>".
Erreur refuser_extraction(const std::filesystem::path& fichier, std::string_view motif);

// A program's failure on the file told as `cause`: an Echec becomes the refusal (its last line
// journalled), unless a signal interrupted the program or the program said it succeeded without
// a word yet wrote nothing (refus_programme_muet), which are no fault of the file. Any other
// error is kept.
Erreur refus_sur_echec(const Erreur& e, Refus cause, const std::filesystem::path& fichier);

// `programme` said it succeeded on the file yet wrote nothing of what it was to write: the
// program's failure, "<nom> : <programme> n'a rien produit".
Erreur refus_programme_muet(std::string programme, const std::filesystem::path& fichier);

// Audio and video: what a run of a program on the file ended by, told with the file's name: a
// signal ("<nom> a été interrompu (signal 9)"; FFmpeg, which ends on its own with code 255 and
// no word when a SIGTERM or SIGINT reaches it, "(signal d'arrêt)"), a full disk, whether the
// program said so or the system did. The program's last line goes to the journal. Any other
// error is kept.
Erreur refus_interruption(const std::filesystem::path& fichier, const std::string& comment);
Erreur refus_programme_media(const Erreur& e, const std::filesystem::path& fichier);

// A refusal of what a program wrote (ProduitRefuse, DocumentProduit, ImageProduite,
// ResultatTropGrand; all Io) told before the file it was made from is known (binaires/,
// nommage/, commun/, an engine's inner steps): the text without "<nom> : ".
// nommer_refus_produit gives it the name of the source, or of each source ("a.pdf, b.pdf : …");
// any other error is kept.
Erreur refus_sans_nom(Refus cause);
Erreur refus_produit();
Erreur refus_resultat_trop_grand();
Erreur nommer_refus_produit(Erreur e, const std::vector<std::filesystem::path>& sources);

// A refusal that names the work copy of a file (its name first in the text) told of the file
// itself; any other error is kept.
Erreur refus_de_la_source(Erreur e, const std::filesystem::path& copie,
                          const std::filesystem::path& fichier);

// Io "<nom> est introuvable" when the file is not there (a dangling link included), else none.
ResultatVide exiger_present(const std::filesystem::path& fichier);

// Names as one subject: "a.pdf", "a.pdf et b.pdf", "a.pdf, b.pdf, c.pdf et 2 autres".
std::string liste_de_noms(const std::vector<std::string>& noms);

// What an error code of the system means for the user's file, in plain words ("accès refusé").
std::string cause_systeme(int numero);

// A failure met while working on `fichiers`, told as the user reads it: it names the file it is
// about (the one its text names, else the only one, else all of them), in plain words. A system
// error becomes its cause ("<nom> : accès refusé", a full disk "<nom> : plus de place sur le
// disque", a file gone "<nom> est introuvable"); a program's failure leads with the file's name
// and says so when the program gave no reason; a program killed reads "<nom> a été interrompu
// (signal <n>)". Work folders' paths and the user's files' whole paths give way to the file's
// name, the temporary marks of our outputs' names go (not those in the user's files' own names),
// FFmpeg's marks of the part that speaks ("[aac @ 0x55d0c2a4e1c0] ") go, a JSON reader's own
// words give way to "réponse illisible"; an engine's own "JPEG illisible",
// "WebP illisible" or "SVG illisible : …" (a parser's words) becomes "<nom> n'est pas une image
// lisible" when the file is known. The words replaced go to the journal. A missing program and a
// request refused for what it asks (not for a file) keep their texts.
Erreur nommer_refus(const Erreur& e, const std::vector<std::filesystem::path>& fichiers);

}  // namespace vireol
