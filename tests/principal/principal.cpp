// Entry point of every C++ test executable.
//
// A test skips (GTEST_SKIP) when a program, a file or the display it needs is missing, which keeps a
// developer's partial machine usable. With VIREOL_TESTS_STRICTS=1 (set by CI) such a skip becomes a
// failure, so a missing install step cannot turn into a green run that tested nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "commun/reglages_tests.hpp"

namespace {

bool mode_strict() {
  const char* v = std::getenv("VIREOL_TESTS_STRICTS");
  return v && std::strcmp(v, "1") == 0;
}

// Failures raised from OnTestEnd are charged to the test that just ended; this listener handles no
// OnTestPartResult, as GoogleTest requires of listeners that raise failures.
class SautsStricts : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    const testing::TestResult* resultat = test.result();
    if (!resultat->Skipped()) return;
    std::string raison;
    for (int i = 0; i < resultat->total_part_count(); ++i) {
      const testing::TestPartResult& partie = resultat->GetTestPartResult(i);
      if (partie.skipped()) raison = partie.message();
    }
    ADD_FAILURE() << "test sauté alors que VIREOL_TESTS_STRICTS=1 : "
                  << (raison.empty() ? "(sans raison)" : raison);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vireol::permettre_reglages_de_test();
  if (mode_strict()) testing::UnitTest::GetInstance()->listeners().Append(new SautsStricts);
  return RUN_ALL_TESTS();
}
