/*
 * Answers whether the X display named by DISPLAY can be opened by loading the X library at run
 * time and calling its open function. A successful connection is kept in one file-wide record
 * until ReleaseDisplayCheck closes it. A later successful check releases the earlier one first, so
 * this file holds at most one connection at a time.
 */
#include "platform/Display.h"

#include <dlfcn.h>

#include <cstdlib>

namespace Platform {
namespace {

constexpr const char* kX11Library = "libX11.so.6";
using OpenDisplayFunction = void* (*)(const char*);
using CloseDisplayFunction = int (*)(void*);

// The connection of the last check that succeeded, with what closes it.
struct CheckedDisplay {
  void* library = nullptr;
  void* display = nullptr;
  CloseDisplayFunction close = nullptr;
};
// Holds the library, the display and the close function together. It is empty when nothing is
// held, which is the state ReleaseDisplayCheck restores.
CheckedDisplay gChecked;

}  // namespace

bool CanOpenDisplay(std::string& reason) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    reason = "DISPLAY is not set; start the program in a desktop session, or inside xvfb-run";
    return false;
  }
  // The window system's library is loaded only for this question, as the GUI library does.
  void* library = ::dlopen(kX11Library, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    reason = std::string("the X11 library cannot be loaded (") + kX11Library + ")";
    return false;
  }
  const auto open = reinterpret_cast<OpenDisplayFunction>(::dlsym(library, "XOpenDisplay"));
  const auto close = reinterpret_cast<CloseDisplayFunction>(::dlsym(library, "XCloseDisplay"));
  // With either symbol missing no open is tried, and the library is closed below just as for a
  // display that fails to open.
  void* display = (open != nullptr && close != nullptr) ? open(name) : nullptr;
  if (display == nullptr) {
    ::dlclose(library);
    reason = std::string("cannot open the X display \"") + name + "\"";
    return false;
  }
  // Releasing before storing keeps a repeated check from leaking the connection it replaces.
  ReleaseDisplayCheck();
  gChecked = {library, display, close};
  return true;
}

void ReleaseDisplayCheck() {
  if (gChecked.display != nullptr) gChecked.close(gChecked.display);
  if (gChecked.library != nullptr) ::dlclose(gChecked.library);
  gChecked = {};
}

}  // namespace Platform
