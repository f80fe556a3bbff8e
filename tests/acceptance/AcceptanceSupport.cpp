#include "tests/acceptance/AcceptanceSupport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "app/ATamboroWindow.h"
#include "core/ALedManager.h"
#include "lcd/AScreen.h"
#include "panel/APanelButtons.h"
#include "panel/APanelLight.h"
#include "panel/ASimLCD.h"
#include "panel/ATamboroView.h"
#include "tests/panel/PanelTestSupport.h"

// Last: the X headers' macros (None, Status, KeyPress...) would break the C++ headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace Acceptance {
namespace {

constexpr const char* kWindowTitle = "Tamboro Virtual";
constexpr auto kPoll = std::chrono::milliseconds(20);

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

// What the program inherits: the tools' paths and the sanitizers' options, nothing of the
// user's desktop (documents folder, install folder, engine choices).
std::vector<std::string> ProgramEnvironment(const std::string& display, const std::filesystem::path& home) {
  std::vector<std::string> environment = {"HOME=" + home.string(), "DISPLAY=" + display,
                                          "XDG_CONFIG_HOME=" + (home / ".config").string(), "LANG=C.UTF-8"};
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  // The window system's own libraries keep memory until exit; only our leaks matter elsewhere.
  std::string asan = "detect_leaks=0";
  if (const char* options = std::getenv("ASAN_OPTIONS")) asan = std::string(options) + ":" + asan;
  environment.push_back("ASAN_OPTIONS=" + asan);
  if (const char* options = std::getenv("UBSAN_OPTIONS")) environment.push_back(std::string("UBSAN_OPTIONS=") + options);
  return environment;
}

// What /proc tells of a process ("pid (name) state parent group ...": the name may hold spaces and
// parentheses); nothing once it is gone.
struct ProcessStat {
  char state = 0;
  pid_t group = 0;
  // A zombie holds nothing (no descriptor, no lock) and waits for whoever adopted it to reap it.
  bool Runs() const { return state != 'Z' && state != 'X'; }
};

std::optional<ProcessStat> ReadProcessStat(const std::filesystem::path& process) {
  std::ifstream in(process / "stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(nameEnd + 1));
  ProcessStat read;
  pid_t parent = 0;
  if (!(fields >> read.state >> parent >> read.group)) return std::nullopt;
  return read;
}

// Whether a process of the group still runs.
bool GroupRuns(pid_t group) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::optional<ProcessStat> stat = ReadProcessStat(entry.path());
    if (stat && stat->group == group && stat->Runs()) return true;
  }
  return false;
}

}  // namespace

bool ProcessRuns(pid_t pid) {
  const std::optional<ProcessStat> stat = ReadProcessStat("/proc/" + std::to_string(pid));
  return stat && stat->Runs();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= end) return condition();
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

void KeepForInspection(const std::filesystem::path& file, const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(PanelTest::OutputFolder(), error);
  std::filesystem::copy_file(file, PanelTest::OutputFolder() / name,
                             std::filesystem::copy_options::overwrite_existing, error);
}

