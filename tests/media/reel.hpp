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
};

}  // namespace vireol::tests
