/*
 * Judges a file by its content against the key it goes by, and turns a program's failure into a
 * refusal about the user's file. Before a conversion, the spreadsheet and document checks compare
 * leading bytes with a magic number and, for a zip, look for one member in its directory. After
 * it, the product is tested by qpdf's page count or by its main part. The functions share no state
 * and call for no order between them.
 */
#include "moteurs/documents/nature.hpp"

#include <minizip/unzip.h>

#include <string>

#include "commun/lecture_ecriture.hpp"
#include "commun/refus.hpp"
#include "moteurs/documents/pandoc.hpp"
#include "moteurs/pdf/outils_pdf.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// Signature of the local header that opens a zip holding at least one member; an empty archive
// starts with other bytes and does not match.
constexpr std::string_view magie_zip = "PK\x03\x04";
constexpr std::string_view magie_composite = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// A zip whose directory names `entree` (exact, case-sensitive, as the formats require).
bool zip_avec(const fs::path& fichier, const char* entree) {
  // A null handle, as for a zip cut short before its central directory, counts as the member being
  // absent.
  unzFile z = unzOpen64(fichier.c_str());
  if (z == nullptr) return false;
  const bool trouvee = unzLocateFile(z, entree, 1) == UNZ_OK;
  unzClose(z);
  return trouvee;
}

// substr stops at the end of the data, so a file shorter than the magic number compares unequal
// and an empty one is handled too.
bool debute_par(const std::string& octets, std::string_view magie) {
  return std::string_view(octets).substr(0, magie.size()) == magie;
}

bool est_rtf(std::string_view octets) {
  if (octets.starts_with("\xEF\xBB\xBF")) octets.remove_prefix(3);
  // The byte-order mark must be gone by now, as it is not a blank: after it, "\n{\rtf1" gives
  // debut = 1 and matches. Blanks alone give npos, tested first because substr would throw on it.
  const auto debut = octets.find_first_not_of(" \t\r\n");
  return debut != std::string_view::npos && octets.substr(debut).starts_with("{\\rtf");
}

Erreur produit_illisible(const fs::path& source) { return refuser(Refus::DocumentProduit, source); }

bool blancs(std::string_view octets) {
  return octets.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

ResultatVide verifier_nature_tableur(const fs::path& fichier, std::string_view cle) {
  // The first 64 KiB: enough to see a text's zero bytes.
  const std::string debut = ESSAYER(en_erreur(lire_fichier_entier(fichier, 64 * 1024)));
  std::string_view sans_bom = debut;
  if (sans_bom.starts_with("\xEF\xBB\xBF")) sans_bom.remove_prefix(3);
  // Comes before the key is looked at, so a blank file is refused as empty even under a key that
  // has no check below.
  if (blancs(sans_bom)) return echec(refuser(Refus::TableurVide, fichier));
  const bool zip = debute_par(debut, magie_zip);
  const bool composite = debute_par(debut, magie_composite);
  bool reconnu = false;
  if (cle == "xlsx") {
    reconnu = zip && zip_avec(fichier, "[Content_Types].xml");
  } else if (cle == "ods") {
    reconnu = zip && zip_avec(fichier, "content.xml");
  } else if (cle == "xls") {
    const auto premier = sans_bom.find_first_not_of(" \t\r\n");
    reconnu = composite || (zip && zip_avec(fichier, "[Content_Types].xml")) ||
              (premier != std::string_view::npos && sans_bom[premier] == '<');
  } else if (cle == "csv" || cle == "tsv") {
    // UTF-16 text (with its byte-order mark) holds zero bytes.
    const bool utf16 = debut.starts_with("\xFF\xFE") || debut.starts_with("\xFE\xFF");
    reconnu = !zip && !composite && (utf16 || debut.find('\0') == std::string::npos);
  } else {
    return {};
  }
  if (!reconnu) return echec(refuser(Refus::TableurIllisible, fichier));
  return {};
}

ResultatVide verifier_nature_document(const fs::path& fichier, std::string_view cle) {
  const bool ooxml = cle == "docx" || cle == "pptx";
  // Other keys leave before the file is opened, so no read error can arise for them.
  if (!ooxml && cle != "epub" && cle != "ppt" && cle != "rtf") return {};
  // 64 bytes: the magic numbers, and room for blanks before "{\rtf".
  const std::string debut = ESSAYER(en_erreur(lire_fichier_entier(fichier, 64)));
  bool reconnu = false;
  if (ooxml)
    reconnu = debute_par(debut, magie_zip) && zip_avec(fichier, "[Content_Types].xml");
  else if (cle == "epub")
    reconnu = debute_par(debut, magie_zip) && zip_avec(fichier, "META-INF/container.xml");
  else if (cle == "ppt")
    reconnu = debute_par(debut, magie_composite) ||
              (debute_par(debut, magie_zip) && zip_avec(fichier, "[Content_Types].xml"));
  else
    reconnu = est_rtf(debut);
  if (!reconnu) return echec(refuser(Refus::DocumentIllisible, fichier));
  return {};
}

ResultatVide verifier_document_produit(NumeroTache tache, const fs::path& produit,
                                       std::string_view cle, const fs::path& source) {
  constexpr std::pair<std::string_view, const char*> parties[] = {
      {"docx", "word/document.xml"}, {"xlsx", "xl/workbook.xml"},
      {"pptx", "ppt/presentation.xml"}, {"odt", "content.xml"},
      {"ods", "content.xml"}, {"odp", "content.xml"},
      {"epub", "META-INF/container.xml"}};
  bool lisible = false;
  std::error_code ec;
  if (cle == "pdf") {
    const auto pages = nombre_pages_qpdf(tache, produit);
    lisible = pages.ok() && pages.valeur() > 0;
  } else {
    lisible = fs::is_regular_file(produit, ec);
    // The && keeps a missing product from being opened as a zip; a key absent from the table rests
    // on the regular file test alone.
    for (const auto& [cle_zip, partie] : parties)
      if (cle == cle_zip) lisible = lisible && zip_avec(produit, partie);
  }
  if (lisible) return {};
  return echec(produit_illisible(source));
}

Erreur refus_programme_document(const Erreur& e, const fs::path& source) {
  const auto* fin = std::get_if<Erreur::Echec>(&e.genre);
  if (!fin) return e;
  // Tested before the exit code, so a run ended by a signal is never judged by its code.
  if (fin->signal != 0) return refus_interruption(source, "signal " + std::to_string(fin->signal));
  if (fin->code == 0) return produit_illisible(source);
  // The code has this meaning for pandoc only; the same number from another program leaves the
  // error unchanged.
  if (fin->outil == "pandoc" && fin->code == code_memoire_epuisee_pandoc)
    return refus_sur_echec(e, Refus::TropGrand, source);
  return e;
}

}  // namespace vireol
