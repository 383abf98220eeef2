// One pass of the second-launch watcher over a folder holding a request with N paths (each
// given twice, the second time with a trailing "/") and a small request after it: the time to
// read and merge them, printed as one line of JSON. Usage: vireol-banc-demandes FOLDER [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "glisser/veilleur.hpp"
#include "instance/instance.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    std::fprintf(stderr, "usage: vireol-banc-demandes DOSSIER [N]\n");
    return 2;
  }
  const fs::path dossier = argv[1];
  const size_t n = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000;
  std::vector<std::string> arguments{"--menu", "convertir", "mp3"};
  for (size_t i = 0; i < n; ++i) arguments.push_back("/banc/" + std::to_string(i) + ".wav");
  for (size_t i = 0; i < n; ++i) arguments.push_back("/banc/" + std::to_string(i) + ".wav/");
  if (!vireol::ecrire_fichier_demande(dossier, arguments, 1, 1) ||
      !vireol::ecrire_fichier_demande(dossier, std::vector<std::string>{"--roue", "/banc/x"}, 1, 2))
    return 1;

  const auto debut = std::chrono::steady_clock::now();
  const auto demandes = vireol::collecter_demandes(dossier);
  const auto lu = std::chrono::steady_clock::now();
  const auto groupes = vireol::regrouper_demandes(demandes);
  const auto fin = std::chrono::steady_clock::now();
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("{\"chemins\": %zu, \"groupes\": %zu, \"lecture_ms\": %.1f, \"fusion_ms\": %.1f}\n",
              groupes.empty() ? size_t{0} : groupes[0].chemins.size(), groupes.size(),
              ms(lu - debut), ms(fin - lu));
  return 0;
}
