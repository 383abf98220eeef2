#include "moteurs/documents/odf_liens.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlsave.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

#include "commun/lecture_ecriture.hpp"
#include "commun/pourcent.hpp"
#include "commun/refus.hpp"
#include "moteurs/documents/couches.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ns_xlink = "http://www.w3.org/1999/xlink";
constexpr std::string_view ns_xml = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view ns_svg = "http://www.w3.org/2000/svg";
constexpr std::string_view ns_texte = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view ns_dessin = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
// LibreOffice's own names for a picture of the package ("vnd.sun.star.Package:Pictures/…").
constexpr std::string_view prefixes_package[] = {"vnd.sun.star.package:",
                                                 "vnd.sun.star.graphicobject:"};

// The parser never fetches anything and says nothing on standard error; entities are kept as
// references (never loaded).
constexpr int options_xml = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// The reading pass takes what LibreOffice's parser takes (deep trees, long texts): a text it
// could not read would be passed on unchecked. It builds no tree: its own limits bound it
// (odf_liens.hpp). The rewriting pass keeps libxml's limits on
// entities; a document it cannot read is not converted.
constexpr int options_lecture = options_xml | XML_PARSE_HUGE;

void initialiser_libxml() {
  static std::once_flag fait;
  std::call_once(fait, [] { xmlInitParser(); });
}

