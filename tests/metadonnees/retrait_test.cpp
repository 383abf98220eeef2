// The removeMetadata tool and its ImageMagick, FFmpeg and ExifTool steps, on generated files.
#include "moteurs/metadonnees/retrait.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include "../binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "metadonnees/aides.hpp"
#include "moteurs/images/conversion.hpp"
#include "moteurs/metadonnees/pdf.hpp"

namespace vireol::metadonnees {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using options::Modification;
using options::OptionsMetadonnees;
using tests::contient;
using tests::sortie_de;
using namespace std::literals;

// Stops at the first program that is absent, so the result is true only if each one is found; an
// empty list gives true. The tests call it before they start any tool and skip when it says no.
bool presents(std::initializer_list<const char*> programmes) {
  for (const char* p : programmes)
    if (!tests::programme_present(p)) return false;
  return true;
}

// The chunk types of a PNG file, in order.
std::vector<std::string> morceaux_png(const std::string& png) {
  // Walks the chunks without checking any CRC. A type is recorded before the walk jumps past its
  // data, so a last chunk that is cut short still appears in the list.
  std::vector<std::string> types;
  // The first chunk follows the 8-byte PNG signature. The bound guarantees that the 4 length bytes
  // and 4 type bytes can be read; a shorter tail ends the walk.
  for (size_t p = 8; p + 8 <= png.size();) {
    // PNG lengths are big-endian: 00 00 00 0D gives 13. Each char goes through uint8_t first,
    // since a signed char of 0x80 or more would sign-extend and spoil the bits above it.
    const uint32_t n = uint32_t(uint8_t(png[p])) << 24 | uint32_t(uint8_t(png[p + 1])) << 16 |
                       uint32_t(uint8_t(png[p + 2])) << 8 | uint8_t(png[p + 3]);
    types.push_back(png.substr(p + 4, 4));
    // 12 is the length, type and CRC fields, 4 bytes each, which the length n does not count. IHDR
    // holds 13 bytes of data, so the chunk after it starts at 8 + 25 = 33.
    p += 12 + n;
  }
  return types;
}

// The keywords of a PNG's text chunks (tEXt, zTXt, iTXt), in order.
std::vector<std::string> mots_cles_png(const std::string& png) {
  std::vector<std::string> mots;
  // Same walk as morceaux_png; here the data is needed too, and it starts 8 bytes after the chunk
  // does.
  for (size_t p = 8; p + 8 <= png.size();) {
    const uint32_t n = uint32_t(uint8_t(png[p])) << 24 | uint32_t(uint8_t(png[p + 1])) << 16 |
                       uint32_t(uint8_t(png[p + 2])) << 8 | uint8_t(png[p + 3]);
    const std::string type = png.substr(p + 4, 4);
    if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
      // The loop bound keeps p + 8 within the string, so substr cannot throw; if the file ends
      // before n bytes, it returns what is there.
      const std::string donnees = png.substr(p + 8, n);
      // In the three text chunk types the keyword comes first and ends at a NUL, whatever follows
      // it. Without a NUL, find returns npos and the whole data counts as the keyword.
      mots.push_back(donnees.substr(0, donnees.find('\0')));
    }
    p += 12 + n;
  }
  return mots;
}

// Builds one complete chunk: length, type, data, CRC. The result can be spliced between two chunks
// of an existing PNG, which the tests do just before IDAT.
std::string morceau_png(std::string_view type, const std::string& donnees) {
  std::string m;
  // The length covers the data alone, not the type or the CRC. "Title\0Secret titre" is 5 + 1 + 12
  // = 18 bytes, written 00 00 00 12.
  const uint32_t n = uint32_t(donnees.size());
  m += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  const std::string corps = std::string(type) + donnees;
  m += corps;
  // The CRC runs over the type and the data but not the length, so both are joined in one string
  // first. With a wrong CRC a PNG reader may drop the chunk or refuse the file.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(corps.data()), uInt(corps.size()));
  m += {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  return m;
}

// Gives the zlib stream that a zTXt chunk carries after its keyword and its compression method
// byte.
std::string zlib(const std::string& texte) {
  // taille goes in as the room available and comes out as the bytes written. compressBound gives
  // the worst case, so the buffer is large enough, and resize then cuts the unused zeros that
  // would otherwise end up in the chunk.
  uLongf taille = compressBound(uLong(texte.size()));
  std::string sortie(taille, '\0');
  compress(reinterpret_cast<Bytef*>(sortie.data()), &taille,
           reinterpret_cast<const Bytef*>(texte.data()), uLong(texte.size()));
  sortie.resize(taille);
  return sortie;
}

// Every stream's packets, as FFmpeg checksums them.
std::string empreintes(const fs::path& f, const std::string& flux) {
  // With "-c copy" the packets are hashed as stored, without decoding, so equal results mean the
  // stream was copied and not encoded again. flux is an FFmpeg map such as "0:a" for the sound or
  // "0" for all streams.
  auto lignes = sortie_de({"ffmpeg", "-v", "error", "-i", f.string(), "-map", flux, "-c", "copy",
                           "-f", "framemd5", "-"});
  std::string r;
  std::istringstream in(lignes);
  // Header lines begin with '#' and are left out, as they describe the file and not its packets.
  // Keeping only the last column lets timestamps and stream numbers differ between two files
  // without making the result differ.
  for (std::string l; std::getline(in, l);)
    if (!l.starts_with('#')) r += l.substr(l.rfind(',') + 1) + "\n";  // the checksum column
  return r;
}

// Reads back the tags of the file, its streams and its chapters as JSON, so that a test can look
// up one value or search the whole dump.
json sonde(const fs::path& f) {
  auto t = sortie_de({"ffprobe", "-v", "error", "-show_entries",
                      "format_tags:stream=index,codec_type:stream_tags:chapter=id:chapter_tags",
                      "-of", "json", f.string()});
  // No output from ffprobe gives a null JSON value, where json::parse would throw on an empty
  // string.
  return t.empty() ? json() : json::parse(t);
}

// Fixture for the tests that call the writers directly, nettoyer_image and nettoyer_media, below
// the tool's entry point that Outil goes through.
class Ecrivains : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so names such as net.png or base.png can recur
  // from one test to the next.
  tests::DossierTemporaire d;
};