// --- Processes -------------------------------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::filesystem::path& output) {
  // Everything the child needs is made before the fork: between fork and exec it may only make
  // system calls (another thread of the test may hold the allocator's lock).
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  const int out =
      output.empty() ? -1 : ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (!output.empty() && out < 0) return;
  // The child's word that its program did not start: an errno, or nothing once exec closes the pipe.
  int failure[2];
  if (::pipe2(failure, O_CLOEXEC) != 0) {
    if (out >= 0) ::close(out);
    return;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // The child ends with the test process however that ends (a crash runs no destructor): left
    // running, the program and its display would load the machine for the rest of the tests. (The
    // signal comes when the thread that forked ends: the tests start their programs from their own.)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the test process is already gone
    // A process group of its own, so that what it leaves behind can be ended with it (see below).
    ::setpgid(0, 0);
    if (out >= 0 && (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0)) ::_exit(127);
    ::execve(args[0], args.data(), env.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t told = ::write(failure[1], &error, sizeof error);
    ::_exit(127);
  }
  if (out >= 0) ::close(out);
  ::close(failure[1]);
  if (child < 0) {
    ::close(failure[0]);
    return;
  }
  ::setpgid(child, child);  // also here: the group must exist before anyone signals it
  int error = 0;
  ssize_t got;
  do got = ::read(failure[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  ::close(failure[0]);
  if (got > 0) {
    // The program could not be started: nothing runs.
    int status = 0;
    ::waitpid(child, &status, 0);
    return;
  }
  pid_ = child;
}

ChildProcess::~ChildProcess() {
  if (Started() && !HasExited()) {
    Kill(SIGKILL);
    WaitForExit(std::chrono::seconds(10));
  }
  // A child it forked and that never ran its program outlives it: the window system's dark-mode
  // query forks, and under AddressSanitizer the child can hang for ever on an allocator lock that
  // another thread held at the fork, spinning on a core of the machine the next tests run on.
  // The signal only starts their end: until it has come, such a child may still hold what the
  // program held at the fork (the settings' instance lock, which the next start would find taken).
  if (Started()) {
    ::kill(-pid_, SIGKILL);
    WaitUntil([&] { return !GroupRuns(pid_); }, std::chrono::seconds(10));
  }
}

bool ChildProcess::HasExited() {
  if (status_ || !Started()) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (!Started()) return std::nullopt;
  WaitUntil([&] { return HasExited(); }, timeout);
  return status_;
}

void ChildProcess::Kill(int signal) {
  if (Started() && !status_) ::kill(pid_, signal);
}

// --- The display ----------------------------------------------------------------------------------

VirtualDisplay::VirtualDisplay() {
  // Xvfb picks a free display number itself and writes it to the pipe once it listens. Without
  // key repeat (-r): a test thread held off the processor between a key's press and its release
  // (a busy machine) would otherwise have the server repeat the key, and Ctrl+E repeated toggles
  // the edit screen back, Ctrl+S repeated answers the name page it opened.
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten",
                               "tcp", "-r"},
      std::vector<std::string>{}, std::filesystem::path("/dev/null"));
  close(fds[1]);
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end && number.find('\n') == std::string::npos) {
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') != std::string::npos) name_ = ":" + number.substr(0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() {
  if (server_) {
    server_->Kill(SIGTERM);
    if (!server_->WaitForExit(std::chrono::seconds(10))) server_->Kill(SIGKILL);
  }
}

// --- The window -----------------------------------------------------------------------------------

namespace {

// A window may go between listing it and asking about it (an alert closing, the program ending):
// the request fails and the asker sees no window, where Xlib's own handler would end the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

ProgramWindow::ProgramWindow(const std::string& displayName) {
  XSetErrorHandler(&IgnoreXError);
  display_ = XOpenDisplay(displayName.c_str());
}

ProgramWindow::~ProgramWindow() {
  if (display_ != nullptr) XCloseDisplay(AsDisplay(display_));
}

namespace {

// The framework writes the title as UTF-8 text, which XFetchName does not return.
std::string WindowTitle(Display* d, Window w) {
  XTextProperty property;
  if (XGetWMName(d, w, &property) == 0 || property.value == nullptr) return {};
  std::string title(reinterpret_cast<const char*>(property.value), property.nitems);
  XFree(property.value);
  return title;
}

std::vector<Window> MappedTopLevels(Display* d) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> mapped;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return mapped;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
      mapped.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return mapped;
}

}  // namespace

bool ProgramWindow::Find() {
  if (display_ == nullptr) return false;
  for (Window w : MappedTopLevels(AsDisplay(display_)))
    if (WindowTitle(AsDisplay(display_), w) == kWindowTitle) {
      window_ = w;
      return true;
    }
  return false;
}

bool ProgramWindow::IsMapped() {
  if (display_ == nullptr || window_ == 0) return false;
  for (Window w : MappedTopLevels(AsDisplay(display_)))
    if (w == window_) return true;
  return false;
}

std::vector<std::string> ProgramWindow::OtherWindows() {
  std::vector<std::string> titles;
  if (display_ == nullptr) return titles;
  for (Window w : MappedTopLevels(AsDisplay(display_)))
    if (w != window_) titles.push_back(WindowTitle(AsDisplay(display_), w));
  return titles;
}

