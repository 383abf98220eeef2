#include "moteurs/documents/rtf_champs.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "commun/lecture_ecriture.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace {

bool est_lettre(unsigned c) { return c < 0x80 && std::isalpha(static_cast<int>(c)); }

int valeur_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool nomme_un_fichier(std::string lettres) {
  std::transform(lettres.begin(), lettres.end(), lettres.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return lettres.find("INCLUDEPICTURE") != std::string::npos ||
         lettres.find("INCLUDETEXT") != std::string::npos;
}

// One reading of an RTF text, byte by byte, that notes the field instructions naming a file.
struct LectureRtf {
  // The groups open at this point (their first byte) and the number of characters that follow a
  // \u character in each (\ucN).
  struct Groupe {
    size_t debut;
    long uc;
  };

  explicit LectureRtf(std::string_view texte) : rtf(texte), n(texte.size()) {}

  const std::string_view rtf;
  const size_t n;
  size_t i = 0;
  std::vector<Groupe> groupes;
  // The field instruction being read: the depth of its group, and the letters it holds so far.
  std::optional<size_t> instruction;
  size_t debut_instruction = 0;
  std::string lettres;
  std::vector<std::pair<size_t, size_t>> retraits;  // [first byte, last byte]

  void lettre(unsigned c) {
    if (instruction && est_lettre(c)) lettres.push_back(static_cast<char>(c));
  }

  // Reads one character at i as RTF counts it (a \'hh escape, or a byte that is not a brace
  // nor a control word); false when there is none.
  bool sauter_caractere() {
    if (i >= n || rtf[i] == '{' || rtf[i] == '}') return false;
    if (rtf[i] == '\\') {
      if (i + 1 < n && rtf[i + 1] == '\'') {
        i = std::min(n, i + 4);
        return true;
      }
      return false;
    }
    ++i;
    return true;
  }

  // The closing brace at i: an instruction that ends with its group is kept for removal when
  // it names a file.
  void fermer_groupe() {
    if (!groupes.empty()) {
      if (instruction && *instruction == groupes.size()) {
        if (nomme_un_fichier(lettres)) retraits.emplace_back(debut_instruction, i);
        instruction.reset();
        lettres.clear();
      }
      groupes.pop_back();
    }
    ++i;
  }

  // The control word that starts at i (its backslash), its parameter and its delimiter.
  void lire_mot_de_controle() {
    size_t j = i + 1;
    while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
    const std::string_view mot = rtf.substr(i + 1, j - i - 1);
    const bool negatif =
        j + 1 < n && rtf[j] == '-' && std::isdigit(static_cast<unsigned char>(rtf[j + 1]));
    if (negatif) ++j;
    std::optional<long> parametre;
    while (j < n && std::isdigit(static_cast<unsigned char>(rtf[j]))) {
      parametre = std::min(parametre.value_or(0) * 10 + (rtf[j] - '0'), 1000000000L);
      ++j;
    }
    if (j < n && rtf[j] == ' ') ++j;  // the delimiter belongs to the control word
    i = j;
    if (mot == "fldinst" && !instruction && !groupes.empty()) {
      instruction = groupes.size();
      debut_instruction = groupes.back().debut;
      lettres.clear();
    } else if (mot == "bin" && parametre) {
      i = std::min(n, i + static_cast<size_t>(*parametre));  // raw bytes, braces included
    } else if (mot == "uc" && parametre && !groupes.empty()) {
      groupes.back().uc = *parametre;
    } else if (mot == "u" && parametre) {
      lettre(static_cast<unsigned>(negatif ? 65536 - *parametre : *parametre));
      // The characters standing in for it are not read.
      const long remplacants = groupes.empty() ? 1 : groupes.back().uc;
      for (long k = 0; k < remplacants && sauter_caractere(); ++k) {
      }
    }
  }

  // A backslash at i with a byte after it: a control word, a \'hh escape or a control symbol.
  void lire_controle() {
    const char d = rtf[i + 1];
    if (std::isalpha(static_cast<unsigned char>(d))) {
      lire_mot_de_controle();
    } else if (d == '\'' && i + 3 < n) {
      const int h = valeur_hex(rtf[i + 2]), b = valeur_hex(rtf[i + 3]);
      if (h >= 0 && b >= 0) lettre(static_cast<unsigned>(h * 16 + b));
      i += 4;
    } else {
      i += 2;  // a control symbol (\*, \~, \{...): no letter
    }
  }

  void lire() {
    while (i < n) {
      const char c = rtf[i];
      if (c == '{') {
        groupes.push_back({i, groupes.empty() ? 1 : groupes.back().uc});
        ++i;
      } else if (c == '}') {
        fermer_groupe();
      } else if (c == '\\' && i + 1 < n) {
        lire_controle();
      } else {
        if (c != '\r' && c != '\n') lettre(static_cast<unsigned char>(c));
        ++i;
      }
    }
  }
};

// The text with each group [first byte, last byte] of `retraits` replaced by an empty instruction.
std::string sans_retraits(std::string_view rtf, std::vector<std::pair<size_t, size_t>> retraits) {
  std::string sortie;
  sortie.reserve(rtf.size());
  // Groups nest: a group is emptied after those inside it, so each is taken where it starts.
  std::sort(retraits.begin(), retraits.end());
  size_t lu = 0;
  for (const auto& [debut, fin] : retraits) {
    if (debut < lu) continue;  // inside a group already emptied
    sortie.append(rtf.substr(lu, debut - lu));
    sortie.append("{\\*\\fldinst }");
    lu = fin + 1;
  }
  sortie.append(rtf.substr(lu));
  return sortie;
}

}  // namespace

std::string sans_champs_de_fichiers(std::string_view rtf) {
  LectureRtf lecture(rtf);
  lecture.lire();
  if (lecture.retraits.empty()) return std::string(rtf);
  return sans_retraits(rtf, std::move(lecture.retraits));
}

}  // namespace vireol

namespace vireol {

ResultatVide neutraliser_champs_rtf(const std::filesystem::path& fichier) {
  auto texte = ESSAYER(en_erreur(lire_fichier_entier(fichier)));
  if (!texte.starts_with("{\\rtf")) return {};
  std::string propre = sans_champs_de_fichiers(texte);
  if (propre.size() == texte.size() && propre == texte) return {};
  return remplacer_par(fichier, [&propre](const std::filesystem::path& t) {
    return en_erreur(ecrire_fichier_neuf(t, propre));
  });
}

}  // namespace vireol