TEST_F(Ecrivains, ImageMagickPremiereImageEtMorceaux) {
  if (!presents({"convert", "identify"})) GTEST_SKIP() << "ImageMagick absent";
  // The first member asks for everything to be removed, the second lists single edits; here there
  // are none.
  const OptionsMetadonnees tout{true, {}};
  // An animated GIF and a three-page TIFF keep their first frame only.
  const auto gif = d / "anim.gif";
  const auto tif = d / "pages.tiff";
  for (const auto& f : {gif, tif})
    ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", "xc:green", "xc:blue",
                               f.string()}),
              0);
  for (const auto& f : {gif, tif}) {
    // extension() includes the dot, which substr(1) drops: ".gif" gives "net.gif". The output
    // keeps the input's format.
    const auto sortie = d / ("net." + f.extension().string().substr(1));
    ASSERT_TRUE(nettoyer_image(hors_tache, f, sortie, tout).ok()) << f;
    // identify prints the format once per image and %p is the image's index, so "0\n" means
    // exactly one image; a second would add "1\n".
    EXPECT_EQ(sortie_de({"identify", "-format", "%p\n", sortie.string()}), "0\n") << f;
  }

  // A PNG with every kind of text chunk, EXIF, a time stamp and an ICC profile, and an EXIF
  // tag kept as text, as ImageMagick 6 itself writes them.
  const fs::path icc = "/usr/share/color/icc/sRGB.icc";
  // This skip comes after the GIF and TIFF checks, so those have already run on a machine without
  // the profile.
  if (!fs::exists(icc)) GTEST_SKIP() << "icc-profiles-free absent";
  const auto base = d / "base.png";
  // The profile gives the file its iCCP chunk. Excluding date and time keeps ImageMagick from
  // adding its own, so the tIME found below is the one inserted by hand.
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", "-profile", icc.string(),
                             "-define", "png:exclude-chunk=date,time", base.string()}),
            0);
  const auto octets = tests::lire_fichier(base);
  // A chunk's 4 length bytes come before its type, so stepping back 4 from "IDAT" lands on a chunk
  // boundary. Inserting anywhere else would break the chunk chain.
  const auto idat = octets.find("IDAT") - 4;
  // The s suffix matters: without it each literal would stop at its first NUL. The zTXt has a
  // method byte after the keyword's NUL; the iTXt has a compression flag, a method, the language
  // "fr" and an empty translated keyword before its text; the eXIf is a big-endian TIFF header
  // pointing to an empty directory at offset 8.
  const std::string ajouts =
      morceau_png("tEXt", "Title\0Secret titre"s) +
      morceau_png("tEXt", "exif:Artist\0Secret exif"s) +
      morceau_png("zTXt", "Author\0\0"s + zlib("Secret auteur")) +
      morceau_png("iTXt", "Comment\0\0\0fr\0\0Secret commentaire"s) +
      morceau_png("eXIf", "MM\0*\0\0\0\x08\0\0\0\0\0\0"s) +
      morceau_png("tIME", "\x07\xEA\x0C\x0D\x0A\x00\x00"s);
  const auto png = d.ecrire("texte.png", octets.substr(0, idat) + ajouts + octets.substr(idat));
  // Checks that the input really holds each chunk type; otherwise finding none in the output would
  // prove nothing.
  const auto vus = morceaux_png(tests::lire_fichier(png));
  for (const char* t : {"tEXt", "zTXt", "iTXt", "eXIf", "tIME", "iCCP"})
    ASSERT_NE(std::find(vus.begin(), vus.end(), t), vus.end()) << t;
  const auto sortie = d / "net.png";
  auto r = nettoyer_image(hors_tache, png, sortie, tout);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const auto apres = morceaux_png(tests::lire_fichier(sortie));
  for (const char* t : {"tEXt", "zTXt", "iTXt", "eXIf", "tIME"})
    EXPECT_EQ(std::find(apres.begin(), apres.end(), t), apres.end()) << t;
  // The colour profile must survive a full removal, since the picture's colours are read through
  // it.
  EXPECT_NE(std::find(apres.begin(), apres.end(), "iCCP"), apres.end());
  // A search of the raw bytes, which catches text left outside any chunk looked at above. It
  // cannot see the zTXt author, which is compressed; the check on chunk types covers that one.
  EXPECT_FALSE(contient(tests::lire_fichier(sortie), "Secret"));
}

TEST_F(Ecrivains, TexteLatin1) {
  if (!presents({"convert"})) GTEST_SKIP() << "ImageMagick absent";
  // A tEXt chunk holds Latin-1, as its format says: read, then everything removed.
  const auto base = d / "base.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", base.string()}), 0);
  const auto octets = tests::lire_fichier(base);
  const auto idat = octets.find("IDAT") - 4;
  // E9 and FC are é and ü in Latin-1, one byte each, and are not valid UTF-8 as they stand here.
  // Copied as they are, they would not compare equal to the name expected below.
  const auto png = d.ecrire("latin.png", octets.substr(0, idat) +
                                             morceau_png("tEXt", "Author\0Jos\xE9 M\xFCller"s) +
                                             octets.substr(idat));
  auto lu = lire_metadonnees_image(hors_tache, png);
  ASSERT_TRUE(lu.ok()) << afficher_erreur(lu.erreur());
  // Stays empty if no field has the key "Author", so a reader that loses the chunk fails the
  // comparison instead of passing unnoticed.
  std::string auteur;
  for (const auto& g : lu.valeur())
    for (const auto& c : g.champs)
      if (c.cle == "Author") auteur = c.valeur;
  EXPECT_EQ(auteur, "José Müller");
  const auto sortie = d / "net.png";
  auto r = nettoyer_image(hors_tache, png, sortie, {true, {}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // "Jos" is the part before the accent, the same bytes in Latin-1 and in UTF-8, so the search
  // finds the name in either encoding.
  EXPECT_FALSE(contient(tests::lire_fichier(sortie), "Jos"));
}

// ImageMagick interprets the text given to -set: % starts an escape, a backslash too, and a
// leading @ names a file to read. These values must come back exactly as typed.
TEST_F(Ecrivains, ValeursDeSetIntactes) {
  if (!presents({"convert"})) GTEST_SKIP() << "ImageMagick absent";
  const auto png = d / "p.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", png.string()}), 0);
  // On this 8x8 picture an unescaped "%w" would become "8", and "@x" would be replaced by the
  // contents of a file named x. The last value combines the three special characters.
  for (const std::string valeur : {"50 % off", "%w", "a\\nb", "@x", "C:\\dossier", "\\@%%"}) {
    const auto sortie = d / "sortie.png";
    ASSERT_TRUE(nettoyer_image(hors_tache, png, sortie, {false, {{"texte", "Title", valeur}}}).ok())
        << valeur;
    // Reads the title back with the document's own reader, so the check covers the round trip a
    // user sees, not just the bytes written.
    auto lu = lire_metadonnees_image(hors_tache, sortie);
    ASSERT_TRUE(lu.ok());
    std::string titre;
    for (const auto& g : lu.valeur())
      for (const auto& c : g.champs)
        if (c.cle == "Title") titre = c.valeur;
    EXPECT_EQ(titre, valeur);
    // Each value writes to the same path, so the output goes before the next turn and a stale
    // title cannot satisfy a later check.
    fs::remove(sortie);
  }
}