namespace {

juce::Rectangle<int> WindowBounds(Display* d, Window w) {
  XWindowAttributes attributes;
  if (d == nullptr || w == 0 || XGetWindowAttributes(d, w, &attributes) == 0) return {};
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

}  // namespace

std::vector<juce::Rectangle<int>> ProgramWindow::OtherWindowBounds() {
  std::vector<juce::Rectangle<int>> bounds;
  if (display_ == nullptr) return bounds;
  for (Window w : MappedTopLevels(AsDisplay(display_)))
    if (w != window_) bounds.push_back(WindowBounds(AsDisplay(display_), w));
  return bounds;
}

juce::Rectangle<int> ProgramWindow::Bounds() { return WindowBounds(AsDisplay(display_), window_); }

juce::Point<int> ProgramWindow::PanelOrigin() {
  const juce::Rectangle<int> bounds = Bounds();
  const int border = (bounds.getWidth() - ATamboroView::kWidth) / 2;
  return {bounds.getX() + border, bounds.getBottom() - border - ATamboroView::kHeight};
}

juce::Rectangle<int> ProgramWindow::PanelArea() {
  return juce::Rectangle<int>(ATamboroView::kWidth, ATamboroView::kHeight) + PanelOrigin();
}

juce::Point<int> ProgramWindow::CloseButton() {
  // The window draws its own title bar; the look puts the close button rightmost, as wide as 1.2
  // title-bar heights.
  const juce::Rectangle<int> bounds = Bounds();
  const int border = (bounds.getWidth() - ATamboroView::kWidth) / 2;
  const int height = ATamboroWindow::kTitleBarHeight;
  const int width = static_cast<int>(height * 1.2);
  return {bounds.getRight() - border - width / 2, bounds.getY() + border + height / 2};
}

juce::Point<int> ProgramWindow::FirstMenu() {
  // The menu bar lies between the title bar and the panel; its first title begins at its left end.
  const juce::Rectangle<int> bounds = Bounds();
  const int border = (bounds.getWidth() - ATamboroView::kWidth) / 2;
  const juce::Point<int> panel = PanelOrigin();
  const int barTop = bounds.getY() + border + ATamboroWindow::kTitleBarHeight;
  return {panel.x + 12, (barTop + panel.y) / 2};
}

void ProgramWindow::Press(juce::Point<int> p) {
  Display* d = AsDisplay(display_);
  XTestFakeMotionEvent(d, DefaultScreen(d), p.x, p.y, CurrentTime);
  XSync(d, False);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
}

void ProgramWindow::Release() {
  Display* d = AsDisplay(display_);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

void ProgramWindow::Click(juce::Point<int> p) {
  Press(p);
  Release();
}

void ProgramWindow::KeyDown(const char* keysym) {
  Display* d = AsDisplay(display_);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(keysym)), True, CurrentTime);
  XSync(d, False);
}

void ProgramWindow::KeyUp(const char* keysym) {
  Display* d = AsDisplay(display_);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(keysym)), False, CurrentTime);
  XSync(d, False);
}

juce::Image ProgramWindow::Capture(juce::Rectangle<int> r) {
  Display* d = AsDisplay(display_);
  juce::Image picture(juce::Image::RGB, std::max(1, r.getWidth()), std::max(1, r.getHeight()), true);
  if (d == nullptr || r.isEmpty()) return picture;
  XImage* image = XGetImage(d, DefaultRootWindow(d), r.getX(), r.getY(), static_cast<unsigned>(r.getWidth()),
                            static_cast<unsigned>(r.getHeight()), AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  // A 24-bit TrueColor screen: red, green and blue in the masks' bytes.
  for (int y = 0; y < r.getHeight(); ++y)
    for (int x = 0; x < r.getWidth(); ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture.setPixelAt(x, y,
                         juce::Colour(static_cast<juce::uint8>((pixel & image->red_mask) >> 16),
                                      static_cast<juce::uint8>((pixel & image->green_mask) >> 8),
                                      static_cast<juce::uint8>(pixel & image->blue_mask)));
    }
  XDestroyImage(image);
  return picture;
}

// --- The panel's layout ---------------------------------------------------------------------------

const PanelLayout& PanelLayout::Get() {
  static const PanelLayout layout = [] {
    PanelLayout made;
    ALedManager::SetInstance(std::make_unique<ALedManager>());
    {
      PanelTest::RecordingFirmware firmware;
      ATamboroView view(firmware);
      view.setSize(ATamboroView::kWidth, ATamboroView::kHeight);
      made.lcd = view.GetLcd()->getBounds();
      for (int n = 0; n < 13; ++n) made.pads.push_back(view.GetPad(n)->getBounds());
      std::map<juce::String, juce::Rectangle<int>> buttons;
      std::function<void(juce::Component&)> collect = [&](juce::Component& parent) {
        for (juce::Component* c : parent.getChildren()) {
          if (c->getName().isNotEmpty() && !buttons.count(c->getName()))
            buttons[c->getName()] = view.getLocalArea(c->getParentComponent(), c->getBounds());
          if (const auto* light = dynamic_cast<const APanelLight*>(c))
            buttons["light " + juce::String(light->GetLedName())] =
                view.getLocalArea(c->getParentComponent(), c->getBounds());
          collect(*c);
        }
      };
      collect(view);
      // Small controls only: the file tree and the LCD show content of their own.
      // Their middle half: rounded corners and shadows let the skin through.
      const auto middle = [](juce::Rectangle<int> r) {
        return r.reduced(r.getWidth() / 4, r.getHeight() / 4);
      };
      for (const juce::Rectangle<int>& pad : made.pads) made.controls.push_back(middle(pad));
      for (const auto& [name, area] : buttons)
        if (!area.intersects(made.lcd) && area.getWidth() < 200 && area.getHeight() < 200 && !area.isEmpty())
          made.controls.push_back(middle(area));
      made.button = [buttons](const juce::String& name) {
        const auto found = buttons.find(name);
        return found == buttons.end() ? juce::Rectangle<int>() : found->second;
      };
      made.picture = PanelTest::Snapshot(view);
    }
    ALedManager::SetInstance(nullptr);
    return made;
  }();
  return layout;
}

// --- What a user does on the panel ----------------------------------------------------------------

namespace {

// The user's own pace between two presses (see the header). Not a wait for the program.
void Pace() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

}  // namespace

void Key(ProgramWindow& window, const char* keysym, const char* modifier, std::chrono::milliseconds held) {
  if (modifier != nullptr) window.KeyDown(modifier);
  window.KeyDown(keysym);
  if (held.count() > 0) std::this_thread::sleep_for(held);  // the finger on the key
  window.KeyUp(keysym);
  if (modifier != nullptr) window.KeyUp(modifier);
  Pace();
}

void TypeText(ProgramWindow& window, const std::string& text) {
  for (char c : text) {
    const bool capital = std::isupper(static_cast<unsigned char>(c)) != 0;
    const char keysym[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(c))), 0};
    Key(window, keysym, capital ? "Shift_L" : nullptr);
  }
}

