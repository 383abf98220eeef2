/*
 * Checks the store of embedded pages from packing to lookup: a folder is packed, then pages are
 * found by request path, script digests are listed for the page policy, and the store is written
 * out as C++ source. The Brotli helpers are also tried on damaged streams.
 */
#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "coquille_commun/empreinte.hpp"
#include "coquille_commun/pages_embarquees.hpp"

namespace vireol {
namespace {

// Each test gets a new folder, packed in SetUp. Of the seven files written, five are stored: those
// under .cache and _kit are left out. A failed packing is a fatal failure in SetUp, so the test
// body does not run on an empty store.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dossier / "assets");
    std::filesystem::create_directories(dossier / "outil");
    std::filesystem::create_directories(dossier / ".cache");
    std::filesystem::create_directories(dossier / "_kit");
    dossier.ecrire("roue.html", "<!doctype html><title>Vireol</title>");
    dossier.ecrire("outil/index.html", "index de l'outil");
    dossier.ecrire("assets/kit-AbC_12-x.js", "export const kit = 1;\n");
    dossier.ecrire("assets/kit.css", "body{}");
    dossier.ecrire("a b.js", "// é\n");
    dossier.ecrire(".cache/ignore.js", "ignoré");
    dossier.ecrire("_kit/vue.js", "export default {};");
    auto r = empaqueter_dossier(dossier.chemin());
    ASSERT_TRUE(r.ok()) << r.erreur();
    pages = std::move(r).valeur();
  }
  tests::DossierTemporaire dossier;
  PagesEmbarquees pages;
};

TEST_F(PagesTest, CleExacteEtReplis) {
  struct Cas {
    const char* chemin;
    const char* cle;  // nullptr: no page
  };
  const Cas cas[] = {
      {"/roue.html", "/roue.html"},
      {"/roue", "/roue.html"},            // ".html" fallback
      {"roue.html", "/roue.html"},        // leading "/" optional
      {"/roue.html/", "/roue.html"},      // one trailing "/" removed
      {"/outil", "/outil/index.html"},    // "/index.html" fallback
      {"/outil/", "/outil/index.html"},
      {"/a%20b.js", "/a b.js"},           // percent-decoded
      {"/assets/kit-AbC_12-x.js", "/assets/kit-AbC_12-x.js"},
      {"/Roue.html", nullptr},            // letter case counts
      {"/roue.htmlx", nullptr},
      {"/assets/absent.js", nullptr},
      {"/", nullptr},                     // no index.html in the store
      {"", nullptr},
      {"/%zz", nullptr},
      {"/.cache/ignore.js", nullptr},     // hidden entries are not packed
      {"/_kit/vue.js", nullptr},          // nor the page tests' development views
  };
  for (const auto& c : cas) {
    auto p = chercher_page(pages, c.chemin);
    if (!c.cle) {
      EXPECT_FALSE(p.has_value()) << c.chemin;
      continue;
    }
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(p.has_value()) << c.chemin;
    EXPECT_EQ(p->cle, c.cle) << c.chemin;
  }
  // Unlike chercher_page, obtenir wants the exact key: no decoding, no fallback, and the leading
  // "/" is required.
  EXPECT_EQ(pages.obtenir("/roue.html"), "<!doctype html><title>Vireol</title>");
  EXPECT_EQ(pages.obtenir("/a b.js"), "// é\n");
  EXPECT_FALSE(pages.obtenir("roue.html").has_value());
}

TEST_F(PagesTest, EmpreintesDesScriptsSeulement) {
  auto e = pages.empreintes_csp("/roue.html");
  // Only the two .js files count, not the style sheet or the HTML. The expected list is sorted
  // because the store returns its digests in sorted order.
  std::vector<std::string> attendu = {empreinte_script("export const kit = 1;\n"),
                                      empreinte_script("// é\n")};
  std::sort(attendu.begin(), attendu.end());
  EXPECT_EQ(e, attendu);
  // Known digest of "abc".
  EXPECT_EQ(empreinte_script("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(base64("ab"), "YWI=");
  EXPECT_EQ(base64(""), "");
  // Lengths around the padding boundaries of a block.
  const std::pair<std::size_t, const char*> longueurs[] = {
      {55, "n0OQ+NMMLdkuyfCVtl4rmumwqSWlJY4kHJ8ekQ9zQxg="},
      {56, "s1Q5pKxvCUi21vnjxq8PX1kM4g8b3nCQ73lwaG7Gc4o="},
      {64, "/+BU/nrgy23GXDr5th1SCfQ5hR20PQulmXM33xVGaOs="},
      {119, "MeulHDE6XAgiat8Y1KNZz9/Y0ugWsT9K+VL36mWE3Ps="}};
  // SHA-256 works on 64-byte blocks and appends at least 9 bytes. 55 + 9 = 64 just fits one block,
  // 56 spills into a second, 64 leaves the padding a block of its own, and 119 + 9 = 128 fills two
  // exactly.
  for (const auto& [n, attendu_b64] : longueurs)
    EXPECT_EQ(empreinte_script(std::string(n, 'a')), std::string("'sha256-") + attendu_b64 + "'")
        << n;
}

// Decompression is all or nothing: a stream that is cut, followed by extra bytes, foreign or empty
// gives no value, never partial text.
TEST_F(PagesTest, FluxEndommage) {
  auto flux = compresser_brotli(std::string(5000, 'x') + "fin");
  EXPECT_EQ(decompresser_brotli(flux), std::string(5000, 'x') + "fin");
  EXPECT_FALSE(decompresser_brotli(flux.substr(0, flux.size() - 1)).has_value());  // cut short
  EXPECT_FALSE(decompresser_brotli(flux + "z").has_value());                        // trailing bytes
  EXPECT_FALSE(decompresser_brotli("pas du brotli").has_value());
  EXPECT_FALSE(decompresser_brotli("").has_value());

  // A store built directly around half a stream: the key is there, but its page can't be decoded,
  // so both lookups answer as if it were absent.
  std::string abime = flux.substr(0, flux.size() / 2);
  PagesEmbarquees p({{"/x.js", abime}}, {});
  EXPECT_FALSE(p.obtenir("/x.js").has_value());
  EXPECT_FALSE(chercher_page(p, "/x.js").has_value());
}

// Looks for fragments of the generated source rather than the whole text: the function's
// definition, a key with its space kept, and a script digest.
TEST_F(PagesTest, SourceCppReprendLesEntrees) {
  auto source = source_cpp_des_pages(pages);
  EXPECT_NE(source.find("PagesEmbarquees pages_du_programme()"), std::string::npos);
  EXPECT_NE(source.find("{\"/a b.js\", vue(d"), std::string::npos);
  EXPECT_NE(source.find(empreinte_script("// é\n")), std::string::npos);
  // roue.html, outil/index.html, the two scripts and kit.css.
  EXPECT_EQ(pages.parcourir().size(), 5u);
}

}  // namespace
}  // namespace vireol