TEST_F(Ecrivains, FfmpegEtiquettesChapitresEtDonnees) {
  if (!presents({"ffmpeg", "ffprobe", "convert"})) GTEST_SKIP() << "FFmpeg absent";
  // An MP3 with ID3 tags and a cover.
  const auto pochette = d / "pochette.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "16x16", "xc:orange", pochette.string()}), 0);
  const auto mp3 = d / "chanson.mp3";
  // Input 0 is one second of generated sound, input 1 the picture. The attached_pic disposition
  // makes the picture a cover and not an ordinary video track.
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", "-i",
                             pochette.string(), "-map", "0", "-map", "1", "-c:v", "png",
                             "-disposition:v", "attached_pic", "-metadata", "artist=Secret",
                             "-metadata", "title=Titre", mp3.string()}),
            0);
  // An MKV with chapters.
  const auto meta = d.ecrire("chapitres.txt",
                             ";FFMETADATA1\ntitle=Film\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                             "END=1000\ntitle=Début\n");
  const auto mkv = d / "film.mkv";
  // Input 1 is the metadata file: "-map_metadata 1" takes its title and "-map_chapters 1" its
  // chapter, while only the video of input 0 is mapped as a stream.
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc=s=32x32:r=5:d=1", "-i", meta.string(), "-map", "0",
                             "-map_metadata", "1", "-map_chapters", "1", "-c:v", "mpeg4",
                             mkv.string()}),
            0);
  // An MP4 with a timecode data stream.
  const auto mp4 = d / "camera.mp4";
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc=s=32x32:r=5:d=1", "-timecode", "01:02:03:04",
                             "-metadata", "location=+45.0+005.0/", "-c:v", "mpeg4",
                             mp4.string()}),
            0);
  // The timecode must have made a second stream beside the video; without it, the later check that
  // no data stream remains would hold for no reason.
  ASSERT_EQ(sonde(mp4)["streams"].size(), 2u);

  struct Cas {
    fs::path entree;
    std::string flux;  // the streams whose packets must stay identical
    // The number of streams expected in the output: the MP3 loses its cover and keeps its sound,
    // the MP4 loses its timecode track and keeps its video.
    size_t flux_apres;
  };
  for (const Cas& c : {Cas{mp3, "0:a", 1}, Cas{mkv, "0", 1}, Cas{mp4, "0:v", 1}}) {
    SCOPED_TRACE(c.entree.filename().string());
    const auto sortie = d / ("net" + c.entree.extension().string());
    auto r = nettoyer_media(hors_tache, c.entree, sortie, {true, {}});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const auto s = sonde(sortie);
    // The muxer writes tags of its own (encoder, durations, brands); none of the input's stays.
    const std::string tout = s.dump();
    // The whole probe is searched as one string, so a value that moved to another tag is found as
    // well. dump() leaves UTF-8 unescaped by default, so "Début" would appear as written.
    for (const char* valeur : {"Secret", "Titre", "Film", "Début", "+45.0+005.0/", "01:02:03:04"})
      EXPECT_FALSE(contient(tout, valeur)) << valeur << " " << tout;
    // contains comes first because operator[] on a const JSON object requires the key to exist.
    EXPECT_TRUE(!s.contains("chapters") || s["chapters"].empty()) << tout;
    ASSERT_EQ(s["streams"].size(), c.flux_apres) << tout;
    for (const auto& f : s["streams"]) EXPECT_NE(f["codec_type"], "data");
    EXPECT_EQ(empreintes(sortie, c.flux), empreintes(c.entree, c.flux));
    // Two failed runs of FFmpeg would give two empty strings, which are equal; this makes the
    // comparison above count.
    EXPECT_FALSE(empreintes(sortie, c.flux).empty());
    fs::remove(sortie);
  }

  // Edits of the file, a stream and a chapter, read back.
  const auto sortie = d / "modifie.mkv";
  // Groups choose the target: "fichier" is the container, "piste:0" the first stream, "chapitre:0"
  // the first chapter. The "exif" edit has no place in a video, and the call must still succeed
  // with it in the list.
  ASSERT_TRUE(nettoyer_media(hors_tache, mkv, sortie,
                             {false,
                              {{"fichier", "title", "Nouveau"},
                               {"piste:0", "language", "fra"},
                               {"chapitre:0", "title", "Premier"},
                               {"exif", "Artist", "ignoré"}}})
                  .ok());
  const auto s = sonde(sortie);
  EXPECT_EQ(s["format"]["tags"]["title"], "Nouveau");
  EXPECT_EQ(s["streams"][0]["tags"]["language"], "fra");
  EXPECT_EQ(s["chapters"][0]["tags"]["title"], "Premier");
  // A field edited in an MP4 with a timecode track: the copy keeps the picture as it was and its
  // timecode, which the muxer writes anew.
  const auto camera = d / "camera modifie.mp4";
  // Here nothing is to be removed, so the location and the timecode that the full removal drops
  // from this same input must both stay.
  auto edite = nettoyer_media(hors_tache, mp4, camera, {false, {{"fichier", "title", "Plage"}}});
  ASSERT_TRUE(edite.ok()) << afficher_erreur(edite.erreur());
  const auto c = sonde(camera);
  EXPECT_EQ(c["format"]["tags"]["title"], "Plage");
  EXPECT_TRUE(contient(c["format"]["tags"].dump(), "+45.0")) << c.dump();
  // The comparison stops before the frame number, so only hours, minutes and seconds are held to
  // the input's.
  EXPECT_TRUE(contient(c["streams"].dump(), "\"timecode\":\"01:02:03:")) << c.dump();
  EXPECT_EQ(empreintes(camera, "0:v"), empreintes(mp4, "0:v"));
  // Checks the command line without running it. "piste:1" becomes "-metadata:s:1", and a value of
  // nullopt becomes "language=", an empty assignment with which FFmpeg deletes the tag. "-map 0"
  // is there because FFmpeg would otherwise pick only one stream of each kind.
  EXPECT_EQ(arguments_nettoyer_media("/a/b.mkv", "/a/c.mkv",
                                     {false, {{"fichier", "title", "V"}, {"piste:1", "language", std::nullopt}}}),
            (std::vector<std::string>{"-hide_banner", "-v", "error", "-y", "-i", "file:/a/b.mkv", "-map", "0", "-c",
                                      "copy", "-fflags", "+bitexact", "-metadata", "title=V",
                                      "-metadata:s:1", "language=", "/a/c.mkv"}));
}

