// What the user reads when one of their files cannot be worked on: one text per cause, naming the
// file, whichever engine or route met it. A program's own words never stand alone in these texts;
// its last line goes to the journal beside them.
#pragma once

#include <cstdint>
#include <filesystem>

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
  TropGrand,          // NonPrisEnCharge "<nom> est trop grand pour être converti"
};

Erreur refuser(Refus cause, const std::filesystem::path& fichier);

// compress with a size no picture of the file reaches: NonPrisEnCharge
// "<nom> ne peut pas être réduit à <octets> octets".
Erreur refuser_taille(const std::filesystem::path& fichier, uint64_t octets);

// A program's failure on the file told as `cause`: an Echec becomes the refusal (its last line
// journalled), unless a signal interrupted the program, which is no fault of the file. Any other
// error is kept.
Erreur refus_sur_echec(const Erreur& e, Refus cause, const std::filesystem::path& fichier);

// Io "<nom> est introuvable" when the file is not there (a dangling link included), else none.
ResultatVide exiger_present(const std::filesystem::path& fichier);

}  // namespace vireol
