// The store of the pages: every file of ui/, brotli-compressed, keyed by "/" + its path.
// Made when the program is built (see empaqueter_dossier and source_cpp_des_pages) and read-only
// afterwards; any number of threads may read it at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commun/resultat.hpp"

namespace vireol {

struct EntreePage {
  std::string_view cle;       // "/roue.html", "/outil/ipc.js"...
  std::string_view donnees;   // one brotli stream
};

class PagesEmbarquees {
 public:
  PagesEmbarquees() = default;
  // `proprietaire` keeps alive the bytes the views point into (nothing for static data).
  PagesEmbarquees(std::vector<EntreePage> entrees, std::vector<std::string_view> empreintes,
                  std::shared_ptr<const void> proprietaire = {});

  // Nothing to prepare: the tables are fixed.
  void preparer() const {}
  // The uncompressed content of the entry whose key is exactly `cle`; nothing when there is
  // no such entry or its stream does not decode.
  std::optional<std::string> obtenir(std::string_view cle) const;
  // Every entry, in stored order, with its compressed bytes.
  const std::vector<EntreePage>& parcourir() const { return entrees_; }
  // The script hashes ("'sha256-...'", sorted) and the page's own (none).
  std::vector<std::string> empreintes_csp(std::string_view page) const;

 private:
  std::vector<EntreePage> entrees_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<std::string_view> empreintes_;
  std::shared_ptr<const void> proprietaire_;
};

// One brotli stream, decoded whole; nothing when damaged, truncated or followed by extra bytes.
std::optional<std::string> decompresser_brotli(std::string_view flux);
// Brotli at the best quality with a 22-bit window.
std::string compresser_brotli(std::string_view donnees);

// The key the shell looks up for a request path: one trailing "/" removed, percent-decoded,
// empty -> "index.html", leading "/" removed, then "/" + path. Nothing when undecodable.
std::optional<std::string> cle_de_requete(std::string_view chemin_url);

struct PageTrouvee {
  std::string cle;
  std::string contenu;
};
// A request path answered from the store: its key, else the path + ".html", else
// the path + "/index.html", else "/index.html"; nothing when none is stored.
std::optional<PageTrouvee> chercher_page(const PagesEmbarquees& pages, std::string_view chemin_url);

// The build step: every regular file under `dossier` (names beginning with "." skipped, and
// top-level folders beginning with "_": the page tests' development views),
// compressed, keys sorted; the hashes of the ".js" and ".mjs" files. The entry modules of the
// wheel's and the badge's pages are stored joined with what they import (joindre_modules).
Resultat<PagesEmbarquees, std::string> empaqueter_dossier(const std::filesystem::path& dossier);
// C++ source that defines `vireol::PagesEmbarquees vireol::pages_du_programme()` over static data.
std::string source_cpp_des_pages(const PagesEmbarquees& pages);

}  // namespace vireol