// A field edited in an MP4 or a MOV keeps the file's streams as they were, kind and tag, whatever
// they hold: chapters (a chapter track, which FFmpeg reads as data), a timecode track, both, a
// mov_text subtitle; edited once more, still the same.
TEST_F(Ecrivains, FfmpegModificationGardeLesFlux) {
  if (!presents({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "FFmpeg absent";
  const auto chapitres = d.ecrire("chapitres.txt",
                                  ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\n"
                                  "title=Un\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\n"
                                  "title=Deux\n");
  const auto sous_titres = d.ecrire("s.srt", "1\n00:00:00,000 --> 00:00:01,000\nBonjour\n");
  // Two generated inputs, the picture as 0 and the sound as 1, so the file a variant adds is input
  // 2. That is why the variants say "-map_chapters 2" or "-map 2".
  const std::vector<std::string> base{"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc=s=32x24:r=10:d=2", "-f", "lavfi", "-i", "sine=d=2"};
  struct Variante {
    std::string nom;
    std::vector<std::string> arguments;
  };
  const std::vector<Variante> variantes = {
      {"chapitres", {"-i", chapitres.string(), "-map", "0", "-map", "1", "-map_chapters", "2"}},
      {"temps", {"-map", "0", "-map", "1", "-timecode", "01:00:00:00"}},
      {"chapitres et temps",
       {"-i", chapitres.string(), "-map", "0", "-map", "1", "-map_chapters", "2", "-timecode",
        "01:00:00:00"}},
      {"sous-titres",
       {"-i", sous_titres.string(), "-map", "0", "-map", "1", "-map", "2", "-c:s", "mov_text"}},
  };
  // Lists each stream's kind and codec tag and each chapter's id, in file order. Comparing the two
  // texts shows a stream that was lost, added, moved or given another tag; titles are left out, as
  // the edit changes one.
  const auto flux = [](const fs::path& f) {
    return sortie_de({"ffprobe", "-v", "error", "-show_entries",
                      "stream=codec_type,codec_tag_string:chapter=id", "-of", "csv=p=0",
                      f.string()});
  };
  for (const std::string ext : {"mp4", "mov"}) {
    for (const auto& v : variantes) {
      SCOPED_TRACE(v.nom + " ." + ext);
      const auto entree = d / (v.nom + "." + ext);
      auto commande = base;
      // Order counts for FFmpeg: the variant's "-i" must follow the two base inputs to become
      // number 2, and the codec options must come after all inputs, right before the output they
      // apply to.
      commande.insert(commande.end(), v.arguments.begin(), v.arguments.end());
      commande.insert(commande.end(), {"-c:v", "mpeg4", "-c:a", "aac", "-shortest", entree.string()});
      ASSERT_EQ(tests::executer(commande), 0);
      const std::string avant = flux(entree);
      // If ffprobe failed on both files, the empty lists would match; this stops the test there.
      ASSERT_FALSE(avant.empty());
      const auto une = d / ("une." + ext), deux = d / ("deux." + ext);
      // The second pass takes the first one's output as input, and both results are compared with
      // the original list. A track added or dropped by each pass would therefore show up.
      for (const auto& [de, vers] : {std::pair{entree, une}, std::pair{une, deux}}) {
        auto r = nettoyer_media(hors_tache, de, vers, {false, {{"fichier", "title", "Titre"}}});
        ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
        EXPECT_EQ(flux(vers), avant);
      }
      EXPECT_EQ(sonde(deux)["format"]["tags"]["title"], "Titre");
      // Both names are reused by the next variant with the same extension, so they are cleared
      // before it runs.
      fs::remove(une);
      fs::remove(deux);
    }
  }
  // The chapter tracks, told apart from the subtitles in a text track of their own.
  EXPECT_EQ(flux_chapitres(R"({"streams":[{"index":0,"codec_type":"video"},
      {"index":1,"codec_type":"subtitle","codec_tag_string":"text"},
      {"index":2,"codec_type":"data","codec_tag_string":"text"},
      {"index":3,"codec_type":"data","codec_tag_string":"tmcd"},
      {"index":4,"codec_type":"data","codec_tag_string":"tx3g"}]})"),
            (std::vector<uint32_t>{2, 4}));
}

// FFmpeg failing: its error line is what the user reads, never its stream map nor the memory
// address of the part of it that failed.
TEST_F(Ecrivains, FfmpegSaLigneDErreur) {
  if (!presents({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "FFmpeg absent";
  // The useful message is on the first line, behind a "[mov @ 0x...]" prefix that holds a memory
  // address. The lines after it are the stream map and notices that the user must not see.
  const std::string sortie =
      "[mov @ 0x55adaa689600] Tag text incompatible with output codec id '98314' ([0][0][0][0])\n"
      "Could not write header for output file #0 (incorrect codec parameters ?): Invalid data "
      "found when processing input\n"
      "Error initializing output stream 0:2 -- \nStream mapping:\n  Stream #0:0 -> #0:0 (copy)\n"
      "  Stream #0:1 -> #0:1 (copy)\n  Stream #0:2 -> #0:2 (copy)\n    Last message repeated 1 times\n";
  const auto film = d / "film.mov";
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc=s=32x24:r=10:d=1", "-c:v", "mpeg4", film.string()}),
            0);
  ProgrammesMetadonnees p;
  // Only ffmpeg is replaced. Any other program name goes on to lancer_binaire, so the film is
  // still examined by the real tool before the simulated failure.
  p.lancer = [&](NumeroTache t, std::string_view nom, const std::vector<std::string>& a,
                 const Portee& portee) -> ResultatV<Capture> {
    if (nom == "ffmpeg") return echec(Erreur::echec("ffmpeg", sortie, 1));
    return lancer_binaire(t, nom, a, portee);
  };
  auto r = nettoyer_media(hors_tache, film, d / "copie.mov", {false, {{"fichier", "title", "X"}}}, p);
  ASSERT_FALSE(r.ok());
  // The prefix with the address is gone, but the brackets at the end stay, as they belong to the
  // message.
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "ffmpeg a échoué (code 1) : Tag text incompatible with output codec id '98314' "
            "([0][0][0][0])");
  // Blank lines, including one with only spaces, are passed over, and a line without a bracketed
  // prefix is returned whole, without its line break.
  EXPECT_EQ(ligne_erreur_ffmpeg("\n  \nfile:x.mp4: Invalid data found when processing input\n"),
            "file:x.mp4: Invalid data found when processing input");
}

// Covers are photos with their own EXIF: removing everything leaves them out of every container,
// and never turns one into a video track.
TEST_F(Ecrivains, FfmpegPochettesEtPiecesJointes) {
  if (!presents({"ffmpeg", "ffprobe", "convert", "exiftool"})) GTEST_SKIP() << "programmes absents";
  const auto pochette = d / "pochette.jpg";
  ASSERT_EQ(tests::executer({"convert", "-size", "64x64", "xc:orange", pochette.string()}), 0);
  // The artist and the position serve as markers: they are stored inside the JPEG itself, so they
  // travel with the cover when it is copied into a container.
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-GPSLatitude=48.85",
                             "-GPSLatitudeRef=N", "-GPSLongitude=2.29", "-GPSLongitudeRef=E",
                             "-Artist=PhotographeSecret", pochette.string()}),
            0);
  const auto note = d.ecrire("note.txt", "NoteSecrete\n");
  const std::vector<std::string> son{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1"};
  // Appends to the command that generates the sound, which is input 0; inputs given in suite are
  // numbered from 1.
  auto commande = [&](std::vector<std::string> suite) {
    auto c = son;
    c.insert(c.end(), suite.begin(), suite.end());
    return c;
  };
  const auto mp3 = d / "pochette.mp3";
  ASSERT_EQ(tests::executer(commande({"-i", pochette.string(), "-map", "0", "-map", "1", "-c:v",
                                      "copy", "-disposition:v", "attached_pic", mp3.string()})),
            0);
  const auto mp4 = d / "pochette.mp4";
  // Input 1 is the film and input 2 the cover. The second video stream is copied, not encoded, so
  // the JPEG enters the MP4 with its EXIF intact.
  ASSERT_EQ(tests::executer(commande({"-f", "lavfi", "-i", "testsrc=s=32x32:r=5:d=1", "-i",
                                      pochette.string(), "-map", "0", "-map", "1", "-map", "2",
                                      "-c:v:0", "mpeg4", "-c:v:1", "copy", "-disposition:v:1",
                                      "attached_pic", mp4.string()})),
            0);
  const auto mkv = d / "pochette.mkv";
  // An attachment becomes a stream after the mapped ones: sound 0, picture 1, then the photo 2 and
  // the note 3, which is what the "-metadata:s:" numbers refer to. Matroska needs a MIME type for
  // each attachment.
  ASSERT_EQ(tests::executer(commande({"-f", "lavfi", "-i", "testsrc=s=32x32:r=5:d=1", "-map", "0",
                                      "-map", "1", "-c:v", "mpeg4", "-attach", pochette.string(),
                                      "-metadata:s:2", "mimetype=image/jpeg", "-attach",
                                      note.string(), "-metadata:s:3", "mimetype=text/plain",
                                      mkv.string()})),
            0);

  struct Cas {
    fs::path entree;
    size_t videos;  // the video tracks that stay
  };
  for (const Cas& c : {Cas{mp3, 0}, Cas{mp4, 1}, Cas{mkv, 1}}) {
    SCOPED_TRACE(c.entree.filename().string());
    // The marker must be readable in the input's bytes, or its absence from the output would say
    // nothing about the removal.
    ASSERT_TRUE(contient(tests::lire_fichier(c.entree), "PhotographeSecret"));
    const auto sortie = d / ("net" + c.entree.extension().string());
    auto r = nettoyer_media(hors_tache, c.entree, sortie, {true, {}});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const auto flux = sortie_de({"ffprobe", "-v", "error", "-show_entries",
                                 "stream=codec_type,codec_name:stream_disposition=attached_pic",
                                 "-of", "compact", sortie.string()});
    EXPECT_FALSE(contient(flux, "attached_pic=1")) << flux;
    EXPECT_FALSE(contient(flux, "mjpeg")) << flux;
    EXPECT_FALSE(contient(flux, "attachment")) << flux;
    size_t videos = 0;
    // Counts the occurrences, one for each video stream; resuming at p + 1 keeps find from
    // returning the same one again.
    for (size_t p = flux.find("codec_type=video"); p != std::string::npos;
         p = flux.find("codec_type=video", p + 1))
      ++videos;
    EXPECT_EQ(videos, c.videos) << flux;
    EXPECT_TRUE(contient(flux, "codec_type=audio")) << flux;
    // "-a" shows duplicate tags, "-G1" the group each belongs to and "-ee" what is embedded in the
    // streams, so a cover that is still there would appear under one of the names below.
    const auto vu = sortie_de({"exiftool", "-a", "-G1", "-ee", sortie.string()});
    for (const char* interdit : {"GPS", "Picture", "Cover", "Artist"})
      EXPECT_FALSE(contient(vu, interdit)) << interdit << "\n" << vu;
    // Searches the file's bytes as well, for remains that neither ffprobe nor ExifTool would list.
    const auto octets = tests::lire_fichier(sortie);
    for (const char* secret : {"PhotographeSecret", "NoteSecrete", "Exif"})
      EXPECT_FALSE(contient(octets, secret)) << secret;
  }
}

