/*
 * Checks the verification of signed packages with signatures the minisign program makes during the
 * run. One test signs a single package in several ways, then passes each signature through
 * reading, hashing and verification and compares the start of the error. The two others need no
 * program: they give the key reader texts it must refuse, and the trusted comment's parser fields
 * that are present, absent or repeated.
 */
#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "maj/minisign.hpp"
#include "maj/signature.hpp"

namespace vireol {
namespace {

using tests::DossierTemporaire;

// Hashes in two calls to show that the result doesn't depend on how the data is cut. The second
// length is the remainder, so an odd size loses nothing: 25 bytes go as 12 and 13.
Empreinte empreinte(const std::string& octets) {
  HachageBlake2b h;
  // In two pieces, as a download arrives.
  h.ajouter(octets.data(), octets.size() / 2);
  h.ajouter(octets.data() + octets.size() / 2, octets.size() - octets.size() / 2);
  return h.finir();
}

std::string decoder(const std::string& b64) {
  // Four Base64 characters give at most three bytes, so a buffer as long as the text is enough;
  // `n` then gives the real length.
  std::string s(b64.size(), '\0');
  size_t n = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(s.data()), s.size(), b64.data(), b64.size(),
                    nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL);
  s.resize(n);
  return s;
}

TEST(SignatureMaj, CasDuVerificateur) {
  if (!tests::programme_present("minisign")) GTEST_SKIP() << "minisign absent";
  DossierTemporaire d;
  auto cle = tests::generer_cle(d.chemin(), "vireol");
  auto autre = tests::generer_cle(d.chemin(), "autre");
  const std::string paquet = "#!/bin/sh\necho installe\n" + std::string(5000, 'p');
  const auto fichier = d.ecrire("paquet", paquet);

  const auto bonne = tests::signer(cle, fichier, "vireol version:1.4.0");
  const auto ancienne = tests::signer(cle, fichier, "vireol version:1.4.0", true);
  const auto d_autre = tests::signer(autre, fichier, "vireol version:1.4.0");
  const auto autre_version = tests::signer(cle, fichier, "vireol version:1.3.9");
  const auto sans_version = tests::signer(cle, fichier, "vireol 1.4.0");
  const auto deux_versions = tests::signer(cle, fichier, "vireol version:1.4.0 version:9.9.9");
  // The trusted comment changed after signing: the global signature no longer holds.
  std::string texte = decoder(bonne);
  // Both texts have 13 characters, and only the trusted comment's line changes: the package's own
  // signature still matches.
  texte.replace(texte.find("version:1.4.0"), 13, "version:1.5.0");
  const auto commentaire_change = tests::en_base64(texte);
  std::string modifie = paquet;
  // Index 100 falls in the run of 'p' after the 24 bytes of script, so one 'p' becomes 'q' and the
  // size stays the same.
  modifie[100] ^= 1;

  // The altered comment is tried with version 1.5.0, the one it now claims, so that a version
  // mismatch can't be what refuses it.
  struct Cas {
    const char* nom;
    std::string signature;
    std::string octets;
    std::string version;
    std::string erreur;  // empty: accepted
  } cas[] = {
      {"valide", bonne, paquet, "1.4.0", ""},
      {"valide, version du manifeste en v", bonne, paquet, "v1.4.0", ""},
      {"ancienne forme", ancienne, paquet, "1.4.0", "signature non préhachée refusée"},
      {"autre clé", d_autre, paquet, "1.4.0", "signature faite avec une autre clé"},
      {"un octet changé", bonne, modifie, "1.4.0", "signature invalide : le paquet ne correspond pas"},
      {"commentaire altéré", commentaire_change, paquet, "1.5.0", "signature invalide : commentaire de confiance altéré"},
      {"autre version", autre_version, paquet, "1.4.0", "signature d'une autre version (1.3.9 au lieu de 1.4.0)"},
      {"sans version", sans_version, paquet, "1.4.0", "signature sans version"},
      {"deux versions", deux_versions, paquet, "1.4.0",
       "signature ambiguë (commentaire de confiance avec plusieurs champs « version: »)"},
      {"pas du Base64", "!!!", paquet, "1.4.0", "signature illisible"},
      {"pas un fichier de signature", tests::en_base64("bonjour\n"), paquet, "1.4.0", "signature illisible"},
  };
  auto c = lire_cle_publique(cle.base64);
  ASSERT_TRUE(c.ok()) << c.erreur();
  for (const auto& k : cas) {
    // Reading and verifying can both fail; they are folded into one result so that a row needs
    // only the expected text, whichever step gives it.
    auto s = lire_signature(k.signature);
    Resultat<void, std::string> r = s.ok() ? verifier_signature(c.valeur(), s.valeur(), empreinte(k.octets), k.version)
                                           : Resultat<void, std::string>(echec(s.erreur()));
    if (k.erreur.empty()) {
      EXPECT_TRUE(r.ok()) << k.nom << " : " << r.erreur();
    } else {
      ASSERT_FALSE(r.ok()) << k.nom;
      // Only the start is compared, as some messages go on with details.
      EXPECT_EQ(r.erreur().substr(0, k.erreur.size()), k.erreur) << k.nom << " : " << r.erreur();
    }
  }
}

TEST(SignatureMaj, ClesIllisibles) {
  // Three levels of damage: not Base64, a key line too short to hold a key, and a file with a
  // single line.
  for (const std::string& b64 : {std::string("@@"), tests::en_base64("untrusted comment: x\nAAAA\n"),
                                 tests::en_base64("une ligne\n")})
    EXPECT_FALSE(lire_cle_publique(b64).ok()) << b64;
}

TEST(SignatureMaj, ChampVersionDuCommentaire) {
  EXPECT_EQ(version_du_commentaire("vireol version:1.2.0").valeur(), "1.2.0");
  // A tab ends the field just as a space does, and the leading v is kept in the result.
  EXPECT_EQ(version_du_commentaire("version:v2.0.0\tfile:x").valeur(), "v2.0.0");
  const std::string sans = "signature sans version (commentaire de confiance sans « version: »)";
  EXPECT_EQ(version_du_commentaire("timestamp:1 file:paquet").erreur(), sans);
  // The field has to start a word: "version:" inside "maversion:" doesn't count.
  EXPECT_EQ(version_du_commentaire("maversion:1.0.0").erreur(), sans);
  EXPECT_EQ(version_du_commentaire("version:1.0.0 version:2.0.0").erreur(),
            "signature ambiguë (commentaire de confiance avec plusieurs champs « version: »)");
}

}  // namespace
}  // namespace vireol
