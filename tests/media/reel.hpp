// The fixture of the tests that run the real FFmpeg: media made on the fly with lavfi in a
// fresh folder, and the streams of a result read back with FFprobe.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "binaires/executer.hpp"
#include "commun/fixtures.hpp"
#include "moteurs/media/commun.hpp"

namespace vireol::tests {

class MediaReelBase : public ::testing::Test {
 protected:
  DossierTemporaire d;

  void SetUp() override {
    if (!programme_present("ffmpeg")) GTEST_SKIP() << "FFmpeg absent";
  }

  // Runs "ffmpeg -y <entrees> <d/nom>" and returns the file made.
  std::filesystem::path fabriquer(const std::string& nom, const std::vector<std::string>& entrees) {
    std::vector<std::string> a{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    a.insert(a.end(), entrees.begin(), entrees.end());
    a.push_back((d / nom).string());
    EXPECT_EQ(executer(a), 0) << nom;
    return d / nom;
  }

  // FFprobe's "-show_entries <quoi>" in CSV without prefixes ("" when it fails).
  std::string sonde(const std::filesystem::path& f, const std::string& quoi) {
    auto r = lancer_binaire(hors_tache, "ffprobe",
                            {"-v", "error", "-show_entries", quoi, "-of", "csv=p=0", f.string()},
                            portee_media({f}));
    return r.ok() ? r.valeur().sortie_standard : "";
  }

  // What a phone's song or film may carry beside its sound and picture: a JPEG cover whose EXIF
  // tells a place and a name ("pochette.jpg"), and chapter marks, the first titled "Chez Jean"
  // ("chapitres.txt", FFmpeg metadata to read with "-i" and "-map_chapters"). ExifTool writes the
  // EXIF: without it the test is skipped (failed under VIREOL_TESTS_STRICTS).
  bool fabriquer_pochette_et_chapitres() {
    if (!programme_present("exiftool")) return false;
    fabriquer("pochette.jpg", {"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1"});
    EXPECT_EQ(executer({"exiftool", "-q", "-overwrite_original", "-GPSLatitude=48.8583",
                        "-GPSLatitudeRef=N", "-GPSLongitude=2.2945", "-GPSLongitudeRef=E",
                        "-EXIF:Artist=Jean Dupont", "-Comment=rue des Lilas",
                        (d / "pochette.jpg").string()}),
              0);
    std::ofstream(d / "chapitres.txt") << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                                          "END=1000\ntitle=Chez Jean\n[CHAPTER]\nTIMEBASE=1/1000\n"
                                          "START=1000\nEND=2000\ntitle=Rue des Lilas\n";
    return true;
  }

  // The file's bytes, searched where no reader looks (an EXIF block inside a copied cover).
  static std::string octets(const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Everything FFprobe and ExifTool read of a file: its container, streams, chapters and tags
  // ("" for a reader that is missing).
  std::string tout_ce_qui_se_lit(const std::filesystem::path& f) {
    std::string tout;
    auto r = lancer_binaire(
        hors_tache, "ffprobe",
        {"-v", "error", "-show_format", "-show_streams", "-show_chapters", f.string()},
        portee_media({f}));
    EXPECT_TRUE(r.ok()) << f;
    if (r.ok()) tout = r.valeur().sortie_standard;
    if (programme_present("exiftool"))
      if (auto e = lancer_binaire(hors_tache, "exiftool", {"-a", "-G1", "-ee", f.string()},
                                  portee_media({f}));
          e.ok())
        tout += e.valeur().sortie_standard;
    return tout;
  }
};

}  // namespace vireol::tests