// The tool, through its entry.
class Outil : public ::testing::Test {
 protected:
  // A skip in SetUp keeps GoogleTest from running the test's body, so the tests of this fixture
  // need no check of their own for these four programs.
  void SetUp() override {
    if (!presents({"convert", "exiftool", "qpdf", "ffmpeg"})) GTEST_SKIP() << "programmes absents";
  }
  // Makes a small picture with an artist and a GPS latitude. It uses EXPECT and not ASSERT because
  // ASSERT returns without a value, which a function returning a path does not allow.
  fs::path photo(const std::string& nom) {
    const auto f = d / nom;
    EXPECT_EQ(tests::executer({"convert", "-size", "16x12", "gradient:red-blue", f.string()}), 0);
    EXPECT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Artist=Ada",
                               "-GPSLatitude=45", "-GPSLatitudeRef=N", f.string()}),
              0);
    return f;
  }
  // Runs the tool's entry point and records each progress value it reports. progres is not cleared
  // between calls, so it holds the values of every call made so far in the test.
  ResultatV<std::vector<fs::path>> retirer(const std::vector<fs::path>& f, const json& options) {
    return retirer_metadonnees(tests::HorsTache(), f, options,
                               [this](float x) { progres.push_back(x); });
  }
  // With "-s3" ExifTool prints the bare value and a line break: a tag that is present reads
  // "Ada\n", one that is absent gives an empty string.
  std::string exif(const fs::path& f, const std::string& balise) {
    return sortie_de({"exiftool", "-s3", "-" + balise, f.string()});
  }
  tests::DossierTemporaire d;
  std::vector<float> progres;
};

