/*
 * Reads minisign public keys and signatures, hashes a package with BLAKE2b and decides whether the
 * signature holds for that hash and for a given release. The two readers undo an outer Base64
 * layer, split the text into lines, then decode the inner fields into fixed arrays. The hash is
 * fed in pieces and closed once, and its result goes to the check together with the parsed key and
 * signature. The version is read from the trusted comment only after the signature over that
 * comment has held.
 */
#include "maj/signature.hpp"

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace vireol {

namespace {

void initialiser_sodium() {
  // Threads that arrive together wait here until the first has run the initialisation, so none
  // goes on to libsodium too early.
  static std::once_flag fait;
  std::call_once(fait, [] {
    // Verifying needs no randomness: a failure here (no entropy source) changes nothing for it.
    [[maybe_unused]] const int r = sodium_init();
  });
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view texte) {
  // Room for the longest decoding: 56 characters give 56 / 4 * 3 + 3 = 45 bytes, where at most 42
  // are needed. The real size is set below.
  std::vector<std::uint8_t> sortie(texte.size() / 4 * 3 + 3);
  std::size_t taille = 0;
  const char* fin = nullptr;
  // Line ends inside the text are skipped. With an end pointer given, libsodium reports success
  // even when it stops at a foreign character, so the pointer must also have reached the end of
  // the text.
  if (sodium_base642bin(sortie.data(), sortie.size(), texte.data(), texte.size(), "\r\n", &taille,
                        &fin, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fin != texte.data() + texte.size())
    return std::nullopt;
  sortie.resize(taille);
  return sortie;
}

// The views point into the caller's text, which must outlive them. A final line end adds no empty
// line: "a\nb\n" gives two lines, as "a\nb" does, while "a\n\n" gives "a" and "".
std::vector<std::string_view> lignes(std::string_view texte) {
  std::vector<std::string_view> l;
  while (!texte.empty()) {
    std::size_t fin = texte.find('\n');
    std::string_view ligne = texte.substr(0, fin);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    l.push_back(ligne);
    if (fin == std::string_view::npos) break;
    texte.remove_prefix(fin + 1);
  }
  return l;
}

// This prefix ends with the text of the next one, so the readers compare from the start of a line
// and never search within it.
constexpr std::string_view NON_FIABLE = "untrusted comment: ";
constexpr std::string_view FIABLE = "trusted comment: ";

std::string_view sans_v(std::string_view v) {
  if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
  return v;
}

}  // namespace

Resultat<CleMinisign, std::string> lire_cle_publique(std::string_view base64_fichier) {
  const std::string illisible = "clé publique de mise à jour illisible";
  auto fichier = base64(base64_fichier);
  if (!fichier) return echec(illisible);
  std::string texte(fichier->begin(), fichier->end());
  auto l = lignes(texte);
  if (l.size() != 2 || l[0].substr(0, NON_FIABLE.size()) != NON_FIABLE) return echec(illisible);
  auto cle = base64(l[1]);
  // 42 bytes: 2 of algorithm, 8 of key id, 32 of Ed25519 key. The exact size makes the fixed
  // copies below stay in bounds.
  if (!cle || cle->size() != 42) return echec(illisible);
  if ((*cle)[0] != 'E' || (*cle)[1] != 'd') return echec(illisible + " (algorithme inconnu)");
  CleMinisign c;
  std::memcpy(c.id.data(), cle->data() + 2, 8);
  std::memcpy(c.cle.data(), cle->data() + 10, 32);
  return c;
}

Resultat<SignatureMinisign, std::string> lire_signature(std::string_view base64_fichier) {
  const std::string illisible = "signature illisible";
  auto fichier = base64(base64_fichier);
  if (!fichier) return echec(illisible + " (Base64 invalide)");
  std::string texte(fichier->begin(), fichier->end());
  auto l = lignes(texte);
  if (l.size() != 4 || l[0].substr(0, NON_FIABLE.size()) != NON_FIABLE ||
      l[2].substr(0, FIABLE.size()) != FIABLE)
    return echec(illisible + " (fichier de signature attendu)");
  auto sig = base64(l[1]);
  auto globale = base64(l[3]);
  // The first block is 2 + 8 + 64 = 74 bytes (algorithm, key id, signature); the second is a bare
  // 64-byte signature.
  if (!sig || sig->size() != 74 || !globale || globale->size() != 64) return echec(illisible);
  SignatureMinisign s;
  // Kept as read: verifier_signature refuses the algorithms it does not take, each with its own
  // message.
  s.algorithme = {char((*sig)[0]), char((*sig)[1])};
  std::memcpy(s.id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  s.commentaire = std::string(l[2].substr(FIABLE.size()));
  std::memcpy(s.globale.data(), globale->data(), 64);
  return s;
}

HachageBlake2b::HachageBlake2b() {
  initialiser_sodium();
  crypto_generichash_init(&etat_, nullptr, 0, 64);
}

void HachageBlake2b::ajouter(const void* donnees, std::size_t taille) {
  crypto_generichash_update(&etat_, static_cast<const unsigned char*>(donnees), taille);
}

Empreinte HachageBlake2b::finir() {
  Empreinte e{};
  // The length must be the 64 given to the init call. This closes the state, so one object hashes
  // one message.
  crypto_generichash_final(&etat_, e.data(), e.size());
  return e;
}

Resultat<std::string, std::string> version_du_commentaire(std::string_view c) {
  constexpr std::string_view CHAMP = "version:";
  std::string trouvee;
  int n = 0;
  std::size_t i = 0;
  while (i < c.size()) {
    while (i < c.size() && (c[i] == ' ' || c[i] == '\t')) ++i;
    std::size_t debut = i;
    while (i < c.size() && c[i] != ' ' && c[i] != '\t') ++i;
    std::string_view mot = c.substr(debut, i - debut);
    // Only a whole word that starts with the field name counts: "timestamp:1 version:v1.2.3" gives
    // "v1.2.3". The scan goes on after a match so that a second field is noticed.
    if (mot.substr(0, CHAMP.size()) == CHAMP) {
      ++n;
      trouvee = std::string(mot.substr(CHAMP.size()));
    }
  }
  if (n == 0)
    return echec(std::string("signature sans version (commentaire de confiance sans « version: »)"));
  if (n > 1)
    return echec(std::string(
        "signature ambiguë (commentaire de confiance avec plusieurs champs « version: »)"));
  return trouvee;
}

Resultat<void, std::string> verifier_signature(const CleMinisign& cle, const SignatureMinisign& sig,
                                               const Empreinte& empreinte, std::string_view version) {
  initialiser_sodium();
  if (sig.algorithme[0] == 'E' && sig.algorithme[1] == 'd')
    return echec(std::string("signature non préhachée refusée (signer sans -l)"));
  if (sig.algorithme[0] != 'E' || sig.algorithme[1] != 'D')
    return echec(std::string("signature illisible (algorithme inconnu)"));
  if (sig.id != cle.id) return echec(std::string("signature faite avec une autre clé"));
  if (crypto_sign_verify_detached(sig.signature.data(), empreinte.data(), empreinte.size(),
                                  cle.cle.data()) != 0)
    return echec(std::string("signature invalide : le paquet ne correspond pas à sa signature"));
  // The second signature covers the 64 bytes of the first followed by the comment, which ties this
  // comment to this package.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.commentaire.begin(), sig.commentaire.end());
  if (crypto_sign_verify_detached(sig.globale.data(), global.data(), global.size(),
                                  cle.cle.data()) != 0)
    return echec(std::string("signature invalide : commentaire de confiance altéré"));
  // Read in place (not through ESSAYER, which g++ 12 at -O2 takes for a read of an
  // uninitialised string).
  const auto lue = version_du_commentaire(sig.commentaire);
  if (!lue.ok()) return echec(lue.erreur());
  const std::string& signee = lue.valeur();
  // Compared as text, not as ordered versions: "v1.2.3" matches "1.2.3", but "1.2.3+5" does not.
  if (sans_v(signee) != sans_v(version))
    return echec("signature d'une autre version (" + std::string(sans_v(signee)) + " au lieu de " +
                 std::string(sans_v(version)) + ")");
  return {};
}

}  // namespace vireol
