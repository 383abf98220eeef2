// The two URI schemes of the shell: "app" (the page store) and "fichier" (local files).
#pragma once

#include <cstdint>
#include <string>

namespace vireol {

class Application;

// Registers both schemes on the web context, as secure and CORS-enabled. Once per process.
void enregistrer_schemas(Application& app);

}  // namespace vireol
