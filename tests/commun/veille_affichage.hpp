// A watch over the display's answers, for the desktop tests: a thread of its own reads a few
// pixels of the screen, on a connection of its own, every 10 ms, and keeps its longest read. A
// client that holds the server (XGrabServer) stops every other client's requests for as long as
// it holds it: this read with them.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace vireol::tests {

class VeilleAffichage {
 public:
  // Starts the watch on DISPLAY; without a connection it watches nothing (`lectures` stays 0).
  VeilleAffichage();
  ~VeilleAffichage();
  VeilleAffichage(const VeilleAffichage&) = delete;
  VeilleAffichage& operator=(const VeilleAffichage&) = delete;

  // Stops the watch (once); the longest read.
  std::chrono::milliseconds arreter();
  std::chrono::milliseconds pire() const { return std::chrono::milliseconds(pire_ms_.load()); }
  int lectures() const { return lectures_.load(); }

 private:
  struct Connexion;
  std::unique_ptr<Connexion> connexion_;
  std::atomic<bool> fin_{false};
  std::atomic<long long> pire_ms_{0};
  std::atomic<int> lectures_{0};
  std::thread fil_;
};

// The longest a read of the screen may take while the program runs. Reads here take a few
// milliseconds, some tens on a loaded machine; a server held by a client stops them for as long
// as it holds it, which took the display away from the user for 1.5 s and more.
inline constexpr std::chrono::milliseconds lecture_ecran_max{1000};

}  // namespace vireol::tests
