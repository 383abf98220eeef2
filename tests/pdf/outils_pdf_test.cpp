// Merging, splitting, compressing and creating PDFs with a recording stand-in for the
// programs: the argument vectors, the order of the documents, the names and the ladder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "commun/hors_tache.hpp"
#include "moteurs/pdf/images_pdf.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Records every run; qpdf's runs write their output (the last argument) through `ecrire`,
// and its JSON listings answer a document without pictures.
struct Enregistreur {
  // The program's name and its arguments, in the order of the calls; the tests index into this
  // list to check that order.
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  // Writes four bytes where the output is expected, because the tools go on to look for that file.
  // Tests replace it to choose the size, the content or the absence of the output.
  std::function<void(const std::vector<std::string>&)> ecrire = [](const std::vector<std::string>& a) {
    std::ofstream(a.back()) << "%PDF";
  };

  // What ImageMagick's identify prints (the density units of pictures).
  std::string identify;

  ProgrammesPdf programmes() {
    ProgrammesPdf p;
    // The lambda keeps a pointer to this object, so the Enregistreur has to outlive the
    // ProgrammesPdf made from it and must not move in the meantime.
    p.lancer = [this](NumeroTache, std::string_view nom, const std::vector<std::string>& a,
                      const Portee&) -> ResultatV<Capture> {
      runs.emplace_back(std::string(nom), a);
      Capture c;
      // The listing has an empty map of objects, so compression finds no picture to encode again.
      // It is told apart by its second argument, since the first is --warning-exit-0.
      if (nom == "qpdf" && a.size() > 1 && a[1] == "--json=2")
        c.sortie_standard = R"({"qpdf":[{"jsonversion":2},{}]})";
      else if (nom == "magick" && !a.empty() && a[0] == "identify")
        c.sortie_standard = identify;
      else
        ecrire(a);
      return c;
    };
    return p;
  }

  // The runs of qpdf that write a document.
  std::vector<std::vector<std::string>> ecritures() const {
    // A listing is recognised as in programmes(). The size is tested before the second argument is
    // read, because a run may have fewer than two.
    std::vector<std::vector<std::string>> r;
    for (const auto& [nom, a] : runs)
      if (nom == "qpdf" && !(a.size() > 1 && a[1] == "--json=2")) r.push_back(a);
    return r;
  }
};

std::string nom(const std::string& chemin) { return fs::path(chemin).filename().string(); }

