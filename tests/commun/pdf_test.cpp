/*
 * Turns a description of pages, texts, pictures and links into the bytes of a PDF 1.4 file.
 * octets_pdf works in three passes: it gives every page its object numbers, writes the object
 * bodies using those numbers, then lays the bodies out while noting their offsets for the
 * cross-reference table. The first two passes must count alike, because the table expects numbers
 * without gaps. The small helpers above it format numbers, references, strings and streams.
 */
#include "commun/pdf_test.hpp"

#include <zlib.h>

#include <charconv>
#include <fstream>
#include <map>
#include <stdexcept>

namespace vireol::tests {

namespace {

std::string nombre(double v) {
  char tampon[64];
  // to_chars ignores the locale, so the decimal separator is a point, as PDF requires. A value too
  // long for the buffer gives an empty string.
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, v, std::chars_format::fixed, 3);
  std::string s(tampon, ec == std::errc() ? fin : tampon);
  // Trims only behind the point: 72.500 becomes 72.5, and 100.000 becomes 100 with its own zeros
  // kept.
  while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
    bool point = s.back() == '.';
    s.pop_back();
    if (point) break;
  }
  return s;
}

std::string ref(size_t n) { return std::to_string(n) + " 0 R"; }

// UTF-8 to WinAnsi for Latin-1, as a PDF literal string.
std::string litteral(const std::string& utf8) {
  std::string octets;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t point;
    size_t n;
    if (c < 0x80) {
      point = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      // "é" is C3 A9: 3 << 6 | 0x29 gives 0xE9, its Latin-1 code.
      point = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      n = 2;
    } else {
      // A three- or four-byte character becomes a single "?", its whole sequence being skipped.
      point = '?';
      n = (c & 0xF0) == 0xE0 ? 3 : 4;
    }
    i += n;
    octets.push_back(point < 0x100 ? static_cast<char>(point) : '?');
  }
  std::string s = "(";
  for (char c : octets) {
    // Bare parentheses or backslashes could end the string early or start an escape: a(b) is
    // written (a\(b\)).
    if (c == '(' || c == ')' || c == '\\') s.push_back('\\');
    s.push_back(c);
  }
  return s + ")";
}

std::string deflate(const std::vector<uint8_t>& donnees) {
  // compressBound gives the worst case; compress2 then puts the real size in `taille`, and the
  // string is cut to it.
  uLongf taille = compressBound(donnees.size());
  std::string sortie(taille, '\0');
  if (compress2(reinterpret_cast<Bytef*>(sortie.data()), &taille, donnees.data(), donnees.size(),
                9) != Z_OK)
    throw std::runtime_error("zlib");
  sortie.resize(taille);
  return sortie;
}

std::string flux(const std::string& dictionnaire, const std::string& contenu) {
  // /Length counts the content alone, not the line break added before endstream.
  return "<< " + dictionnaire + " /Length " + std::to_string(contenu.size()) + " >>\nstream\n" +
         contenu + "\nendstream";
}

}  // namespace

