// Helpers of the image engine tests: program outputs and generated fixtures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "binaires/localiser.hpp"
#include "commun/hors_tache.hpp"

extern char** environ;

namespace vireol::tests {

// Runs a program found by its short name (as the engines find it) as it is, outside the runner:
// the tests' own fixtures and their look at what was written, not a run under test. Whether it
// exited with 0; its standard output in `sortie` when given.
inline bool executer_outil(const std::vector<std::string>& arguments,
                           std::string* sortie = nullptr) {
  auto commande = commande_avec_arguments(arguments[0], {arguments.begin() + 1, arguments.end()});
  if (!commande.ok()) return false;
  std::vector<std::string> mots{commande.valeur().programme.string()};
  mots.insert(mots.end(), commande.valeur().arguments.begin(), commande.valeur().arguments.end());
  std::vector<char*> argv;
  for (auto& m : mots) argv.push_back(m.data());
  argv.push_back(nullptr);
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int r = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(tube[1]);
  std::string lu;
  char morceau[65536];
  for (ssize_t n; r == 0 && (n = ::read(tube[0], morceau, sizeof morceau)) != 0;)
    if (n > 0) lu.append(morceau, static_cast<size_t>(n));
  ::close(tube[0]);
  if (r != 0) return false;
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  if (sortie) *sortie = std::move(lu);
  return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

// Standard output of a program run by its short name (empty when it fails).
inline std::string sortie_de(const std::vector<std::string>& arguments) {
  std::string sortie;
  return executer_outil(arguments, &sortie) ? sortie : std::string();
}

// Standard Base64 with padding (a reference for the decoder's tests and for data URLs).
inline std::string base64(std::string_view o) {
  static constexpr std::string_view t =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (size_t i = 0; i < o.size(); i += 3) {
    uint32_t b = uint32_t(uint8_t(o[i])) << 16;
    if (i + 1 < o.size()) b |= uint32_t(uint8_t(o[i + 1])) << 8;
    if (i + 2 < o.size()) b |= uint32_t(uint8_t(o[i + 2]));
    s += t[b >> 18];
    s += t[(b >> 12) & 63];
    s += i + 1 < o.size() ? t[(b >> 6) & 63] : '=';
    s += i + 2 < o.size() ? t[b & 63] : '=';
  }
  return s;
}

// The pixel at (x, y) as 8-bit RGBA, read by libheif's decoder for HEIC and AVIF files (which
// ImageMagick 6 reads without their alpha) and by ImageMagick for the others; the decoded copy
// is written in `dossier`.
inline std::string pixel_rgba(const std::filesystem::path& image, int x, int y,
                              const std::filesystem::path& dossier) {
  std::filesystem::path lue = image;
  const auto ext = image.extension();
  if (ext == ".heic" || ext == ".avif") {
    lue = dossier / (image.filename().string() + ".lu.png");
    if (!executer_outil({"heif-convert", image.string(), lue.string()}))
      return "illisible";
  }
  return sortie_de({"magick", lue.string() + "[0]", "-alpha", "on", "-crop",
                    "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "rgba:-"});
}

inline bool contient(std::string_view texte, std::string_view morceau) {
  return texte.find(morceau) != std::string_view::npos;
}

// The smallest well-formed ICC profile: a header of the given class and data colour space
// ("RGB ", "CMYK") and an empty tag table.
inline std::vector<uint8_t> profil_icc(std::string_view classe, std::string_view espace) {
  std::vector<uint8_t> p(132, 0);
  auto ecrire = [&](size_t position, std::string_view quatre) {
    std::copy(quatre.begin(), quatre.end(), p.begin() + position);
  };
  p[3] = 132;
  p[8] = 0x02;
  p[9] = 0x10;  // version 2.1
  ecrire(12, classe);
  ecrire(16, espace);
  ecrire(20, "XYZ ");
  ecrire(36, "acsp");
  const uint8_t d50[] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  std::copy(std::begin(d50), std::end(d50), p.begin() + 68);
  return p;
}

}  // namespace vireol::tests
