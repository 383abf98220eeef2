// How the core sends events to the pages and to in-process listeners.
// The webview shell provides the real table; tests pass a recording fake.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace vireol {

struct Emetteur {
  // To every page and every in-process listener. Returns false when the shell refused it.
  std::function<bool(const std::string& nom, const nlohmann::ordered_json& charge)> tous;
  // To the page of one window (by label) only.
  std::function<bool(const std::string& label, const std::string& nom,
                     const nlohmann::ordered_json& charge)>
      fenetre;
};

}  // namespace vireol
