// A watch over the display's answers, for the desktop tests: a thread of its own reads a few
// pixels of the screen, on a connection of its own, every 10 ms, and keeps its longest read. A
// client that holds the server (XGrabServer) stops every other client's requests for as long as
// it holds it: this read with them.
//
// On a loaded machine a read also waits for a processor: the X server's, or this thread's, ready
// to run and not running. That wait is the machine's, not a client's doing; the kernel counts it
// for each thread (/proc/<pid>/schedstat), and the watch keeps apart the longest read less it:
// the time the server spent on other clients' requests, or held by one of them, before answering.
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
  // The longest read less the time the server and this thread waited for a processor during
  // it. The whole read when those waits cannot be read (a server on another machine, a kernel
  // that does not count them).
  std::chrono::milliseconds pire_hors_attente() const {
    return std::chrono::milliseconds(pire_hors_attente_ms_.load());
  }
  int lectures() const { return lectures_.load(); }

 private:
  struct Connexion;
  std::unique_ptr<Connexion> connexion_;
  std::atomic<bool> fin_{false};
  std::atomic<long long> pire_ms_{0};
  std::atomic<long long> pire_hors_attente_ms_{0};
  std::atomic<int> lectures_{0};
  std::thread fil_;
};

// The longest a read of the screen may take while the program runs. Reads here take a few
// milliseconds, some tens on a loaded machine; a server held by a client stops them for as long
// as it holds it, which took the display away from the user for 1.5 s and more.
inline constexpr std::chrono::milliseconds lecture_ecran_max{1000};
// The longest the server may leave a read unanswered for other clients' work while the program
// opens a window, its waits for a processor left out. Measured on this machine during cold
// starts with the wheel opening (no window manager, openbox, openbox and picom; idle and under
// eight processor-bound workers): up to about 140 ms, against 200 ms and more for the whole read
// under load, with or without the program.
inline constexpr std::chrono::milliseconds lecture_ecran_max_hors_attente{200};

}  // namespace vireol::tests