std::string_view vue(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

std::string minuscules(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Hyperlinks: shown and exported as links, never loaded.
bool est_hyperlien(std::string_view ns, std::string_view nom) {
  if (ns == ns_texte) return nom == "a";
  if (ns == ns_dessin)
    return nom == "a" || nom == "area-rectangle" || nom == "area-circle" || nom == "area-polygon";
  return false;
}

bool a_retirer(std::string_view ns_element, std::string_view element, std::string_view ns_attribut,
               std::string_view attribut, std::string_view valeur) {
  // xml:base would make a relative link name a file beside the document, or anywhere.
  if (ns_attribut == ns_xml && attribut == "base") return true;
  if (attribut != "href") return false;
  const bool lien = ns_attribut == ns_xlink || (ns_attribut.empty() && ns_element == ns_svg);
  return lien && !est_hyperlien(ns_element, element) && !lien_interne_odf(valeur);
}

// --- Reading pass: does the text hold anything to remove? -------------------------------------

// What the reading pass found in one XML text, read as it streams: nothing of it is kept.
struct Examen {
  bool a_retirer = false;    // a link, a base, a document type or an entity reference
  bool bien_forme = true;    // the parser met no error
  bool trop_grand = false;   // over one of the limits: refused
  uint64_t octets = 0;       // bytes read
  uint64_t noeuds = 0;       // elements, attributes, texts, comments...
  bool dans_texte = false;   // the last event was a piece of text
  xmlParserCtxtPtr contexte = nullptr;
};

// Where the reading pass takes its bytes from, counted against the limit.
struct Source {
  std::function<int(char*, int)> lire;  // bytes read, 0 at the end, negative on error
  Examen* examen = nullptr;
};

int lire_source(void* contexte, char* tampon, int taille) {
  auto* source = static_cast<Source*>(contexte);
  Examen& e = *source->examen;
  const int lus = source->lire(tampon, taille);
  if (lus <= 0) return lus < 0 ? -1 : 0;
  e.octets += static_cast<uint64_t>(lus);
  if (e.octets > taille_max_lue_odf) {
    e.trop_grand = true;
    return -1;
  }
  return lus;
}

int fermer_rien(void*) { return 0; }

Examen& examen_de(void* contexte) { return *static_cast<Examen*>(contexte); }

// One more node; past what the rewriting pass may hold, reading stops once something must go.
void compter(Examen& e, uint64_t n) {
  e.noeuds += n;
  if (e.a_retirer && e.noeuds > noeuds_max_reecrits_odf) {
    e.trop_grand = true;
    xmlStopParser(e.contexte);
  }
}

void sur_element(void* contexte, const xmlChar* nom, const xmlChar*, const xmlChar* ns, int,
                 const xmlChar**, int nombre_attributs, int, const xmlChar** attributs) {
  Examen& e = examen_de(contexte);
  e.dans_texte = false;
  for (int i = 0; i < nombre_attributs && !e.a_retirer; ++i) {
    const xmlChar** a = attributs + 5 * i;  // local name, prefix, URI, value, end of value
    const std::string_view valeur(reinterpret_cast<const char*>(a[3]),
                                  static_cast<size_t>(a[4] - a[3]));
    // A prefix bound to no namespace stays part of the name, as in the tree the rewriting pass
    // reads ("p:href" is not an href).
    std::string qualifie;
    if (a[1] != nullptr && a[2] == nullptr)
      qualifie = std::string(vue(a[1])) + ':' + std::string(vue(a[0]));
    e.a_retirer =
        a_retirer(vue(ns), vue(nom), vue(a[2]), qualifie.empty() ? vue(a[0]) : qualifie, valeur);
  }
  compter(e, 1 + static_cast<uint64_t>(nombre_attributs));
}

void sur_fin_element(void* contexte, const xmlChar*, const xmlChar*, const xmlChar*) {
  examen_de(contexte).dans_texte = false;
}

void sur_texte(void* contexte, const xmlChar*, int) {
  Examen& e = examen_de(contexte);
  if (e.dans_texte) return;
  e.dans_texte = true;
  compter(e, 1);
}

void sur_noeud(void* contexte, const xmlChar*, const xmlChar*) {
  Examen& e = examen_de(contexte);
  e.dans_texte = false;
  compter(e, 1);
}

void sur_commentaire(void* contexte, const xmlChar*) { sur_noeud(contexte, nullptr, nullptr); }

// A document type may declare entities, external ones included; an entity reference names one.
void sur_a_retirer(void* contexte, const xmlChar*, const xmlChar*, const xmlChar*) {
  Examen& e = examen_de(contexte);
  e.a_retirer = true;
  compter(e, 1);
}

void sur_reference(void* contexte, const xmlChar*) { sur_a_retirer(contexte, nullptr, nullptr, nullptr); }

// Reads the text to its end (or to a limit) with no tree built: its size in memory stays that of
// one name or one attribute value, whatever the length of its texts or the number of its nodes.
Examen examiner(std::function<int(char*, int)> lire) {
  Examen e;
  Source source{std::move(lire), &e};
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = sur_element;
  sax.endElementNs = sur_fin_element;
  sax.characters = sur_texte;
  sax.ignorableWhitespace = sur_texte;
  sax.cdataBlock = sur_texte;
  sax.comment = sur_commentaire;
  sax.processingInstruction = sur_noeud;
  sax.internalSubset = sur_a_retirer;
  sax.reference = sur_reference;
  // The callbacks get the examination, not the parser: libxml then looks no entity up in the
  // declarations it keeps for itself, so that none is ever expanded.
  xmlParserCtxtPtr ctx = xmlCreateIOParserCtxt(&sax, &e, lire_source, fermer_rien, &source,
                                               XML_CHAR_ENCODING_NONE);
  if (ctx == nullptr) {
    e.bien_forme = false;
    return e;
  }
  e.contexte = ctx;
  xmlCtxtUseOptions(ctx, options_lecture);
  xmlParseDocument(ctx);
  e.bien_forme = ctx->wellFormed != 0;
  // An entity declaration makes libxml keep a document of its own even with these callbacks; it
  // frees it only when the parse reaches the end (an error inside the document type stops it).
  if (ctx->myDoc != nullptr) {
    xmlFreeDoc(ctx->myDoc);
    ctx->myDoc = nullptr;
  }
  xmlFreeParserCtxt(ctx);
  // The rewriting pass holds the whole text as a tree, and its copy.
  if (e.a_retirer && e.octets > taille_max_reecrite_odf) e.trop_grand = true;
  return e;
}

// True when something must go, false when not, none when the text is not well-formed; the
// refusal when it is too large to be read or rewritten.
ResultatV<std::optional<bool>> a_des_liens_externes(const Examen& e, const fs::path& fichier) {
  if (e.trop_grand) return echec(refuser(Refus::TropGrand, fichier));
  if (e.a_retirer) return std::optional<bool>(true);
  if (!e.bien_forme) return std::optional<bool>();
  return std::optional<bool>(false);
}

// --- Rewriting pass ----------------------------------------------------------------------------

void retirer_references_entites(xmlNodePtr noeud) {
  while (noeud != nullptr) {
    xmlNodePtr suivant = noeud->next;
    if (noeud->type == XML_ENTITY_REF_NODE) {
      xmlUnlinkNode(noeud);
      xmlFreeNode(noeud);
    } else if (noeud->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr a = noeud->properties; a != nullptr; a = a->next)
        retirer_references_entites(a->children);
      retirer_references_entites(noeud->children);
    }
    noeud = suivant;
  }
}

void retirer_liens(xmlDocPtr doc, xmlNodePtr noeud) {
  for (; noeud != nullptr; noeud = noeud->next) {
    if (noeud->type != XML_ELEMENT_NODE) continue;
    const std::string_view ns_element = noeud->ns != nullptr ? vue(noeud->ns->href) : "";
    for (xmlAttrPtr a = noeud->properties; a != nullptr;) {
      xmlAttrPtr suivant = a->next;
      xmlChar* valeur = xmlNodeListGetString(doc, a->children, 1);
      if (a_retirer(ns_element, vue(noeud->name), a->ns != nullptr ? vue(a->ns->href) : "",
                    vue(a->name), vue(valeur)))
        xmlRemoveProp(a);
      xmlFree(valeur);
      a = suivant;
    }
    retirer_liens(doc, noeud->children);
  }
}

std::optional<std::string> reecrire(xmlDocPtr doc) {
  if (doc == nullptr) return std::nullopt;
  // A document type may declare entities, external ones included: it goes, with the references.
  if (xmlDtdPtr dtd = xmlGetIntSubset(doc)) {
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
    xmlFreeDtd(dtd);
  }
  doc->intSubset = nullptr;
  retirer_references_entites(doc->children);
  retirer_liens(doc, doc->children);
  xmlChar* texte = nullptr;
  int taille = 0;
  xmlDocDumpMemoryEnc(doc, &texte, &taille, "UTF-8");
  xmlFreeDoc(doc);
  if (texte == nullptr) return std::nullopt;
  std::string r(reinterpret_cast<const char*>(texte), static_cast<size_t>(taille));
  xmlFree(texte);
  return r;
}

// --- Zip packages ------------------------------------------------------------------------------

int lire_membre(void* contexte, char* tampon, int taille) {
  const int lus = unzReadCurrentFile(static_cast<unzFile>(contexte), tampon,
                                     static_cast<unsigned>(taille));
  return lus < 0 ? -1 : lus;
}

std::string nom_membre(unzFile z, unz_file_info64& info) {
  if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return {};
  std::string nom(info.size_filename, '\0');
  if (unzGetCurrentFileInfo64(z, &info, nom.data(), nom.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
    return {};
  return nom;
}

bool membre_xml(std::string_view nom) {
  return nom.size() > 4 && minuscules(nom.substr(nom.size() - 4)) == ".xml";
}

// The member at the reader's position, read as it streams, then parsed whole to be rewritten.
ResultatV<std::optional<bool>> examiner_membre(unzFile z, const fs::path& fichier) {
  if (unzOpenCurrentFile(z) != UNZ_OK) return std::optional<bool>();
  const Examen e = examiner([z](char* tampon, int taille) { return lire_membre(z, tampon, taille); });
  unzCloseCurrentFile(z);
  return a_des_liens_externes(e, fichier);
}

std::optional<std::string> reecrire_membre(unzFile z, const std::string& nom) {
  if (unzOpenCurrentFile(z) != UNZ_OK) return std::nullopt;
  auto r = reecrire(xmlReadIO(lire_membre, fermer_rien, z, nom.c_str(), nullptr, options_xml));
  unzCloseCurrentFile(z);
  return r;
}

Erreur erreur_zip(int code) {
  if (code == ZIP_ERRNO && errno != 0) return Erreur::io_errno(errno);
  return Erreur::io("réécriture du document impossible (code zip " + std::to_string(code) + ")");
}

// Copies the member at the reader's position as it is stored (compressed bytes untouched).
ResultatVide copier_brut(unzFile z, zipFile sortie, const std::string& nom,
                         const unz_file_info64& info) {
  int methode = 0, niveau = 0;
  if (unzOpenCurrentFile2(z, &methode, &niveau, 1) != UNZ_OK)
    return echec(Erreur::io("membre illisible : " + nom));
  zip_fileinfo zi{};
  zi.dosDate = info.dosDate;
  zi.internal_fa = info.internal_fa;
  zi.external_fa = info.external_fa;
  const int zip64 = info.uncompressed_size >= 0xFFFFFFFFull ? 1 : 0;
  int r = zipOpenNewFileInZip2_64(sortie, nom.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                  methode, niveau, 1, zip64);
  std::vector<char> tampon(64 * 1024);
  while (r == ZIP_OK) {
    const int lus = unzReadCurrentFile(z, tampon.data(), static_cast<unsigned>(tampon.size()));
    if (lus < 0) r = lus;
    if (lus <= 0) break;
    r = zipWriteInFileInZip(sortie, tampon.data(), static_cast<unsigned>(lus));
  }
  unzCloseCurrentFile(z);
  if (r == ZIP_OK) r = zipCloseFileInZipRaw64(sortie, info.uncompressed_size, info.crc);
  if (r != ZIP_OK) return echec(erreur_zip(r));
  return {};
}

ResultatVide ecrire_membre(zipFile sortie, const std::string& nom, const unz_file_info64& info,
                           std::string_view contenu) {
  zip_fileinfo zi{};
  zi.dosDate = info.dosDate;
  zi.external_fa = info.external_fa;
  int r = zipOpenNewFileInZip64(sortie, nom.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, contenu.size() >= 0xFFFFFFFFull);
  if (r == ZIP_OK && !contenu.empty())
    r = zipWriteInFileInZip(sortie, contenu.data(), static_cast<unsigned>(contenu.size()));
  if (r == ZIP_OK) r = zipCloseFileInZip(sortie);
  if (r != ZIP_OK) return echec(erreur_zip(r));
  return {};
}

// Writes the new content apart, then puts it in the file's place (nommage/travail.hpp).
template <typename Ecrire>
ResultatVide remplacer(const fs::path& fichier, Ecrire ecrire) {
  return remplacer_par(fichier, ecrire);
}

struct FermerUnz {
  void operator()(void* z) const { unzClose(z); }
};

ResultatVide neutraliser_zip(const fs::path& fichier) {
  std::unique_ptr<void, FermerUnz> z(unzOpen64(fichier.c_str()));
  if (!z) return {};  // not a zip LibreOffice reads as a package either
  // First the members to rewrite, by their position in the directory.
  std::vector<bool> a_reecrire;
  bool un = false;
  for (int r = unzGoToFirstFile(z.get()); r == UNZ_OK; r = unzGoToNextFile(z.get())) {
    unz_file_info64 info;
    const std::string nom = nom_membre(z.get(), info);
    const bool oui =
        membre_xml(nom) && ESSAYER(examiner_membre(z.get(), fichier)).value_or(false);
    a_reecrire.push_back(oui);
    un = un || oui;
  }
  if (!un) return {};

  return remplacer(fichier, [&](const fs::path& temporaire) -> ResultatVide {
  zipFile sortie = zipOpen64(temporaire.c_str(), APPEND_STATUS_CREATE);
  if (sortie == nullptr) return echec(Erreur::io_errno(errno != 0 ? errno : EIO));
  ResultatVide fait;
  size_t i = 0;
  for (int r = unzGoToFirstFile(z.get()); r == UNZ_OK && fait.ok() && i < a_reecrire.size();
       r = unzGoToNextFile(z.get()), ++i) {
    unz_file_info64 info;
    const std::string nom = nom_membre(z.get(), info);
    if (!a_reecrire[i]) {
      fait = copier_brut(z.get(), sortie, nom, info);
    } else if (auto propre = reecrire_membre(z.get(), nom)) {
      fait = ecrire_membre(sortie, nom, info, *propre);
    } else {
      fait = echec(Erreur::non_pris_en_charge("document illisible : " + nom));
    }
  }
  errno = 0;
  const int r = zipClose(sortie, nullptr);
  if (fait.ok() && r != ZIP_OK) fait = echec(erreur_zip(r));
  return fait;
  });
}

}  // namespace

bool lien_interne_odf(std::string_view lien) {
  const auto debut = lien.find_first_not_of(" \t\r\n");
  if (debut == std::string_view::npos) return true;
  lien.remove_prefix(debut);
  lien = lien.substr(0, lien.find_last_not_of(" \t\r\n") + 1);
  if (lien.front() == '#') return true;
  // A broken escape or a NUL: no name of the package, nor one LibreOffice could be trusted to
  // read as such.
  auto decode = decoder_pourcent(lien);
  if (!decode) return false;
  std::string chemin = std::move(*decode);
  const std::string bas = minuscules(chemin);
  for (std::string_view prefixe : prefixes_package)
    if (bas.starts_with(prefixe)) {
      chemin.erase(0, prefixe.size());
      break;
    }
  if (chemin.empty()) return false;
  if (chemin.front() == '/' || chemin.front() == '\\' || a_un_schema(chemin)) return false;
  size_t d = 0;
  while (d <= chemin.size()) {
    const size_t f = chemin.find_first_of("/\\", d);
    const std::string_view pas =
        std::string_view(chemin).substr(d, f == std::string::npos ? std::string::npos : f - d);
    if (pas == "..") return false;
    if (f == std::string::npos) break;
    d = f + 1;
  }
  return true;
}

ResultatV<std::optional<std::string>> xml_sans_liens_externes(std::string_view xml,
                                                             const fs::path& fichier) {
  initialiser_libxml();
  std::string_view reste = xml;
  const Examen e = examiner([&reste](char* tampon, int taille) {
    const size_t n = std::min(reste.size(), static_cast<size_t>(taille));
    std::memcpy(tampon, reste.data(), n);
    reste.remove_prefix(n);
    return static_cast<int>(n);
  });
  if (!ESSAYER(a_des_liens_externes(e, fichier)).value_or(false))
    return std::optional<std::string>();
  return reecrire(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, options_xml));
}

ResultatVide neutraliser_liens_odf(const fs::path& fichier) {
  initialiser_libxml();
  const std::string debut = ESSAYER(en_erreur(lire_fichier_entier(fichier, 4)));
  if (debut == "PK\x03\x04") return neutraliser_zip(fichier);
  // A flat document: read as it streams (another kind of file fails at its first bytes).
  std::unique_ptr<FILE, int (*)(FILE*)> flux(std::fopen(fichier.c_str(), "rb"), std::fclose);
  if (!flux) return echec(Erreur::io_errno(errno));
  const Examen e = examiner([f = flux.get()](char* tampon, int taille) {
    const size_t lus = std::fread(tampon, 1, static_cast<size_t>(taille), f);
    return lus == 0 && std::ferror(f) ? -1 : static_cast<int>(lus);
  });
  flux.reset();
  if (!ESSAYER(a_des_liens_externes(e, fichier)).value_or(false)) return {};
  auto propre = reecrire(xmlReadFile(fichier.c_str(), nullptr, options_xml));
  if (!propre) return echec(Erreur::non_pris_en_charge("document illisible"));
  return remplacer(fichier, [&](const fs::path& t) {
    return en_erreur(ecrire_fichier_neuf(t, *propre));
  });
}

}  // namespace vireol