void ClickButton(ProgramWindow& window, const char* name) {
  const juce::Rectangle<int> button = PanelLayout::Get().button(name);
  ASSERT_FALSE(button.isEmpty()) << "the panel has no button named \"" << name << "\"";
  window.Click(window.PanelOrigin() + button.getCentre());
  Pace();
}

juce::Rectangle<int> LcdOnScreen(ProgramWindow& window) { return PanelLayout::Get().lcd + window.PanelOrigin(); }

juce::Image CaptureLcd(ProgramWindow& window) { return window.Capture(LcdOnScreen(window)); }

void TouchLcd(ProgramWindow& window, juce::Point<int> lcdPoint) {
  window.Click(LcdOnScreen(window).getPosition() + lcdPoint);
  Pace();
}

void TapSoftKey(ProgramWindow& window, int key) {
  // Where every page puts its soft keys: the screen base class's own boxes.
  struct AnyPage : AScreen {
    void Paint(ALcdCanvas&) override {}
  };
  static AnyPage page;
  const ALcdRect box = page.GetSoftKey(static_cast<unsigned>(key))->GetBounds();
  TouchLcd(window, {box.x + box.width / 2, box.y + box.height / 2});
}

double MatchingShare(const juce::Image& a, const juce::Image& b, int tolerance,
                     std::optional<juce::Rectangle<int>> leaveOut) {
  if (a.getBounds() != b.getBounds()) return 0.0;
  long same = 0, counted = 0;
  for (int y = 0; y < a.getHeight(); ++y)
    for (int x = 0; x < a.getWidth(); ++x) {
      if (leaveOut && leaveOut->contains(x, y)) continue;
      const juce::Colour p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
      ++counted;
      if (std::abs(p.getRed() - q.getRed()) <= tolerance && std::abs(p.getGreen() - q.getGreen()) <= tolerance &&
          std::abs(p.getBlue() - q.getBlue()) <= tolerance)
        ++same;
    }
  return counted == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(counted);
}

double MatchingShareWithin(const juce::Image& a, const juce::Image& b, int tolerance,
                           const std::vector<juce::Rectangle<int>>& areas) {
  if (a.getBounds() != b.getBounds()) return 0.0;
  juce::RectangleList<int> counted;
  for (const juce::Rectangle<int>& area : areas) counted.addWithoutMerging(area.getIntersection(a.getBounds()));
  counted.consolidate();
  long same = 0, total = 0;
  for (const juce::Rectangle<int>& r : counted)
    for (int y = r.getY(); y < r.getBottom(); ++y)
      for (int x = r.getX(); x < r.getRight(); ++x) {
        const juce::Colour p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
        ++total;
        if (std::abs(p.getRed() - q.getRed()) <= tolerance && std::abs(p.getGreen() - q.getGreen()) <= tolerance &&
            std::abs(p.getBlue() - q.getBlue()) <= tolerance)
          ++same;
      }
  return total == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(total);
}

