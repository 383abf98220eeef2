// Keys and signatures made by the real minisign for the update tests.
#pragma once

#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"

namespace vireol::tests {

inline std::string en_base64(const std::string& octets) {
  std::string s(sodium_base64_ENCODED_LEN(octets.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(s.data(), s.size(), reinterpret_cast<const unsigned char*>(octets.data()),
                    octets.size(), sodium_base64_VARIANT_ORIGINAL);
  s.resize(s.size() - 1);
  return s;
}

struct CleMinisignTest {
  std::filesystem::path publique, secrete;
  std::string base64;  // Base64 of the public-key file, as the configuration holds it
};

// A key pair without a password in `dossier`, files "<nom>.pub" and "<nom>.key".
inline CleMinisignTest generer_cle(const std::filesystem::path& dossier, const std::string& nom) {
  CleMinisignTest c{dossier / (nom + ".pub"), dossier / (nom + ".key"), ""};
  EXPECT_EQ(executer({"minisign", "-G", "-W", "-f", "-p", c.publique.string(), "-s", c.secrete.string()}), 0);
  c.base64 = en_base64(lire_fichier(c.publique));
  return c;
}

// Signs `fichier` and returns the Base64 of the signature file (as a manifest carries it).
inline std::string signer(const CleMinisignTest& cle, const std::filesystem::path& fichier,
                          const std::string& commentaire, bool ancienne = false) {
  const auto sortie = fichier.string() + ".minisig";
  std::vector<std::string> a{"minisign", "-S", "-s", cle.secrete.string(), "-m", fichier.string(),
                             "-x", sortie, "-t", commentaire};
  if (ancienne) a.push_back("-l");
  EXPECT_EQ(executer(a), 0);
  return en_base64(lire_fichier(sortie));
}

}  // namespace vireol::tests
