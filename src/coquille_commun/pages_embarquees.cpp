#include "coquille_commun/pages_embarquees.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include <brotli/decode.h>
#include <brotli/encode.h>

#include "commun/lecture_ecriture.hpp"
#include "coquille_commun/empreinte.hpp"
#include "coquille_commun/http.hpp"
#include "coquille_commun/modules_joints.hpp"

namespace vireol {

PagesEmbarquees::PagesEmbarquees(std::vector<EntreePage> entrees,
                                 std::vector<std::string_view> empreintes,
                                 std::shared_ptr<const void> proprietaire)
    : entrees_(std::move(entrees)),
      empreintes_(std::move(empreintes)),
      proprietaire_(std::move(proprietaire)) {
  index_.reserve(entrees_.size());
  for (std::size_t i = 0; i < entrees_.size(); ++i) index_.emplace(entrees_[i].cle, i);
}

std::optional<std::string> PagesEmbarquees::obtenir(std::string_view cle) const {
  auto it = index_.find(cle);
  if (it == index_.end()) return std::nullopt;
  return decompresser_brotli(entrees_[it->second].donnees);
}

std::vector<std::string> PagesEmbarquees::empreintes_csp(std::string_view) const {
  return {empreintes_.begin(), empreintes_.end()};
}

std::optional<std::string> decompresser_brotli(std::string_view flux) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> etat(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!etat) return std::nullopt;
  std::string sortie;
  auto* entree = reinterpret_cast<const std::uint8_t*>(flux.data());
  std::size_t reste_entree = flux.size();
  std::uint8_t tampon[16384];
  for (;;) {
    std::uint8_t* sortie_p = tampon;
    std::size_t reste_sortie = sizeof tampon;
    auto r = BrotliDecoderDecompressStream(etat.get(), &reste_entree, &entree, &reste_sortie,
                                           &sortie_p, nullptr);
    sortie.append(reinterpret_cast<const char*>(tampon), sizeof tampon - reste_sortie);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (reste_entree != 0) return std::nullopt;
      return sortie;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or the stream ends too early
  }
}

std::string compresser_brotli(std::string_view donnees) {
  std::string sortie(BrotliEncoderMaxCompressedSize(donnees.size()) + 16, '\0');
  std::size_t taille = sortie.size();
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, donnees.size(),
                        reinterpret_cast<const std::uint8_t*>(donnees.data()), &taille,
                        reinterpret_cast<std::uint8_t*>(sortie.data()));
  sortie.resize(taille);
  return sortie;
}

std::optional<std::string> cle_de_requete(std::string_view chemin_url) {
  if (!chemin_url.empty() && chemin_url.back() == '/') chemin_url.remove_suffix(1);
  auto chemin = decoder_pourcent(chemin_url);
  if (!chemin) return std::nullopt;
  if (chemin->empty()) *chemin = "index.html";
  if (chemin->front() == '/') chemin->erase(0, 1);
  return "/" + *chemin;
}

std::optional<PageTrouvee> chercher_page(const PagesEmbarquees& pages, std::string_view chemin_url) {
  auto cle = cle_de_requete(chemin_url);
  if (!cle) return std::nullopt;
  for (const auto& essai : {*cle, *cle + ".html", *cle + "/index.html", std::string("/index.html")}) {
    if (auto contenu = pages.obtenir(essai)) return PageTrouvee{essai, std::move(*contenu)};
  }
  return std::nullopt;
}

namespace {

struct DonneesConstruites {
  std::vector<std::pair<std::string, std::string>> fichiers;  // key, compressed bytes
  std::vector<std::string> empreintes;
};

// The entry modules of the two resident windows' pages, which load at every start.
constexpr const char* MODULES_JOINTS[] = {"/roue/roue.js", "/pastille/pastille.js"};

bool est_script(const std::string& cle) {
  auto fin = [&](std::string_view s) {
    return cle.size() >= s.size() && cle.compare(cle.size() - s.size(), s.size(), s) == 0;
  };
  return fin(".js") || fin(".mjs");
}

}  // namespace