// --- A run of the program -------------------------------------------------------------------------

std::filesystem::path ProgramRun::DocumentsFolder(const std::filesystem::path& home) {
  return home / "Documents/Morvane/Virtual Tamboro";
}

std::filesystem::path ProgramRun::SettingsFile(const std::filesystem::path& home) {
  return DocumentsFolder(home) / "TamboroSettings.xml";
}

void ProgramRun::ChooseFakeDriver(const std::filesystem::path& home, const std::filesystem::path& heard) {
  TestSupport::WriteFile(DocumentsFolder(home) / ".engine/engine.conf",
                         "<engine_preferences><audio_engine><audio_driver>Fake</audio_driver>"
                         "<fake_driver_output>" +
                             heard.string() + "</fake_driver_output></audio_engine></engine_preferences>\n");
}

ProgramRun::ProgramRun(const std::string& displayName, const std::filesystem::path& home, const std::string& step)
    : display_(displayName), home_(home), step_(step), output_(home / ("output-" + step + ".txt")) {}

ProgramRun::~ProgramRun() {
  window_.reset();
  process_.reset();
}

bool ProgramRun::Start() {
  std::filesystem::create_directories(home_);
  std::vector<std::string> environment = ProgramEnvironment(display_, home_);
  environment.insert(environment.end(), extraEnvironment_.begin(), extraEnvironment_.end());
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{TAMBORO_PROGRAM}, environment, output_);
  window_ = std::make_unique<ProgramWindow>(display_);
  return process_->Started() && window_->IsOpen();
}

bool ProgramRun::WaitForWindow(std::chrono::seconds timeout) {
  return WaitUntil([&] { return window_->Find() || process_->HasExited(); }, timeout) && !process_->HasExited();
}

std::string ProgramRun::Output() const {
  std::ifstream in(output_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ProgramRun::WritePicture(const std::string& what) {
  if (!window_ || !window_->Find()) return;
  PanelTest::WritePng(window_->Capture(window_->Bounds()), step_ + "-" + what);
}

// --- What was heard -------------------------------------------------------------------------------

Heard Heard::Read(const std::filesystem::path& file) {
  Heard heard;
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
  if (handle == nullptr) return heard;
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  heard.valid = info.channels == 2 && sf_readf_float(handle, interleaved.data(), info.frames) == info.frames;
  sf_close(handle);
  heard.rate = info.samplerate;
  if (!heard.valid) return heard;
  for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
    heard.left.push_back(interleaved[i]);
    heard.right.push_back(interleaved[i + 1]);
  }
  return heard;
}

float Heard::Peak(std::size_t from, std::size_t to) const {
  float peak = 0.0f;
  for (std::size_t i = from; i < std::min(to, Frames()); ++i)
    peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
  return peak;
}

std::vector<std::size_t> Onsets(const Heard& heard, float threshold, std::size_t minimumGap) {
  // A hit rises within a few milliseconds; a sound still ringing from the last one does not.
  constexpr std::size_t kWindow = 128;
  constexpr std::size_t kLookBack = 4;  // windows, about 12 ms
  constexpr float kRise = 2.0f;
  std::vector<float> envelope;
  for (std::size_t from = 0; from < heard.Frames(); from += kWindow) envelope.push_back(heard.Peak(from, from + kWindow));
  std::vector<std::size_t> onsets;
  for (std::size_t w = 0; w < envelope.size(); ++w) {
    float before = 0.0f;
    for (std::size_t back = 1; back <= kLookBack && back <= w; ++back) before = std::max(before, envelope[w - back]);
    const float level = std::max(threshold, kRise * before);
    if (envelope[w] < level) continue;
    std::size_t frame = w * kWindow;
    while (frame < heard.Frames() && std::max(std::abs(heard.left[frame]), std::abs(heard.right[frame])) < level) ++frame;
    if (!onsets.empty() && frame < onsets.back() + minimumGap) continue;
    onsets.push_back(frame);
  }
  return onsets;
}

// --- Shared by the tests ----------------------------------------------------------------------------

bool IsDrawn(const juce::Image& picture) {
  // A quarter of a grid of sampled pixels brighter than black.
  int sampled = 0, lit = 0;
  for (int y = 0; y < picture.getHeight(); y += 4)
    for (int x = 0; x < picture.getWidth(); x += 4, ++sampled) lit += picture.getPixelAt(x, y).getBrightness() > 0.1f;
  return lit * 4 > sampled;
}

bool WaitForThePanel(ProgramWindow& window, std::chrono::milliseconds timeout, double* share) {
  const PanelLayout& layout = PanelLayout::Get();
  double seen = 0.0;
  const bool shown = WaitUntil(
      [&] {
        seen = MatchingShareWithin(window.Capture(window.PanelArea()), layout.picture, 8, layout.controls);
        return seen >= 0.9;
      },
      timeout);
  if (share != nullptr) *share = seen;
  return shown;
}

void ProgramTest::SetUp() {
  ASSERT_FALSE(display.Name().empty()) << "no virtual X display (Xvfb) could be started";
  ProgramRun::ChooseFakeDriver(home, heard);
}

}  // namespace Acceptance