TEST_F(Outil, PlusieursFichiersEtOptions) {
  const auto a = photo("a.jpg");
  const auto b = photo("b.jpg");
  const auto avant = tests::lire_fichier(a);
  auto r = retirer({a, b}, {{"toutRetirer", true}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // The copy goes beside its source with a suffix before the extension, in the order of the input
  // files.
  EXPECT_EQ(r.valeur(), (std::vector<fs::path>{d / "a Sans métadonnées.jpg", d / "b Sans métadonnées.jpg"}));
  // Progress is the share of files finished: 1 of 2, then 2 of 2.
  EXPECT_EQ(progres, (std::vector<float>{0.5f, 1.0f}));
  EXPECT_EQ(exif(r.valeur()[0], "Artist"), "");
  EXPECT_EQ(tests::lire_fichier(a), avant);

  struct Cas {
    std::string nom;
    std::vector<fs::path> fichiers;
    json options;
    // Only the beginning of the message, as the refusal of malformed options goes on with details
    // that the test does not fix.
    std::string erreur;
  };
  // In these JSON lists a braced list of key and value pairs becomes an object and any other list
  // an array, so the extra braces around the pairs make "modifications" an array of one object.
  // The third case shows that a group's name must match in case, although a key's need not.
  const std::vector<Cas> cas{
      {"deux fichiers et une modification", {a, b},
       {{"modifications", {{{"groupe", "exif"}, {"cle", "exif:Artist"}, {"valeur", "X"}}}}},
       "non pris en charge : modifier des champs demande un seul fichier"},
      {"options mal formées", {a}, {{"toutRetirer", "oui"}},
       "non pris en charge : options de removeMetadata : "},
      {"groupe dans une autre casse", {a},
       {{"modifications", {{{"groupe", "EXIF"}, {"cle", "exif:Artist"}, {"valeur", "X"}}}}},
       "non pris en charge : champ non modifiable : EXIF / exif:Artist"},
      {"champ en lecture seule", {a},
       {{"modifications", {{{"groupe", "fichier"}, {"cle", "jpeg:colorspace"}, {"valeur", "X"}}}}},
       "non pris en charge : champ non modifiable : fichier / jpeg:colorspace"},
      {"un fichier texte", {d.ecrire("notes.txt", "x")}, nullptr,
       "non pris en charge : métadonnées txt"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Taken after the table is built, so notes.txt is already listed. The same list after the call
    // shows that a refusal leaves no partial output behind.
    const auto entrees = d.entrees();
    auto e = retirer(c.fichiers, c.options);
    ASSERT_FALSE(e.ok());
    EXPECT_TRUE(afficher_erreur(e.erreur()).starts_with(c.erreur)) << afficher_erreur(e.erreur());
    EXPECT_EQ(d.entrees(), entrees);
  }
  // No files is not an error: the result is an empty list.
  EXPECT_TRUE(retirer({}, nullptr).valeur().empty());
}

TEST_F(Outil, OptionsNulles) {
  // Nothing removed: JPEG copied segment for segment, PNG copied, PDF rewritten by qpdf.
  const auto jpg = photo("photo.jpg");
  const auto png = d / "dessin.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", "-set", "Title", "T", png.string()}), 0);
  const auto pdf = d / "doc.pdf";
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:white", pdf.string()}), 0);
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Title=Rapport", pdf.string()}), 0);
  // One call takes three formats, each handled by its own writer, and the results come back in the
  // order given.
  auto r = retirer({jpg, png, pdf}, nullptr);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // With nothing to remove, the JPEG and the PNG must be identical byte for byte. The PDF is
  // rewritten, so only its name and title are checked.
  EXPECT_EQ(tests::lire_fichier(r.valeur()[0]), tests::lire_fichier(jpg));
  EXPECT_EQ(tests::lire_fichier(r.valeur()[1]), tests::lire_fichier(png));
  EXPECT_EQ(r.valeur()[2], d / "doc Sans métadonnées.pdf");
  EXPECT_TRUE(contient(sortie_de({"pdfinfo", r.valeur()[2].string()}), "Rapport"));
}

