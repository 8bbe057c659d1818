#pragma once

// Another client of an X server, told by the server of each new owner of the CLIPBOARD selection
// (XFixes). It reads only its own connection, so what it sees reached the server without anyone
// pumping the window's events.
#include <chrono>
#include <memory>
#include <string>

namespace kavlo::test {

class ClipboardOwnerWatch {
  public:
    // Connects to `display` and starts watching; why() says what went wrong otherwise.
    explicit ClipboardOwnerWatch(const std::string& display);
    ~ClipboardOwnerWatch();
    ClipboardOwnerWatch(const ClipboardOwnerWatch&) = delete;
    ClipboardOwnerWatch& operator=(const ClipboardOwnerWatch&) = delete;

    const std::string& why() const { return why_; }
    // True once the server reports a new owner; false when none came within `limit`.
    bool WaitForNewOwner(std::chrono::milliseconds limit);

  private:
    struct Connection;
    std::unique_ptr<Connection> x_;
    std::string why_;
};

}  // namespace kavlo::test
