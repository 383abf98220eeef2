/*
 * Joins a module graph into one script by working on lines of text with regular expressions,
 * without parsing the language. analyser splits a module into lines and records its imports and
 * exports; suivre goes through the imports depth first and appends each module's scope to sortie_
 * once the scopes it needs are there; ecrire rewrites the recorded lines. The entry's own text
 * comes last. The first refusal or absent file stops the work, and its message passes up through
 * the Resultat values.
 */
#include "coquille_commun/modules_joints.hpp"

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <vector>

namespace vireol {

namespace {

// The forms read, made on first use: only the build step joins modules, and the program does
// not pay for them when it starts.
struct Formes {
  std::regex import_nomme{R"re(^import\s*\{([^}]*)\}\s*from\s*"([^"]+)"\s*;?\s*$)re"};
  std::regex nom_importe{R"(^\s*([A-Za-z_$][\w$]*)(?:\s+as\s+([A-Za-z_$][\w$]*))?\s*$)"};
  std::regex export_declaration{
      R"(^export\s+((?:async\s+)?function\s*\*?|class|const)\s*([A-Za-z_$][\w$]*))"};
  // debut_import and debut_export spot a candidate line loosely; the strict form must then match
  // it too, so a near miss is refused instead of being copied through unread.
  std::regex debut_import{R"re(^\s*import[\s{*"'])re"};
  std::regex debut_export{R"(^\s*export\b)"};
  // Found anywhere in a line, so the same characters in a comment or a string are refused as well.
  std::regex import_dynamique{R"(\bimport\s*[(.])"};
};

const Formes& formes() {
  static const Formes f;
  return f;
}

struct Import {
  std::size_t ligne;                                     // its index in `lignes`
  std::string cible;                                     // the imported module's key
  std::vector<std::pair<std::string, std::string>> noms;  // exported name, local name
};

struct Module {
  std::vector<std::string> lignes;
  std::vector<Import> imports;
  std::set<std::string> exports;
  std::vector<std::size_t> lignes_export;  // lines whose "export " goes once joined
};

std::vector<std::string> decouper_lignes(const std::string& texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  // A final newline adds no empty line, and an empty text gives no line at all; ecrire puts a
  // newline back after each line.
  while (debut <= texte.size()) {
    auto fin = texte.find('\n', debut);
    if (fin == std::string::npos) {
      if (debut < texte.size()) lignes.push_back(texte.substr(debut));
      break;
    }
    lignes.push_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return lignes;
}

std::string position(const std::string& cle, std::size_t ligne) {
  return cle + ", ligne " + std::to_string(ligne + 1) + " : ";
}

// The key that `chemin`, written in the module `cle`, names; nothing when it is not relative.
std::optional<std::string> resoudre(const std::string& cle, const std::string& chemin) {
  if (!chemin.starts_with("./") && !chemin.starts_with("../")) return std::nullopt;
  // Normalised so that a file reached by two spellings has one key and is joined once: in
  // "/roue/roue.js", "../commun/a.js" gives "/commun/a.js".
  auto r = (std::filesystem::path(cle).parent_path() / chemin).lexically_normal().generic_string();
  if (r.empty() || r.front() != '/') return std::nullopt;
  return r;
}

Resultat<Module, std::string> analyser(const std::string& cle, const std::string& texte) {
  const Formes& f = formes();
  Module m;
  m.lignes = decouper_lignes(texte);
  for (std::size_t i = 0; i < m.lignes.size(); ++i) {
    const std::string& l = m.lignes[i];
    std::smatch t;
    if (std::regex_search(l, f.debut_import)) {
      if (!std::regex_match(l, t, f.import_nomme))
        return echec(position(cle, i) + "forme d'import que la jonction ne sait pas reprendre : " + l);
      auto cible = resoudre(cle, t[2].str());
      if (!cible) return echec(position(cle, i) + "chemin d'import non relatif : " + t[2].str());
      Import imp{i, *cible, {}};
      const std::string liste = t[1].str();
      std::size_t debut = 0;
      // "a, b as c" gives the pairs (a, a) and (b, c). A blank piece passes only at the end of the
      // list, which allows a trailing comma and "{}" but refuses "a,,b".
      while (debut <= liste.size()) {
        auto fin = std::min(liste.find(',', debut), liste.size());
        const std::string morceau = liste.substr(debut, fin - debut);
        std::smatch n;
        if (std::regex_match(morceau, n, f.nom_importe)) {
          imp.noms.emplace_back(n[1].str(), n[2].matched ? n[2].str() : n[1].str());
        } else if (morceau.find_first_not_of(" \t") != std::string::npos || fin != liste.size()) {
          return echec(position(cle, i) + "forme d'import que la jonction ne sait pas reprendre : " + l);
        }
        debut = fin + 1;
      }
      m.imports.push_back(std::move(imp));
      continue;
    }
    if (std::regex_search(l, f.import_dynamique))
      return echec(position(cle, i) + "import dynamique ou import.meta, que la jonction ne sait pas reprendre");
    if (std::regex_search(l, f.debut_export)) {
      if (!std::regex_search(l, t, f.export_declaration))
        return echec(position(cle, i) + "forme d'export que la jonction ne sait pas reprendre : " + l);
      m.exports.insert(t[2].str());
      m.lignes_export.push_back(i);
    }
  }
  return m;
}

std::string nom_portee(std::size_t rang) { return "__vireol_module_" + std::to_string(rang); }

class Jonction {
 public:
  explicit Jonction(const LecteurModules& lire) : lire_(lire) {}

  Resultat<std::string, std::string> joindre(const std::string& entree) {
    auto texte = lire_(entree);
    if (!texte) return echec(entree + " : module introuvable");
    auto m = analyser(entree, *texte);
    if (!m) return echec(m.erreur());
    // Stays in en_cours_ to the end, so that a module importing the entry is refused as a cycle.
    en_cours_.insert(entree);
    if (auto r = suivre(entree, m.valeur()); !r) return echec(r.erreur());
    sortie_ += ecrire(m.valeur(), false);
    return sortie_;
  }

 private:
  // Joins, before the module `cle`, every module it imports that is not joined yet.
  Resultat<void, std::string> suivre(const std::string& cle, const Module& m) {
    for (const auto& imp : m.imports) {
      // Must come before the lookup in portees_: a module still being joined has no scope yet, and
      // following it again would recurse without end.
      if (en_cours_.count(imp.cible))
        return echec(position(cle, imp.ligne) + "import circulaire de " + imp.cible);
      if (!portees_.count(imp.cible)) {
        auto texte = lire_(imp.cible);
        if (!texte) return echec(position(cle, imp.ligne) + "module introuvable : " + imp.cible);
        auto importe = analyser(imp.cible, *texte);
        if (!importe) return echec(importe.erreur());
        en_cours_.insert(imp.cible);
        // Writes the scopes this module needs first, since a const cannot be read before its
        // declaration has run.
        if (auto r = suivre(imp.cible, importe.valeur()); !r) return r;
        en_cours_.erase(imp.cible);
        // Numbered after the recursion: if the entry imports a and a imports b, b gets 1 and a
        // gets 2.
        const std::string portee = nom_portee(portees_.size() + 1);
        sortie_ += "const " + portee + " = (() => {\n" + ecrire(importe.valeur(), true) +
                   "return { ";
        bool premier = true;
        for (const auto& nom : importe.valeur().exports) {
          sortie_ += (premier ? "" : ", ") + nom;
          premier = false;
        }
        sortie_ += " };\n})();\n";
        // Recorded so that later importers share this one scope, and with it the module's state.
        portees_.emplace(imp.cible, Portee{portee, importe.valeur().exports});
      }
      const Portee& p = portees_.at(imp.cible);
      // Checked for scopes joined earlier too: taking a missing name from an object would silently
      // give undefined at run time.
      for (const auto& [exporte, local] : imp.noms)
        if (!p.exports.count(exporte))
          return echec(position(cle, imp.ligne) + "« " + exporte + " » n'est pas exporté par " +
                       imp.cible);
    }
    return {};
  }

  // The module's lines, its imports taken from the scopes already written; `export ` goes from
  // the lines of a module joined into a scope.
  std::string ecrire(const Module& m, bool dans_portee) const {
    std::vector<std::string> lignes = m.lignes;
    for (const auto& imp : m.imports) {
      std::string l = "const { ";
      for (std::size_t i = 0; i < imp.noms.size(); ++i) {
        const auto& [exporte, local] = imp.noms[i];
        l += (i ? ", " : "") + (exporte == local ? exporte : exporte + ": " + local);
      }
      lignes[imp.ligne] = l + " } = " + portees_.at(imp.cible).nom + ";";
    }
    // Drops the indentation and the word "export", leaving a plain declaration inside the
    // function, where export is not allowed. The entry keeps its exports, being still a module.
    if (dans_portee)
      for (std::size_t i : m.lignes_export) lignes[i].erase(0, lignes[i].find("export") + 6);
    std::string texte;
    for (const auto& l : lignes) texte += l + "\n";
    return texte;
  }

  struct Portee {
    std::string nom;
    std::set<std::string> exports;
  };
  // Held by reference: the reader must outlive this object, as it does within joindre_modules.
  const LecteurModules& lire_;
  std::map<std::string, Portee> portees_;
  std::set<std::string> en_cours_;
  std::string sortie_;
};

}  // namespace

Resultat<std::string, std::string> joindre_modules(const LecteurModules& lire,
                                                   const std::string& entree) {
  return Jonction(lire).joindre(entree);
}

}  // namespace vireol