std::string octets_pdf(const DocumentPdf& document) {
  // Numbers: 1 catalog, 2 page tree, 3 font, then for each page its page object,
  // content stream, annotations (and their actions) and pictures.
  std::map<size_t, std::string> objets;
  // All numbers are set before any body is written, since a link may point to a later page.
  size_t suivant = 4;
  std::vector<size_t> numeros_pages;
  for (size_t i = 0; i < document.pages.size(); ++i) {
    numeros_pages.push_back(suivant);
    const auto& p = document.pages[i];
    // One page object, one content stream and the pictures, then one number per link, or two when
    // its action stands apart. A first page with one picture, one plain link and one separate
    // action takes 2 + 1 + 1 + 2 = 6 numbers, so the second page starts at 10.
    suivant += 2 + p.images.size();
    for (const auto& l : p.liens) suivant += l.action_separee ? 2 : 1;
  }

  std::string kids;
  for (size_t n : numeros_pages) kids += (kids.empty() ? "" : " ") + ref(n);
  objets[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objets[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " +
              std::to_string(document.compte_annonce.value_or(long(document.pages.size()))) +
              " >>";
  objets[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

  for (size_t i = 0; i < document.pages.size(); ++i) {
    const auto& p = document.pages[i];
    size_t n = numeros_pages[i];
    size_t contenu = n + 1;
    // Hands out the numbers reserved above, links first and pictures after them. Any new kind of
    // object must be added to both passes.
    size_t k = n + 2;
    std::string annots, xobjets, dessin;
    for (const auto& l : p.liens) {
      // A target outside the document throws std::out_of_range. `vue` goes in as it stands, so it
      // must bring the slash of its PDF name.
      std::string dest = "[" + ref(numeros_pages.at(l.page_cible)) + " " + l.vue;
      for (double v : l.nombres) dest += " " + nombre(v);
      dest += "]";
      std::string rect = "[" + nombre(l.x0) + " " + nombre(l.y0) + " " + nombre(l.x1) + " " +
                         nombre(l.y1) + "]";
      std::string base = "<< /Type /Annot /Subtype /Link /Rect " + rect + " /Border [0 0 0] ";
      size_t annotation = k++;
      // The same destination can be written three ways: through an action object of its own,
      // through an inline action, or directly as /Dest. `action_separee` wins when both flags are
      // set.
      if (l.action_separee) {
        size_t action = k++;
        objets[action] = "<< /S /GoTo /D " + dest + " >>";
        objets[annotation] = base + "/A " + ref(action) + " >>";
      } else if (l.par_action) {
        objets[annotation] = base + "/A << /S /GoTo /D " + dest + " >> >>";
      } else {
        objets[annotation] = base + "/Dest " + dest + " >>";
      }
      annots += (annots.empty() ? "" : " ") + ref(annotation);
    }
    for (size_t j = 0; j < p.images.size(); ++j) {
      const auto& im = p.images[j];
      size_t numero = k++;
      std::string d = "/Type /XObject /Subtype /Image /Width " + std::to_string(im.largeur) +
                      " /Height " + std::to_string(im.hauteur) + " /ColorSpace " +
                      (im.composantes == 1 ? "/DeviceGray" : "/DeviceRGB") +
                      " /BitsPerComponent 8";
      std::string donnees(im.donnees.begin(), im.donnees.end());
      // Only Flate data is compressed here. With any other filter the bytes are copied as they are
      // and must already be encoded.
      if (im.filtre == "/FlateDecode") donnees = deflate(im.donnees);
      if (!im.filtre.empty()) d += " /Filter " + im.filtre;
      objets[numero] = flux(d, donnees);
      std::string nom = "/Im" + std::to_string(j);
      xobjets += nom + " " + ref(numero) + " ";
      // A PDF picture fills a unit square, which the matrix scales to l by h and moves to (x, y).
      // q and Q confine that matrix to this picture.
      dessin += "q " + nombre(im.l) + " 0 0 " + nombre(im.h) + " " + nombre(im.x) + " " +
                nombre(im.y) + " cm " + nom + " Do Q\n";
    }
    // Texts come after the pictures in the stream and so are painted over them.
    for (const auto& t : p.textes)
      dessin += "BT /F1 " + nombre(t.taille) + " Tf " + nombre(t.x) + " " + nombre(t.y) +
                " Td " + litteral(t.texte) + " Tj ET\n";
    objets[contenu] = flux("", dessin);
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + nombre(p.largeur) + " " +
                       nombre(p.hauteur) + "] /Resources << /Font << /F1 3 0 R >>";
    if (!xobjets.empty()) page += " /XObject << " + xobjets + ">>";
    page += " >> /Contents " + ref(contenu);
    if (p.rotation != 0) page += " /Rotate " + std::to_string(p.rotation);
    if (!p.cadrage.empty()) {
      page += " /CropBox [";
      for (double v : p.cadrage) page += " " + nombre(v);
      page += " ]";
    }
    if (!annots.empty()) page += " /Annots [" + annots + "]";
    objets[n] = page + " >>";
  }

  // The second line is a comment of bytes above 0x7F, which tells transfer tools that the file is
  // binary.
  std::string sortie = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // One slot more than there are objects, so that an object's number is its index; slot 0 stays
  // unused.
  std::vector<size_t> positions(objets.size() + 1, 0);
  for (const auto& [numero, corps] : objets) {
    // The offset is noted before the object is appended, as the table must point at its first
    // byte.
    positions[numero] = sortie.size();
    sortie += std::to_string(numero) + " 0 obj\n" + corps + "\nendobj\n";
  }
  const size_t xref = sortie.size();
  sortie += "xref\n0 " + std::to_string(objets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t numero = 1; numero <= objets.size(); ++numero) {
    char ligne[32];
    // Each entry has to be exactly 20 bytes, which is why a space stands before the line break: 10
    // + 1 + 5 + 1 + 1 + 2.
    std::snprintf(ligne, sizeof ligne, "%010zu 00000 n \n", positions[numero]);
    sortie += ligne;
  }
  // /Size is the highest object number plus one, as it counts the free entry 0.
  sortie += "trailer\n<< /Size " + std::to_string(objets.size() + 1) +
            " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return sortie;
}

std::filesystem::path ecrire_pdf(const DocumentPdf& document, const std::filesystem::path& chemin) {
  std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
  f << octets_pdf(document);
  return chemin;
}

PagePdf page_texte(std::string texte, double largeur, double hauteur) {
  PagePdf p;
  p.largeur = largeur;
  p.hauteur = hauteur;
  // PDF's y axis goes up from the bottom, so on a page 792 high the text sits at 692.
  p.textes.push_back({72, hauteur - 100, 14, std::move(texte)});
  return p;
}

}  // namespace vireol::tests
