// Settings that only the tests may use: forcing the way the external programs are confined (or
// not confining them), forcing the version of the kernel's rules, switching the documents' passes
// off, putting stand-ins in front of the program's own helper programs. The test executables allow
// them as they start; the program a user runs never does, so setting the variables there changes
// nothing.
#pragma once

namespace vireol {

// Allows the settings below for the rest of this process's life (the tests' main calls it).
void permettre_reglages_de_test();

// The value of the environment variable `nom` when the settings are allowed, else none.
const char* reglage_de_test(const char* nom);

}  // namespace vireol
