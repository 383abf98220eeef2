// An open file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vireol {

// An open file descriptor, closed when it goes out of scope.
class Descripteur {
 public:
  explicit Descripteur(int fd = -1) : fd_(fd) {}
  Descripteur(Descripteur&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}
  Descripteur& operator=(Descripteur&& autre) noexcept {
    if (this != &autre) {
      fermer();
      fd_ = std::exchange(autre.fd_, -1);
    }
    return *this;
  }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  ~Descripteur() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ouvert() const { return fd_ >= 0; }
  // Hands the descriptor over to its new owner.
  int lacher() { return std::exchange(fd_, -1); }
  // Closes now and reports the failure of the close as an errno value (0 when none).
  int fermer() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

}  // namespace vireol
