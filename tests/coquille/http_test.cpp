/*
 * Checks the text-level helpers behind serving pages and local files: the content type taken from
 * a path, the reading of a Range header against a file size, and the two conversions between a
 * path and a file address. Inputs and results are plain values, so no server or file is needed and
 * the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "coquille_commun/http.hpp"

namespace vireol {
namespace {

using G = PlageOctets::Genre;

// The extension is compared without regard to case and read from the last path segment only: the
// dot in "/tmp/dossier.js/fichier" belongs to a folder. A name that merely starts with a dot has
// no extension either.
TEST(Http, TypesDeContenu) {
  EXPECT_EQ(type_contenu("/roue.html"), "text/html");
  EXPECT_EQ(type_contenu("/outil/ipc.js"), "text/javascript");
  EXPECT_EQ(type_contenu("/kit.CSS"), "text/css");
  EXPECT_EQ(type_contenu("/tmp/Film.MP4"), "video/mp4");
  EXPECT_EQ(type_contenu("/tmp/a.webm"), "video/webm");
  EXPECT_EQ(type_contenu("/tmp/sans_extension"), "application/octet-stream");
  EXPECT_EQ(type_contenu("/tmp/dossier.js/fichier"), "application/octet-stream");
  EXPECT_EQ(type_contenu("/tmp/.bashrc"), "application/octet-stream");
}

TEST(Http, Plages) {
  struct Cas {
    std::optional<std::string_view> entete;
    std::uint64_t taille;
    G genre;
    // Both bounds are inclusive, so 0 and 9 mean ten bytes. They are compared for Partielle only;
    // the zeros in other rows are fillers.
    std::uint64_t debut, fin;
  };
  // A suffix counts back from the end: "-10" of 100 bytes starts at 100 - 10 = 90. The last row's
  // number exceeds 64 bits and counts as malformed, not as a start past the end.
  const Cas cas[] = {
      {std::nullopt, 100, G::Entier, 0, 0},
      {"bytes=0-9", 100, G::Partielle, 0, 9},            // first bytes
      {"bytes=90-", 100, G::Partielle, 90, 99},          // open end
      {"bytes=50-500", 100, G::Partielle, 50, 99},       // clipped to the file
      {"bytes=99-99", 100, G::Partielle, 99, 99},        // last byte
      {"bytes=-10", 100, G::Partielle, 90, 99},          // suffix
      {"bytes=-500", 100, G::Partielle, 0, 99},          // suffix longer than the file
      {"  BYTES=5-6 ", 100, G::Partielle, 5, 6},
      {"bytes=100-", 100, G::Insatisfiable, 0, 0},       // starts past the end
      {"bytes=200-300", 100, G::Insatisfiable, 0, 0},
      {"bytes=-0", 100, G::Insatisfiable, 0, 0},         // empty suffix
      {"bytes=0-", 0, G::Insatisfiable, 0, 0},           // empty file
      {"bytes=-5", 0, G::Insatisfiable, 0, 0},
      {"bytes=9-3", 100, G::Entier, 0, 0},               // malformed: whole file
      {"bytes=0-1,5-6", 100, G::Entier, 0, 0},           // several ranges: whole file
      {"items=0-1", 100, G::Entier, 0, 0},
      {"bytes=a-b", 100, G::Entier, 0, 0},
      {"bytes=-", 100, G::Entier, 0, 0},
      {"bytes=1", 100, G::Entier, 0, 0},
      {"bytes=99999999999999999999-", 100, G::Entier, 0, 0},
  };
  for (const auto& c : cas) {
    auto p = analyser_plage(c.entete, c.taille);
    auto nom = std::string(c.entete.value_or("(aucun)"));
    EXPECT_EQ(p.genre, c.genre) << nom;
    if (c.genre == G::Partielle) {
      EXPECT_EQ(p.debut, c.debut) << nom;
      EXPECT_EQ(p.fin, c.fin) << nom;
    }
  }
}

// Encoding works byte by byte, so "é" gives two escapes, while "/" stays. An unescaped "#" or "?"
// would end the path part of the address.
TEST(Http, UrlsDuSchemaFichier) {
  EXPECT_EQ(url_fichier("/home/léa/a b#1?.mp4"),
            "fichier://localhost/home/l%C3%A9a/a%20b%231%3F.mp4");
  EXPECT_EQ(chemin_de_url_fichier("/home/l%C3%A9a/a%20b%231%3F.mp4"), "/home/léa/a b#1?.mp4");
  EXPECT_EQ(chemin_de_url_fichier("/tmp/x"), "/tmp/x");
  // Refused: a path with no leading "/", a decoded NUL byte, an escape cut short, and an empty
  // path.
  EXPECT_FALSE(chemin_de_url_fichier("tmp/x").has_value());
  EXPECT_FALSE(chemin_de_url_fichier("/tmp/%00x").has_value());
  EXPECT_FALSE(chemin_de_url_fichier("/tmp/%4").has_value());
  EXPECT_FALSE(chemin_de_url_fichier("").has_value());
}

}  // namespace
}  // namespace vireol