TEST(FusionPdf, OrdreDesCopiesEtNomDuPremierDocument) {
  DossierTemporaire d;
  auto a = d.ecrire("A.pdf", "a"), b = d.ecrire("B.pdf", "b"), c = d.ecrire("C.pdf", "c");
  struct Cas {
    json options;
    std::vector<fs::path> entrees;
    std::vector<std::string> copies;  // content of e0, e1, ... as given to qpdf
    std::string sortie;
  };
  // The order of the cases counts: their outputs pile up in one folder, so the second and third
  // merges named after A become "A Fusionné 2" and "A Fusionné 3". The fourth case asks for the
  // same document twice and expects two separate copies, e0 and e1.
  const std::vector<Cas> cas = {
      {json::array({}), {a, b, c}, {"a", "b", "c"}, "A Fusionné.pdf"},
      {nullptr, {a, b, c}, {"a", "b", "c"}, "A Fusionné 2.pdf"},
      {json{{"ordre", {2, 0}}}, {a, b, c}, {"c", "a"}, "C Fusionné.pdf"},
      {json{{"ordre", {0, 0}}}, {a}, {"a", "a"}, "A Fusionné 3.pdf"},
      {json{{"ordre", {1}}}, {a, b}, {"b"}, "B Fusionné.pdf"},
  };
  for (const auto& k : cas) {
    Enregistreur r;
    std::vector<std::string> vus;
    r.ecrire = [&](const std::vector<std::string>& args) {
      // The copies are read during the run, because they are gone once the merge returns. The "e"
      // prefix keeps out fusion.pdf, the output, which does not exist yet at this point.
      for (const auto& x : args)
        if (nom(x).starts_with("e") && x.ends_with(".pdf")) vus.push_back(lire_fichier(x));
      std::ofstream(args.back()) << "fusion";
    };
    std::vector<float> fractions;
    auto sorties = fusionner_pdf(
        tests::HorsTache(), k.entrees, k.options, [&](float f) { fractions.push_back(f); },
        r.programmes());
    ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
    EXPECT_EQ(sorties.valeur(), std::vector<fs::path>{d / k.sortie});
    EXPECT_EQ(lire_fichier(d / k.sortie), "fusion");
    EXPECT_EQ(vus, k.copies);
    EXPECT_EQ(fractions, (std::vector<float>{0.3f, 1.0f}));
    auto e = r.ecritures();
    ASSERT_EQ(e.size(), 1u);
    std::vector<std::string> noms;
    // Full paths are cut down to file names, because the working folder is not known in advance.
    // Options and the lone dot do not start with a slash and stay as they are.
    for (const auto& x : e[0]) noms.push_back(x.starts_with("/") ? nom(x) : x);
    std::vector<std::string> attendu{"--warning-exit-0", "e0.pdf", "--pages", "."};
    // Starts at 1 because the dot after --pages already stands for e0, qpdf's main input. The
    // order {2, 0} gives: e0.pdf --pages . e1.pdf -- fusion.pdf, with C in e0 and A in e1.
    for (size_t n = 1; n < k.copies.size(); ++n) attendu.push_back("e" + std::to_string(n) + ".pdf");
    attendu.insert(attendu.end(), {"--", "fusion.pdf"});
    EXPECT_EQ(noms, attendu);
  }
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(FusionPdf, RefusAvantToutTravail) {
  DossierTemporaire d;
  auto a = d.ecrire("A.pdf", "a");
  struct Cas {
    std::vector<fs::path> entrees;
    json options;
    std::string message;
  };
  // Three documents have the indexes 0 to 2, so 3 is the first one out of range. With 7 and 9 both
  // wrong, the first is named. For an order of the wrong type only the start of the message is
  // compared.
  const std::vector<Cas> cas = {
      {{a, a, a}, json{{"ordre", {3}}}, "document 3 absent de la sélection"},
      {{a, a, a}, json{{"ordre", {0, 7, 9}}}, "document 7 absent de la sélection"},
      {{}, json::object(), "aucun PDF à fusionner"},
      {{}, nullptr, "aucun PDF à fusionner"},
      {{a}, json{{"ordre", "x"}}, "options de fusion : "},
  };
  for (const auto& k : cas) {
    Enregistreur r;
    auto resultat =
        fusionner_pdf(tests::HorsTache(), k.entrees, k.options, nullptr, r.programmes());
    ASSERT_FALSE(resultat.ok());
    EXPECT_TRUE(resultat.erreur().est_non_pris_en_charge());
    EXPECT_TRUE(contient(afficher_erreur(resultat.erreur()), k.message))
        << afficher_erreur(resultat.erreur());
    // The refusal comes before any program is started, and the folder's listing after the loop
    // shows that no output was begun.
    EXPECT_TRUE(r.runs.empty());
  }
  EXPECT_EQ(d.entrees(), std::vector<std::string>{"A.pdf"});
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(DecoupagePdf, DossierDePagesRenommees) {
  DossierTemporaire d;
  // The name has two dots: only the last extension is removed, so the folder and the pages keep
  // "a.b".
  auto entree = d.ecrire("a.b.pdf", "x");
  // The usual name is taken beforehand, which forces the " 2" on the folder. The pages inside are
  // named after the document and do not carry that number.
  fs::create_directory(d / "a.b Pages");
  Enregistreur r;
  // Does what qpdf does with --split-pages: the last argument is a pattern, and the pages are
  // written beside it with their number before the extension. Each file holds its own name, so a
  // page renamed to the wrong number can be noticed.
  r.ecrire = [](const std::vector<std::string>& a) {
    fs::path modele = a.back();
    for (const char* n : {"p-01.pdf", "p-02.pdf", "p-03.pdf"})
      std::ofstream(modele.parent_path() / n) << n;
  };
  auto sorties = decouper_pdf(tests::HorsTache(), {entree}, nullptr, nullptr, r.programmes());
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  EXPECT_EQ(sorties.valeur(), std::vector<fs::path>{d / "a.b Pages 2"});
  std::vector<std::string> noms;
  for (auto& e : fs::directory_iterator(d / "a.b Pages 2")) noms.push_back(nom(e.path()));
  std::sort(noms.begin(), noms.end());
  EXPECT_EQ(noms, (std::vector<std::string>{"a.b-01.pdf", "a.b-02.pdf", "a.b-03.pdf"}));
  EXPECT_EQ(lire_fichier(d / "a.b Pages 2" / "a.b-02.pdf"), "p-02.pdf");
  auto e = r.ecritures();
  ASSERT_EQ(e.size(), 1u);
  ASSERT_EQ(e[0].size(), 4u);
  EXPECT_EQ(e[0][0], "--warning-exit-0");
  EXPECT_EQ(nom(e[0][1]), "entree.pdf");
  EXPECT_EQ(e[0][2], "--split-pages");
  // The pages have a subfolder of their own, apart from the copied input, so that entree.pdf is
  // not mixed with them.
  EXPECT_EQ(fs::path(e[0][3]).parent_path().filename(), "pages");
  EXPECT_EQ(nom(e[0][3]), "p.pdf");
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(DecoupagePdf, DocumentSansPageRefuse) {
  DossierTemporaire d;
  auto entree = d.ecrire("vide.pdf", "x");
  Enregistreur r;
  // The run succeeds and writes nothing, so the refusal has to come from the missing pages and not
  // from an error of the program.
  r.ecrire = [](const std::vector<std::string>&) {};
  auto sorties = decouper_pdf(tests::HorsTache(), {entree}, nullptr, nullptr, r.programmes());
  ASSERT_FALSE(sorties.ok());
  EXPECT_EQ(afficher_erreur(sorties.erreur()), "non pris en charge : aucune page dans vide.pdf");
  EXPECT_EQ(d.entrees(), std::vector<std::string>{"vide.pdf"});
  EXPECT_TRUE(ateliers_restants().empty());
}

// The steps of the ladder, read from the names of the results qpdf was asked for.
std::vector<std::string> paliers(const Enregistreur& r) {
  std::vector<std::string> q;
  for (const auto& a : r.ecritures()) q.push_back(nom(a.back()));
  return q;
}

TEST(CompressionPdf, EchelleDesQualites) {
  DossierTemporaire d;
  // The source is 1,000 bytes, larger than every step, so a step is always kept and percentages
  // are easy to follow.
  auto entree = d.ecrire("rapport.pdf", std::string(1000, 'x'));
  const std::vector<std::string> tout = {"q75.pdf", "q60.pdf", "q45.pdf",
                                         "q30.pdf", "q20.pdf", "q10.pdf"};
  const std::vector<std::string> fort = {"q45.pdf", "q30.pdf", "q20.pdf", "q10.pdf"};
  struct Cas {
    json options;
    std::vector<std::string> paliers;
  };
  // With a target, the steps go down until one fits: 900 is over 850, 800 is not, so the search
  // stops at q60. A reduction of 15 % gives the same 850. A byte target wins over a reduction. A
  // value of the wrong type discards all the options, the preset included, which is why "fort"
  // with 2.5 bytes starts again at q75; an unknown preset, such as "Fort" with a capital, does
  // too.
  const std::vector<Cas> cas = {
      {nullptr, {"q75.pdf"}},
      {json::object(), {"q75.pdf"}},
      {json{{"prereglage", "fort"}}, {"q45.pdf"}},
      {json{{"prereglage", "Fort"}}, {"q75.pdf"}},
      {json{{"octets", 1}}, tout},
      {json{{"prereglage", "fort"}, {"octets", 1}}, fort},
      {json{{"reduction", 100}}, tout},
      {json{{"reduction", 150}}, tout},
      {json{{"octets", 1}, {"reduction", 0}}, tout},
      {json{{"octets", "1"}}, {"q75.pdf"}},
      {json{{"prereglage", "fort"}, {"octets", 2.5}}, {"q75.pdf"}},
      {json{{"octets", 850}}, {"q75.pdf", "q60.pdf"}},  // 900 then 800 bytes
      {json{{"reduction", 15}}, {"q75.pdf", "q60.pdf"}},  // target 850
  };
  // Each step 100 bytes smaller than the one before.
  const std::map<std::string, size_t> tailles = {{"q75.pdf", 900}, {"q60.pdf", 800},
                                                 {"q45.pdf", 700}, {"q30.pdf", 600},
                                                 {"q20.pdf", 500}, {"q10.pdf", 400}};
  for (const auto& k : cas) {
    Enregistreur r;
    r.ecrire = [&](const std::vector<std::string>& a) {
      // at() throws for a name outside the table, so an unexpected step fails the test and does
      // not silently write an empty file.
      std::ofstream(a.back()) << std::string(tailles.at(nom(a.back())), 'p');
    };
    auto sorties = compresser_pdf(tests::HorsTache(), {entree}, k.options, nullptr, r.programmes());
    ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
    EXPECT_EQ(paliers(r), k.paliers) << k.options.dump();
    ASSERT_EQ(sorties.valeur().size(), 1u);
    // Sizes fall at each step here, so the last step tried is also the smallest and has to be the
    // one kept.
    EXPECT_EQ(fs::file_size(sorties.valeur()[0]), tailles.at(k.paliers.back()));
    // Removed so that each case starts from the same folder, with the source alone in it.
    fs::remove(sorties.valeur()[0]);
  }
  EXPECT_EQ(d.entrees(), std::vector<std::string>{"rapport.pdf"});
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(CompressionPdf, ArgumentsEtMeilleurResultat) {
  DossierTemporaire d;
  // Sources larger than every step, so that a step is kept.
  auto a = d.ecrire("a.pdf", std::string(1000, 'a'));
  auto b = d.ecrire("b.pdf", std::string(1000, 'b'));
  Enregistreur r;
  // 75 and 45 give 300 bytes, 60 gives 500, 30 and below 300 again: the earliest smallest wins.
  r.ecrire = [](const std::vector<std::string>& args) {
    // The content begins with the step's name, which tells later which result was kept. The name
    // takes 7 bytes: 7 + 293 = 300, and 7 + 493 = 500.
    std::string q = nom(args.back());
    std::ofstream(args.back()) << q << std::string(q == "q60.pdf" ? 493 : 293, '.');
  };
  std::vector<float> fractions;
  auto sorties = compresser_pdf(
      tests::HorsTache(), {a, b}, json{{"octets", 10}}, [&](float f) { fractions.push_back(f); },
      r.programmes());
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  EXPECT_EQ(sorties.valeur(), (std::vector<fs::path>{d / "a Compressé.pdf", d / "b Compressé.pdf"}));
  // Several steps tie at 300 bytes. The first of them wins, so quality is not given up for no gain
  // in size; a comparison with "less or equal" would end on q10.
  EXPECT_TRUE(lire_fichier(d / "a Compressé.pdf").starts_with("q75.pdf"));
  // Progress advances once per input, not per step: one of two documents, then both.
  EXPECT_EQ(fractions, (std::vector<float>{0.5f, 1.0f}));
  auto e = r.ecritures();
  // The target of 10 bytes is never reached, so both inputs go through all six steps.
  ASSERT_EQ(e.size(), 12u);
  ASSERT_EQ(e[1].size(), 8u);  // no picture to encode again: no update
  // e[1] is the second step of the first input. The six options come first, then the input, then
  // the result, whose name carries the quality.
  std::vector<std::string> debut(e[1].begin(), e[1].begin() + 6);
  EXPECT_EQ(debut, (std::vector<std::string>{"--warning-exit-0", "--object-streams=generate",
                                             "--recompress-flate", "--compression-level=9",
                                             "--remove-unreferenced-resources=yes",
                                             "--optimize-images"}));
  EXPECT_EQ(nom(e[1][6]), "entree.pdf");
  EXPECT_EQ(nom(e[1][7]), "q60.pdf");
  // The listing of the pictures runs once per input, before the ladder.
  size_t listages = 0;
  for (const auto& [n, args] : r.runs)
    if (n == "qpdf" && args.size() > 1 && args[1] == "--json=2") {
      ++listages;
      EXPECT_EQ(args[0], "--warning-exit-0");
    }
  EXPECT_EQ(listages, 2u);
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(CompressionPdf, EchecDeQpdfArreteLesEntreesSuivantes) {
  DossierTemporaire d;
  auto a = d.ecrire("a.pdf", "a"), b = d.ecrire("b.pdf", "b");
  ProgrammesPdf p;
  // Counts only the runs that write, since the listings return before it is increased. Without a
  // target each input has a single step, so the second write is the one for b.pdf.
  int n = 0;
  p.lancer = [&](NumeroTache, std::string_view, const std::vector<std::string>& args,
                 const Portee&) -> ResultatV<Capture> {
    if (args.size() > 1 && args[1] == "--json=2")
      return Capture{0, R"({"qpdf":[{},{}]})", ""};
    // The error carries qpdf's own wording, and the test expects it to come out as a plain
    // sentence about the user's file.
    if (++n == 2) return echec(Erreur::echec("qpdf", "b.pdf: invalid password", 2));
    std::ofstream(args.back()) << "ok";
    return Capture{};
  };
  auto sorties = compresser_pdf(tests::HorsTache(), {a, b}, nullptr, nullptr, p);
  ASSERT_FALSE(sorties.ok());
  EXPECT_EQ(afficher_erreur(sorties.erreur()), "b.pdf est protégé par un mot de passe");
  // The first output stays although the call as a whole fails. Nothing is left under b's name.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"a Compressé.pdf", "a.pdf", "b.pdf"}));
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(CiblesCompression, TailleVisee) {
  constexpr auto max = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(cible_compression(1000, std::nullopt, std::nullopt), std::nullopt);
  // A size in bytes wins over a percentage: 5 and not 500.
  EXPECT_EQ(cible_compression(1000, 5, 50.0), 5u);
  EXPECT_EQ(cible_compression(1000, std::nullopt, 50.0), 500u);
  // A full reduction leaves 0, a target no file can meet, so every step of the ladder is tried.
  // Above 100 % the result stays at 0 and does not become negative, which an unsigned size cannot
  // hold.
  EXPECT_EQ(cible_compression(1000, std::nullopt, 100.0), 0u);
  EXPECT_EQ(cible_compression(1000, std::nullopt, 250.0), 0u);
  // NaN passes no ordinary range comparison and converting it to an integer is undefined, so it
  // has to be handled before the conversion.
  EXPECT_EQ(cible_compression(1000, std::nullopt, std::nan("")), 0u);
  // A negative reduction asks for a larger file. The product is far beyond 64 bits and is held at
  // the maximum, because converting it directly would be undefined.
  EXPECT_EQ(cible_compression(1000, std::nullopt, -1e300), max);
}

// The pictures worth encoding again, read from qpdf's JSON listings: without their data, then
// with the data files qpdf wrote.
TEST(CompressionPdf, ImagesRecodables) {
  // A picture that passes every condition. Each entry below changes one thing in it, so a refusal
  // can be put down to that change alone.
  const json image = {{"/Subtype", "/Image"},     {"/BitsPerComponent", 8},      {"/Width", 200},
                      {"/Height", 150},           {"/ColorSpace", "/DeviceRGB"}, {"/Length", 1000},
                      {"/Filter", "/FlateDecode"}};
  // Works on a copy: update() replaces the keys given and adds the new ones, and the base picture
  // stays as it was for the next entry.
  const auto avec = [&image](json ajouts) {
    json d = image;
    d.update(ajouts);
    return json{{"stream", {{"dict", d}}}};
  };
  // Object 4 would qualify by itself and is left out only because 3 uses it as its mask, while 3
  // stays. Two entries need a reference to be followed: 6 finds its single component in the
  // profile 7, and 11 finds 16 bits in object 12, which rules it out.
  json objets = {
      {"obj:1 0 R", avec(json::object())},
      {"obj:2 0 R", avec({{"/Width", 100}})},  // too small
      {"obj:3 0 R", avec({{"/SMask", "4 0 R"}})},
      {"obj:4 0 R", avec({{"/ColorSpace", "/DeviceGray"}})},  // the mask of 3
      {"obj:5 0 R", avec({{"/Decode", {1, 0, 1, 0, 1, 0}}})},
      {"obj:6 0 R", avec({{"/ColorSpace", {"/ICCBased", "7 0 R"}}})},
      {"obj:7 0 R", {{"stream", {{"dict", {{"/N", 1}}}}}}},  // a grey profile
      {"obj:8 0 R", avec({{"/Filter", "/JPXDecode"}})},
      {"obj:9 0 R", avec({{"/Mask", {0, 10, 0, 10, 0, 10}}})},  // a colour key
      {"obj:10 0 R", avec({{"/ImageMask", true}})},
      {"obj:11 0 R", avec({{"/BitsPerComponent", "12 0 R"}})},
      {"obj:12 0 R", {{"value", 16}}},
  };
  const json sans = {{"qpdf", {{{"jsonversion", 2}}, objets}}};
  // Sorted because the order of the results is not part of what is checked.
  const auto references = [](const std::vector<ImageRecodable>& images) {
    std::vector<std::string> r;
    for (const auto& i : images) r.push_back(i.reference);
    std::sort(r.begin(), r.end());
    return r;
  };
  // Without the second listing the choice rests on the dictionaries alone; the data is not looked
  // at yet.
  const auto candidates = images_recodables(sans, nullptr);
  EXPECT_EQ(references(candidates), (std::vector<std::string>{"1 0 R", "3 0 R", "6 0 R"}));
  for (const auto& i : candidates)
    EXPECT_EQ(i.composantes, i.reference == "6 0 R" ? 1 : 3) << i.reference;

  // Plain pixels of the exact size or a JPEG; pixels of another size are left alone.
  DossierTemporaire d;
  // The shape of a stream in the second listing: the path of a file holding the data, and a
  // dictionary whose filter, if any, is what is left to decode.
  const auto donnees = [](const fs::path& fichier, json dict) {
    return json{{"stream", {{"datafile", fichier.string()}, {"dict", dict}}}};
  };
  // 200 x 150 x 3 is 90,000 bytes, right for the RGB picture 1. Picture 6 gets as many but has one
  // component and needs 30,000, so it is dropped. Picture 3 still has its DCTDecode filter, so its
  // four bytes are not measured against the pixel size.
  const json avec_donnees = {
      {"qpdf",
       {{{"jsonversion", 2}},
        {{"obj:1 0 R", donnees(d.ecrire("s1", std::string(200 * 150 * 3, 'x')), json::object())},
         {"obj:3 0 R", donnees(d.ecrire("s3", "jpeg"), {{"/Filter", "/DCTDecode"}})},
         {"obj:6 0 R",
          donnees(d.ecrire("s6", std::string(200 * 150 * 3, 'x')), json::object())}}}}};
  const auto images = images_recodables(sans, &avec_donnees);
  ASSERT_EQ(references(images), (std::vector<std::string>{"1 0 R", "3 0 R"}));
  for (const auto& i : images) {
    // The flag tells whether the data file is already a JPEG or holds bare samples, which have to
    // be read with the picture's size and components.
    EXPECT_EQ(i.jpeg, i.reference == "3 0 R") << i.reference;
    EXPECT_EQ(i.donnees, d / (i.reference == "3 0 R" ? "s3" : "s1")) << i.reference;
  }
}

TEST(CreationPdf, ArgumentsDeImageMagick) {
  DossierTemporaire d;
  // ImageMagick gives "%" a meaning in file names, so a literal one has to be doubled in its
  // arguments. This name checks that for the input as well as the output.
  auto a = d.ecrire("photo 100%.jpg", "a");
  auto b = d.ecrire("scan.tif", "b");
  Enregistreur r;
  r.ecrire = [](const std::vector<std::string>& args) {
    std::string sortie = args.back();  // ImageMagick reads "%%" as "%"
    // Erases one sign of each pair, in the folder's name as well as the file's. The real folder
    // has a single "%", so writing to the path as passed would fail.
    for (size_t p; (p = sortie.find("%%")) != std::string::npos;) sortie.erase(p, 1);
    std::ofstream(sortie) << "%PDF";
  };
  // The scan's density has no unit: it alone is laid out at 72 pixels per inch.
  r.identify = "PixelsPerCentimeter\nUndefined\n";
  auto sorties = creer_pdf(tests::HorsTache(), {a, b}, nullptr, nullptr, r.programmes());
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  EXPECT_EQ(sorties.valeur(), std::vector<fs::path>{d / "photo 100% PDF.pdf"});
  // identify, ImageMagick, then qpdf reading the written PDF (to write its title again).
  ASSERT_EQ(r.runs.size(), 3u);
  EXPECT_EQ(r.runs[2].first, "qpdf");
  // "[0]" asks for the first picture of the file only, which is what keeps the further pages of a
  // TIFF out.
  const std::string photo = (d / "photo 100%%.jpg[0]").string();
  const std::string scan = (d / "scan.tif[0]").string();
  // One run covers all the pictures and answers one line each, in the same order: the first line
  // belongs to the photo, the second to the scan.
  EXPECT_EQ(r.runs[0].second,
            (std::vector<std::string>{"identify", "-format", "%U\n", photo, scan}));
  EXPECT_EQ(r.runs[1].first, "magick");
  // The parentheses limit the density settings to the scan; outside them, the photo would lose its
  // own density. -auto-orient comes after both pictures and applies to both.
  EXPECT_EQ(r.runs[1].second,
            (std::vector<std::string>{photo, "(", scan, "-set", "density", "72", "-set", "units",
                                      "PixelsPerInch", ")", "-auto-orient",
                                      // ImageMagick titles the PDF with this name: the output's
                                      (d / "photo 100%% PDF.vireol-tmp.pdf.vireol-travail" /
                                       "photo 100%% PDF.pdf").string()}));
  // The output has a single "%" and its final name, and the working folder seen in the arguments
  // above is gone.
  EXPECT_EQ(d.entrees(),
            (std::vector<std::string>{"photo 100% PDF.pdf", "photo 100%.jpg", "scan.tif"}));

  // The second selection is refused for one name although the photo before it is valid. No doc.pdf
  // was ever created, so the refusal rests on the name and not on the content.
  for (const auto& [entrees, message] :
       std::vector<std::pair<std::vector<fs::path>, std::string>>{
           {{}, "non pris en charge : créer un PDF sans image"},
           {{a, d / "doc.pdf"}, "non pris en charge : créer un PDF depuis doc.pdf"}}) {
    Enregistreur r2;
    auto refus = creer_pdf(tests::HorsTache(), entrees, nullptr, nullptr, r2.programmes());
    ASSERT_FALSE(refus.ok());
    EXPECT_EQ(afficher_erreur(refus.erreur()), message);
    EXPECT_TRUE(r2.runs.empty());
  }
}

}  // namespace
}  // namespace vireol::tests
