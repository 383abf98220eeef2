// The desktop side of `airDrop`: the portal's Email interface on the session bus (GDBus), the
// attachments handed over as read-only descriptors; xdg-email when no portal answers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "actions/partage.hpp"

namespace vireol {

class Application;
struct TableActions;

// Whether org.freedesktop.portal.Email answers on the session bus.
bool portail_email_present();

// ComposeEmail with the subject and the files as "attachment_fds".
ResultatVide composer_par_portail(const std::string& sujet,
                                  const std::vector<std::filesystem::path>& fichiers);

// The portal, xdg-email; `annoncer` and `lancer` left to the caller.
PortsPartage ports_partage_systeme();

// Fills the action `airDrop` of the action table.
void remplir_action_partager(Application& app, TableActions& actions);

}  // namespace vireol
