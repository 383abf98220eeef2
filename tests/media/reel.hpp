// The fixture of the tests that run the real FFmpeg: media made on the fly with lavfi in a
// fresh folder, and the streams of a result read back with FFprobe.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "binaires/executer.hpp"
#include "commun/fixtures.hpp"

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
    auto r = lancer_binaire("ffprobe", {"-v", "error", "-show_entries", quoi, "-of", "csv=p=0",
                                        f.string()});
    return r.ok() ? r.valeur().sortie_standard : "";
  }

  // Everything FFprobe and ExifTool read of a file: its container, streams, chapters and tags
  // ("" for a reader that is missing).
  std::string tout_ce_qui_se_lit(const std::filesystem::path& f) {
    std::string tout;
    auto r = lancer_binaire("ffprobe", {"-v", "error", "-show_format", "-show_streams",
                                        "-show_chapters", f.string()});
    EXPECT_TRUE(r.ok()) << f;
    if (r.ok()) tout = r.valeur().sortie_standard;
    if (programme_present("exiftool"))
      if (auto e = lancer_binaire("exiftool", {"-a", "-G1", "-ee", f.string()}); e.ok())
        tout += e.valeur().sortie_standard;
    return tout;
  }
};

}  // namespace vireol::tests