Resultat<PagesEmbarquees, std::string> empaqueter_dossier(const std::filesystem::path& dossier) {
  namespace fs = std::filesystem;
  auto donnees = std::make_shared<DonneesConstruites>();
  std::map<std::string, std::string> lus;  // key, text
  std::error_code ec;
  fs::recursive_directory_iterator it(dossier, ec), fin;
  if (ec) return echec("dossier des pages illisible : " + dossier.string());
  for (; it != fin; it.increment(ec)) {
    if (ec) return echec("dossier des pages illisible : " + dossier.string());
    auto nom = it->path().filename().string();
    // Hidden entries, and the development views of the page tests (top-level folders whose
    // name begins with "_"), stay out of the program.
    const bool developpement = it.depth() == 0 && it->is_directory() && nom.starts_with('_');
    if ((!nom.empty() && nom.front() == '.') || developpement) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    auto lu = lire_fichier_entier(it->path());
    if (!lu) return echec("fichier illisible : " + it->path().string());
    lus.emplace("/" + it->path().lexically_relative(dossier).generic_string(), std::move(lu).valeur());
  }
  // The modules of the pages loaded at each start, stored joined with what they import.
  std::map<std::string, std::string> joints;
  for (const char* entree : MODULES_JOINTS) {
    if (!lus.count(entree)) continue;
    auto joint = joindre_modules(
        [&lus](const std::string& cle) -> std::optional<std::string> {
          auto trouve = lus.find(cle);
          if (trouve == lus.end()) return std::nullopt;
          return trouve->second;
        },
        entree);
    if (!joint) return echec("jonction des modules de " + std::string(entree) + " : " + joint.erreur());
    joints.emplace(entree, std::move(joint).valeur());
  }
  for (auto& [cle, contenu] : lus) {
    if (auto j = joints.find(cle); j != joints.end()) contenu = std::move(j->second);
    if (est_script(cle)) donnees->empreintes.push_back(empreinte_script(contenu));
    donnees->fichiers.emplace_back(cle, compresser_brotli(contenu));
  }
  std::sort(donnees->fichiers.begin(), donnees->fichiers.end());
  std::sort(donnees->empreintes.begin(), donnees->empreintes.end());
  std::vector<EntreePage> entrees;
  for (const auto& [cle, octets] : donnees->fichiers) entrees.push_back({cle, octets});
  std::vector<std::string_view> empreintes(donnees->empreintes.begin(), donnees->empreintes.end());
  return PagesEmbarquees(std::move(entrees), std::move(empreintes), donnees);
}

namespace {

std::string litteral(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

}  // namespace

std::string source_cpp_des_pages(const PagesEmbarquees& pages) {
  static constexpr char H[] = "0123456789abcdef";
  std::string s =
      "// Made by vireol-empaqueter from ui/ when the program is built. Do not edit.\n"
      "#include \"coquille_commun/pages_embarquees.hpp\"\n\nnamespace {\n";
  const auto& entrees = pages.parcourir();
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    s += "const unsigned char d" + std::to_string(i) + "[] = {";
    for (std::size_t j = 0; j < entrees[i].donnees.size(); ++j) {
      if (j % 24 == 0) s += "\n";
      auto o = std::uint8_t(entrees[i].donnees[j]);
      s += "0x";
      s += H[o >> 4];
      s += H[o & 15];
      s += ',';
    }
    s += "};\n";
  }
  s += "}  // namespace\n\nnamespace vireol {\n\nPagesEmbarquees pages_du_programme() {\n"
       "  auto vue = [](const unsigned char* p, std::size_t n) {\n"
       "    return std::string_view(reinterpret_cast<const char*>(p), n);\n  };\n"
       "  std::vector<EntreePage> entrees = {\n";
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    auto d = "d" + std::to_string(i);
    s += "      {" + litteral(entrees[i].cle) + ", vue(" + d + ", sizeof " + d + ")},\n";
  }
  s += "  };\n  std::vector<std::string_view> empreintes = {\n";
  for (const auto& e : pages.empreintes_csp("")) s += "      " + litteral(e) + ",\n";
  s += "  };\n  return PagesEmbarquees(std::move(entrees), std::move(empreintes));\n}\n\n}  // namespace vireol\n";
  return s;
}

}  // namespace vireol