namespace Acceptance {

// --- Panel lights ---------------------------------------------------------------------------------

LightProbes LightProbes::Of(const std::string& ledName, bool held) {
  PanelLayout::Get();
  LightProbes made;
  ALedManager::SetInstance(std::make_unique<ALedManager>());
  {
    PanelTest::RecordingFirmware firmware;
    ATamboroView view(firmware);
    view.setSize(ATamboroView::kWidth, ATamboroView::kHeight);
    std::function<ALightButton*(juce::Component&)> find = [&](juce::Component& parent) -> ALightButton* {
      for (juce::Component* c : parent.getChildren()) {
        if (auto* light = dynamic_cast<ALightButton*>(c); light != nullptr && light->GetLedName() == ledName)
          return light;
        if (ALightButton* inside = find(*c)) return inside;
      }
      return nullptr;
    };
    if (ALightButton* button = find(view)) {
      made.area = view.getLocalArea(button->getParentComponent(), button->getBounds());
      // The button as it draws itself dark and lit, or (held) dark at rest and held down; its
      // pictures placed as it places them.
      const auto snapshot = [&](bool lit, bool down) {
        button->setToggleState(lit, juce::dontSendNotification);
        button->setState(down ? juce::Button::buttonDown : juce::Button::buttonNormal);
        return PanelTest::Snapshot(*button);
      };
      const juce::Image dark = snapshot(false, false);
      const juce::Image lit = held ? snapshot(false, true) : snapshot(true, false);
      button->setToggleState(false, juce::dontSendNotification);
      button->setState(juce::Button::buttonNormal);
      for (int y = 0; y < std::min({dark.getHeight(), lit.getHeight(), made.area.getHeight()}); ++y)
        for (int x = 0; x < std::min({dark.getWidth(), lit.getWidth(), made.area.getWidth()}); ++x) {
          const juce::Colour d = dark.getPixelAt(x, y), l = lit.getPixelAt(x, y);
          if (d.getAlpha() != 255 || l.getAlpha() != 255) continue;
          const int difference = std::abs(d.getRed() - l.getRed()) + std::abs(d.getGreen() - l.getGreen()) +
                                 std::abs(d.getBlue() - l.getBlue());
          if (difference < 96) continue;
          made.points.push_back(made.area.getPosition() + juce::Point<int>(x, y));
          made.lit.push_back(l);
          made.dark.push_back(d);
        }
    }
  }
  ALedManager::SetInstance(nullptr);
  return made;
}

double LightProbes::LitShare(ProgramWindow& window) const {
  return LitShare(window.Capture(area + window.PanelOrigin()), area.getPosition());
}

double LightProbes::LitShare(const juce::Image& picture, juce::Point<int> origin) const {
  if (points.empty()) return 0.0;
  const auto distance = [](juce::Colour a, juce::Colour b) {
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
  };
  int shown = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const juce::Colour c = picture.getPixelAt(points[i].x - origin.x, points[i].y - origin.y);
    if (distance(c, lit[i]) < distance(c, dark[i])) ++shown;
  }
  return static_cast<double>(shown) / static_cast<double>(points.size());
}

const LightProbes& Light(const std::string& ledName, bool held) {
  static std::map<std::pair<std::string, bool>, LightProbes> lights;  // the test's thread only
  auto found = lights.find({ledName, held});
  if (found == lights.end())
    found = lights.emplace(std::make_pair(ledName, held), LightProbes::Of(ledName, held)).first;
  return found->second;
}

}  // namespace Acceptance