TEST_F(Outil, ModificationsExif) {
  const auto jpg = photo("photo.jpg");
  const auto avant = tests::lire_fichier(jpg);
  // The reader's key, whatever the case typed.
  auto r = retirer({jpg}, {{"modifications",
                            {{{"groupe", "exif"}, {"cle", "EXIF:artist"}, {"valeur", "Grace"}},
                             {{"groupe", "exif"}, {"cle", "exif:Copyright"}, {"valeur", "Libre"}}}}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(exif(r.valeur()[0], "Artist"), "Grace\n");
  EXPECT_EQ(exif(r.valeur()[0], "Copyright"), "Libre\n");
  EXPECT_EQ(exif(r.valeur()[0], "GPSLatitudeRef"), "North\n");  // nothing else removed
  EXPECT_EQ(tests::lire_fichier(jpg), avant);

  // A value ExifTool refuses with a warning: no output, the warning as the error.
  const auto entrees = d.entrees();
  // The first edit is valid and the second is not. The refusal covers the whole request: the name
  // "Bob" is not kept in an output of its own.
  auto e = retirer({jpg}, {{"modifications",
                            {{{"groupe", "exif"}, {"cle", "exif:Artist"}, {"valeur", "Bob"}},
                             {{"groupe", "exif"}, {"cle", "exif:DateTimeOriginal"}, {"valeur", "demain"}}}}});
  ASSERT_FALSE(e.ok());
  EXPECT_TRUE(afficher_erreur(e.erreur()).starts_with("non pris en charge : valeur refusée par ExifTool : "))
      << afficher_erreur(e.erreur());
  EXPECT_EQ(d.entrees(), entrees);

  // A null value sends an empty assignment, which removes the tag.
  std::vector<std::string> recus;
  // Takes the place of the ExifTool launcher: it records the arguments and returns a prepared
  // result, so no file at the path given is needed.
  auto faux = [&](NumeroTache, const std::vector<std::string>& a,
                  const Portee&) -> ResultatV<Capture> {
    recus = a;
    // The exit code is 0, so the refusal has to come from the warning text. The minor warning is
    // passed over, and the second one loses its carriage return and the spaces around it.
    return Capture{0, "", "Warning: [minor] rien de grave\r\nWarning:   un vrai souci  \r\n"};
  };
  auto m =
      modifier_champs_exif(hors_tache, "/x/y.jpg",
                           {{"exif", "exif:Artist", std::nullopt}, {"exif", "exif:", "z"}}, faux);
  // The key's "exif:" prefix is replaced by "-EXIF:", so "exif:Artist" gives "-EXIF:Artist=". A
  // key that is only the prefix has no tag name after it and is passed whole, giving
  // "-EXIF:exif:=z".
  EXPECT_EQ(recus, (std::vector<std::string>{"-overwrite_original", "-m", "-EXIF:Artist=", "-EXIF:exif:=z",
                                             "/x/y.jpg"}));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(afficher_erreur(m.erreur()), "non pris en charge : valeur refusée par ExifTool : un vrai souci");
  auto mineur = [](NumeroTache, const std::vector<std::string>&,
                   const Portee&) -> ResultatV<Capture> {
    return Capture{0, "", "Warning: [minor] rien de grave\n"};
  };
  // A minor warning alone does not count as a refusal.
  EXPECT_TRUE(modifier_champs_exif(hors_tache, "/x/y.jpg", {}, mineur).ok());
}

// A picture whose field edit ExifTool writes damaged, on every format the edit accepts: the edit
// is read back before it is kept, the user's file named and nothing left beside it. The stand-in
// runs the real ExifTool, then cuts what it wrote to 7 bytes or to half its size.
struct Abime {
  std::string format;  // the picture's extension
  bool moitie;         // cut to half its size, else to 7 bytes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Abime;
// without it a failure would show the parameter as raw bytes.
void PrintTo(const Abime& a, std::ostream* os) {
  *os << a.format << (a.moitie ? " coupé de moitié" : " réduit à 7 octets");
}

class ModificationRelue : public ::testing::TestWithParam<Abime> {};

TEST_P(ModificationRelue, ImageAbimeeRefusee) {
  const auto& [format, moitie] = GetParam();
  if (!presents({"convert", "identify", "exiftool", "heif-enc", "heif-convert", "truncate"}))
    GTEST_SKIP() << "ImageMagick, ExifTool, libheif or coreutils missing";
  // The script and the intermediate PNG live in a folder of their own, so that d holds the photo
  // alone and its listing can be compared at the end.
  tests::DossierTemporaire d, outils;
  const auto photo = d / ("photo." + format);
  if (format == "heic" || format == "avif") {
    // 8 bits a channel: libheif's AV1 encoder stops on a 16-bit PNG.
    const auto png = outils / "source.png";
    ASSERT_EQ(tests::executer({"convert", "-size", "32x24", "plasma:", "png32:" + png.string()}), 0);
    ASSERT_EQ(tests::executer({"heif-enc", "-q", "50", "-o", photo.string(), png.string()}), 0);
    fs::remove(png);
  } else {
    ASSERT_EQ(tests::executer({"convert", "-size", "32x24", "plasma:", photo.string()}), 0);
  }
  // A piece of shell placed after "truncate -s": the half is worked out when the script runs, from
  // the size ExifTool has just written.
  const std::string coupe = moitie ? "$(( $(stat -c %s \"$f\") / 2 ))" : "7";
  // The arguments arrive on standard input, one per line, with the file last. They are passed on
  // to the real program, and the cut is made only when "-overwrite_original" is among them, so
  // plain reads are not disturbed. The real exit code is returned, so the damage can be noticed
  // only by reading the picture again.
  tests::script(outils, "exiftool/exiftool",
                "lignes=$(cat)\nprintf '%s\\n' \"$lignes\" | /usr/bin/exiftool \"$@\"; r=$?\n"
                "case \"$lignes\" in *-overwrite_original*)\n"
                "  f=$(printf '%s\\n' \"$lignes\" | tail -n 1)\n"
                "  truncate -s " + coupe + " \"$f\";; esac\nexit $r");
  // Makes the program look for its tools in this folder, where the script sits under
  // exiftool/exiftool. It is held in a named variable because a temporary would end on this line,
  // before the call below.
  tests::VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  const auto entrees = d.entrees();
  auto r = retirer_metadonnees(
      tests::HorsTache(), {photo},
      {{"modifications", {{{"groupe", "exif"}, {"cle", "exif:Artist"}, {"valeur", "Bob"}}}}},
      nullptr);
  ASSERT_FALSE(r.ok());
  // The message names the user's photo, not the copy that was being written.
  EXPECT_EQ(afficher_erreur(r.erreur()), "photo." + format + " : l'image produite est vide ou illisible");
  EXPECT_EQ(d.entrees(), entrees);
}

// Six formats, each cut in both ways: twelve cases. The 7-byte cut leaves hardly more than a
// signature, while half a file can still have a valid header and needs more than a look at its
// first bytes.
INSTANTIATE_TEST_SUITE_P(
    Formats, ModificationRelue,
    ::testing::Values(Abime{"jpg", false}, Abime{"jpg", true}, Abime{"webp", false},
                      Abime{"webp", true}, Abime{"png", false}, Abime{"png", true},
                      Abime{"tiff", false}, Abime{"tiff", true}, Abime{"heic", false},
                      Abime{"heic", true}, Abime{"avif", false}, Abime{"avif", true}),
    [](const ::testing::TestParamInfo<Abime>& i) {
      // GoogleTest accepts only letters, digits and underscores in these names and requires each
      // to be unique, as in "jpg_moitie".
      return i.param.format + (i.param.moitie ? "_moitie" : "_sept_octets");
    });

// An EXIF value that names a file is the text the user typed: ExifTool, given it, reaches the
// picture it rewrites and never that file, and the value arrives as typed, whether the file
// exists (private notes) or not (nothing is made beside it). The stand-in appends to the picture
// each value, what the value names, then a mark.
TEST(ModificationExif, ValeurNommantUnFichierResteUnTexte) {
  tests::DossierTemporaire d;
  const auto notes = d.ecrire("prive/notes.txt", "secret\n");
  fs::permissions(notes, fs::perms::owner_read | fs::perms::owner_write);
  const auto manquant = d / "prive" / "plan.txt";
  // The contents need not be a real JPEG: the script only appends text to the file and never
  // decodes it.
  const auto photo = d.ecrire("photo.jpg", "jpeg\n");
  // The last line names the photo. For each "-EXIF:tag=value" line the script writes the value
  // into the photo, then tries to append the file of that name. The closing echo proves that it
  // ran to its end, and makes it exit with 0 even if a cat failed.
  const std::string lit_les_valeurs =
      "lignes=$(cat)\nf=$(printf '%s\\n' \"$lignes\" | tail -n 1)\n"
      "printf '%s\\n' \"$lignes\" | sed -n 's/^-EXIF:[^=]*=//p' |\n"
      "  while IFS= read -r v; do echo \"$v\" >> \"$f\"; cat \"$v\" >> \"$f\"; done\n"
      "echo vu >> \"$f\"";
  tests::DossierTemporaire outils;
  tests::script(outils, "exiftool/exiftool", lit_les_valeurs);
  tests::VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  auto r = modifier_champs_exif(
      hors_tache, photo,
      {{"exif", "exif:Artist", notes.string()}, {"exif", "exif:Copyright", manquant.string()}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // If the notes could be read from the script, "secret" would stand between the two paths. Each
  // value appears once, as typed, and the final mark shows that the script finished.
  EXPECT_EQ(tests::lire_fichier(photo),
            "jpeg\n" + notes.string() + "\n" + manquant.string() + "\nvu\n");
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"photo.jpg", "prive"}));
  EXPECT_TRUE(fs::exists(notes));
  // The folder still holds one entry, the notes: the path that did not exist was not created.
  EXPECT_EQ(std::distance(fs::directory_iterator(d / "prive"), fs::directory_iterator()), 1);
}

// A JPEG whose name is not UTF-8 (a Latin-1 "é"): ExifTool reads and edits it through a copy
// named as text, so that its fields are as editable as anyone's: the GPS position goes alone.
TEST_F(Outil, NomLatin1) {
  // The byte E9 on its own is not valid UTF-8, so this name cannot be handled as ordinary text on
  // its way to the tools.
  const auto jpg = photo("caf\xe9.jpg");
  const auto groupes = lire_metadonnees(hors_tache, jpg);
  ASSERT_TRUE(groupes.ok()) << afficher_erreur(groupes.erreur());
  // Becomes true only if the artist is found, has the right value and is marked as editable.
  bool artiste = false;
  for (const auto& g : groupes.valeur())
    for (const auto& c : g.champs)
      if (c.cle == "exif:Artist") artiste = c.modifiable && c.valeur == "Ada";
  EXPECT_TRUE(artiste);
  // A JSON null asks for the field to be removed, unlike an empty list of edits, which leaves it
  // alone.
  auto r = retirer({jpg}, {{"modifications",
                            {{{"groupe", "exif"}, {"cle", "exif:GPSLatitude"}, {"valeur", nullptr}},
                             {{"groupe", "exif"}, {"cle", "exif:GPSLatitudeRef"}, {"valeur", nullptr}}}}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // The output's name keeps the original byte, with the suffix added after it; the name of the
  // working copy does not show.
  EXPECT_EQ(r.valeur()[0], d / "caf\xe9 Sans métadonnées.jpg");
  EXPECT_EQ(exif(r.valeur()[0], "GPSLatitude"), "");
  EXPECT_EQ(exif(r.valeur()[0], "Artist"), "Ada\n");
}

TEST_F(Outil, PngHeicEtPdf) {
  // A PNG "texte" edit goes through ImageMagick; an EXIF-only edit copies then edits.
  const auto png = d / "dessin.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", "-set", "Title", "Ancien",
                             "-set", "Author", "Moi", png.string()}),
            0);
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-EXIF:Artist=Ada", png.string()}), 0);
  auto t = retirer({png}, {{"modifications", {{{"groupe", "texte"}, {"cle", "title"}, {"valeur", "Nouveau"}}}}});
  ASSERT_TRUE(t.ok()) << afficher_erreur(t.erreur());
  // The reader's key: one "Title", never a second "title" beside it.
  const auto mots = mots_cles_png(tests::lire_fichier(t.valeur()[0]));
  // PNG keywords are case-sensitive, so writing the key as typed would add a "title" chunk and
  // leave the old "Title" with its value.
  EXPECT_EQ(std::count(mots.begin(), mots.end(), "Title"), 1) << ::testing::PrintToString(mots);
  EXPECT_EQ(std::count(mots.begin(), mots.end(), "title"), 0) << ::testing::PrintToString(mots);
  EXPECT_EQ(sortie_de({"identify", "-format", "%[Title]|%[Author]", t.valeur()[0].string()}),
            "Nouveau|Moi");
  // Starts again from the original picture, not from the previous result, which is why the title
  // read below is still "Ancien".
  auto x = retirer({png}, {{"modifications", {{{"groupe", "exif"}, {"cle", "exif:Artist"}, {"valeur", "Bob"}}}}});
  ASSERT_TRUE(x.ok()) << afficher_erreur(x.erreur());
  // The previous edit already took the name without a number, so this output gets " 2" and does
  // not overwrite it.
  EXPECT_EQ(x.valeur()[0], d / "dessin Sans métadonnées 2.png");
  EXPECT_EQ(exif(x.valeur()[0], "Artist"), "Bob\n");
  EXPECT_EQ(sortie_de({"identify", "-format", "%[Title]", x.valeur()[0].string()}), "Ancien");

  // HEIC in, HEIC out, and no PNG left anywhere; its EXIF gone, its picture not encoded again
  // (the same pixels, the same size).
  const auto heic = d / "photo.heic";
  ASSERT_TRUE(convertir_image(hors_tache, png, "heic", heic).ok());
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-EXIF:Artist=Ada",
                             heic.string()}),
            0);
  const auto entrees = d.entrees();
  auto h = retirer({heic}, {{"toutRetirer", true}});
  ASSERT_TRUE(h.ok()) << afficher_erreur(h.erreur());
  EXPECT_EQ(h.valeur()[0], d / "photo Sans métadonnées.heic");
  auto apres = d.entrees();
  // Exactly one entry more, the output itself; a PNG left over from the work would make it two.
  EXPECT_EQ(apres.size(), entrees.size() + 1) << ::testing::PrintToString(apres);
  EXPECT_EQ(exif(h.valeur()[0], "Artist"), "");
  EXPECT_EQ(fs::file_size(h.valeur()[0]), fs::file_size(heic));
  if (tests::programme_present("heif-convert")) {
    // Decodes to PNG, then to raw RGBA bytes, so that only pixels are compared and not the way two
    // PNG files were written. These files are added to d after its listing was checked.
    auto decoder = [&](const fs::path& f, const std::string& nom) {
      EXPECT_EQ(tests::executer({"heif-convert", f.string(), (d / nom).string()}), 0);
      return sortie_de({"convert", (d / nom).string(), "rgba:-"});
    };
    const auto avant = decoder(heic, "avant.png");
    // 8 by 8 pixels of 4 bytes make 256. This also rules out a failed decoding, where two empty
    // strings would compare equal.
    EXPECT_EQ(avant.size(), 8u * 8 * 4);
    EXPECT_EQ(decoder(h.valeur()[0], "apres.png"), avant);
  }

  // PDF: the reader's key for a key typed in another case; no second "/title".
  const auto pdf = d / "doc.pdf";
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:white", pdf.string()}), 0);
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Title=Rapport", pdf.string()}), 0);
  auto p = retirer({pdf}, {{"modifications", {{{"groupe", "document"}, {"cle", "title"}, {"valeur", "Bilan"}}}}});
  ASSERT_TRUE(p.ok()) << afficher_erreur(p.erreur());
  auto l = lire_pdf_qpdf(hors_tache, p.valeur()[0]);
  ASSERT_TRUE(l.ok());
  // The "u:" prefix is how qpdf's JSON marks a text string. The names in a PDF's information
  // dictionary are case-sensitive, so "/title" would be a separate entry that readers looking for
  // "/Title" ignore.
  EXPECT_EQ(l.valeur().info.at("/Title"), "u:Bilan");
  EXPECT_FALSE(l.valeur().info.contains("/title"));
}

}  // namespace
}  // namespace vireol::metadonnees
