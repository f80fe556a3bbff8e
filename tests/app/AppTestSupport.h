// Stand-ins for the application tests: a message pump for the GUI thread, a local HTTP server,
// component lookup by name and screenshots into the test output folder.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace juce {
// The message loop's own step (JUCE's Linux event loop), for tests that are the GUI thread.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace AppTesting {

// The test runs the GUI as the program does: as a standalone application, for which JUCE sets up
// its X error handling (without it a window under a bare X server ends the process).
inline juce::JUCEApplicationBase* NoApplication() { return nullptr; }
inline const bool kRunsAsStandalone = (juce::JUCEApplicationBase::createInstance = &NoApplication, true);

// Serves the GUI thread's messages until the condition holds or the time-out passes.
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!juce::dispatchNextMessageOnSystemQueue(true))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Serves what is already queued (and what that queues in turn) for a short while.
inline void PumpFor(std::chrono::milliseconds time) {
  PumpUntil([] { return false; }, time);
}

template <class T = juce::Component>
T* FindChild(juce::Component& parent, const juce::String& name) {
  for (juce::Component* child : parent.getChildren()) {
    if (child->getName() == name) return dynamic_cast<T*>(child);
    if (T* found = FindChild<T>(*child, name)) return found;
  }
  return nullptr;
}

template <class T>
T* FindTopLevel() {
  for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i) {
    if (auto* window = dynamic_cast<T*>(juce::TopLevelWindow::getTopLevelWindow(i))) return window;
  }
  return nullptr;
}

// Writes the component as it draws to <test output>/<name>.png.
inline std::filesystem::path WriteScreenshot(juce::Component& component, const std::string& name) {
  const char* configured = std::getenv("TAMBORO_TEST_OUTPUT_DIR");
  const std::filesystem::path folder =
      configured != nullptr ? std::filesystem::path(configured)
                            : std::filesystem::path(TAMBORO_RUNTIME_DIR).parent_path() / "test-output/app";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  std::filesystem::remove(file);
  juce::FileOutputStream out{juce::File(file.string())};
  juce::PNGImageFormat png;
  EXPECT_TRUE(out.openedOk() &&
              png.writeImageToStream(component.createComponentSnapshot(component.getLocalBounds()), out))
      << file;
  return file;
}

// An HTTP server on 127.0.0.1 for the version check: answers every request with the given body,
// or, silent, accepts and never answers. Counts the connections it accepted.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::string body, bool silent = false) : body_(std::move(body)), silent_(silent) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "the local HTTP server could not listen";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LocalHttpServer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listener_);
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd pfd{listener_, POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      ++connections_;
      if (silent_) {
        held_.push_back(client);
        continue;
      }
      ReadRequest(client);
      const std::string answer =
          "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body_.size()) +
          "\r\nConnection: close\r\n\r\n" + body_;
      (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }
  // Up to the empty line that ends the request's header.
  static void ReadRequest(int client) {
    std::string request;
    char c = 0;
    while (request.size() < 65536 && request.find("\r\n\r\n") == std::string::npos) {
      pollfd pfd{client, POLLIN, 0};
      if (::poll(&pfd, 1, 2000) <= 0 || ::recv(client, &c, 1, 0) != 1) return;
      request += c;
    }
  }

  std::string body_;
  bool silent_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<int> held_;  // server thread until joined
  std::thread thread_;
};

}  // namespace AppTesting
