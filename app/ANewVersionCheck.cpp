/*
 * Asks a version host for the current version on a worker thread and, back on the GUI thread,
 * offers a newer one in a dialog. CheckForNewVersion reads the host from the settings and builds
 * an ANewVersionCheck, whose thread runs FetchLatestVersion and posts the result with callAsync.
 * FetchLatestVersion does a bounded download, an XML parse and IsVersionOlder. The check and its
 * thread share a Shared block: cancelled and owner are touched on the GUI thread, while finished
 * and requestEnded are atomics read across threads. ShowNewVersionDialog launches
 * ANewVersionDialog asynchronously, and the dialog's destructor writes a ticked skip into the
 * settings.
 */
#include "app/ANewVersionCheck.h"

#include <tinyxml.h>

#include <cstdio>

#include "core/ALog.h"
#include "core/AUtilities.h"
#include "firmware/ASystemSettings.h"
#include "engine/sound/LocalFileMng.h"

namespace {

// Appended to the host's address by VersionDocumentUrl and ProductPageUrl.
constexpr const char* kVersionDocumentPath = "/version/VirtualTamboro.xml";
constexpr const char* kProductPagePath = "/VirtualTamboro";
constexpr const char* kDialogTitle = "Update Available";

// Text colour of the dialog's labels and of the skip box.
const juce::Colour kAzure(240, 255, 255);

struct VersionFields {
  unsigned char major = 0;
  unsigned char minor = 0;
  unsigned char patch = 0;
  char stage = 0;
  unsigned short build = 0;
};

// Each of major, minor and patch is one character, compared by its character code: "1.2.3b45"
// gives '1', '2', '3', stage 'b' and build 45.
VersionFields ScanVersion(const std::string& text) {
  VersionFields v;
  char major = 0, minor = 0, patch = 0;
  // The scan stops at the first field that does not match; the fields after it stay 0.
  std::sscanf(text.c_str(), "%c.%c.%c%c%hu", &major, &minor, &patch, &v.stage, &v.build);
  v.major = static_cast<unsigned char>(major);
  v.minor = static_cast<unsigned char>(minor);
  v.patch = static_cast<unsigned char>(patch);
  return v;
}

std::string SiteUrl(const std::string& host) {
  return host.find("://") != std::string::npos ? host : "http://" + host;
}

void StyleLabel(juce::Label& label, float height, juce::Justification justification) {
  label.setFont(juce::Font(height, juce::Font::plain));
  label.setJustificationType(justification);
  label.setEditable(false, false, false);
  label.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
  label.setColour(juce::Label::textColourId, kAzure);
  label.setColour(juce::TextEditor::textColourId, juce::Colours::black);
  label.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
}

}  // namespace

int VersionStageRank(char letter) {
  // The cast keeps std::tolower's argument in range for negative chars; 'B' and 'b' rank alike.
  switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 'd':
      return 0;
    case 'a':
      return 1;
    case 'b':
      return 2;
    case 'f':
      return 3;
    default:
      return 4;
  }
}

bool IsVersionOlder(const std::string& a, const std::string& b) {
  const VersionFields x = ScanVersion(a);
  const VersionFields y = ScanVersion(b);
  if (x.major != y.major) return x.major < y.major;
  if (x.minor != y.minor) return x.minor < y.minor;
  if (x.patch != y.patch) return x.patch < y.patch;
  // Only the lower rank wins here; a higher rank on a's side falls through to the line below and
  // returns false. For example, "1.2.3a5" against "1.2.3b1" gives ranks 1 and 2, so the result is
  // true.
  if (VersionStageRank(x.stage) < VersionStageRank(y.stage)) return true;
  // Two letters of one order, or one letter in two cases, are not comparable: not older.
  if (x.stage != y.stage) return false;
  // Same stage letter: "1.2.3b4" is older than "1.2.3b12", since 4 < 12.
  return x.build < y.build;
}

std::string VersionDocumentUrl(const std::string& host) { return SiteUrl(host) + kVersionDocumentPath; }

std::string ProductPageUrl(const std::string& host) { return SiteUrl(host) + kProductPagePath; }

std::string FetchLatestVersion(const std::string& host, const std::string& runningVersion) {
  // Taken before connecting, so the connect counts against the same 3000 ms as the download.
  const auto deadline = std::chrono::steady_clock::now() + ANewVersionCheck::kTimeout;
  const juce::URL url(juce::String(VersionDocumentUrl(host)));
  const auto options = juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                           .withConnectionTimeoutMs(static_cast<int>(ANewVersionCheck::kTimeout.count()));
  const std::unique_ptr<juce::InputStream> stream = url.createInputStream(options);
  // No stream means the connection or request failed; the check stays silent.
  if (stream == nullptr) return {};
  // The time-out covers the whole answer, not only each read: a server that trickles bytes gives up too.
  juce::MemoryOutputStream answer;
  char buffer[4096];
  while (!stream->isExhausted() && std::chrono::steady_clock::now() < deadline) {
    const int read = stream->read(buffer, sizeof buffer);
    // Zero or a negative count ends the download, whether from an error or the end of the data.
    if (read <= 0) break;
    answer.write(buffer, static_cast<std::size_t>(read));
    if (answer.getDataSize() > (1u << 20)) return {};  // no version document is that long
  }
  // An answer completed only after the deadline is dropped as well.
  if (std::chrono::steady_clock::now() >= deadline) return {};
  const std::string text = answer.toString().toStdString();
  if (text.empty()) return {};

  TiXmlDocument document;
  document.Parse(text.c_str());
  if (document.Error()) {
    ALog::Err(std::string("Error checking for new version: ") + document.ErrorDesc());
    return {};
  }
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr) return {};
  // A document without a Version element yields the running version, and comparing it with itself
  // returns false, so the result is empty.
  const std::string offered = SoundCore::LocalFileMng::readXmlString(root, "Version", runningVersion);
  return IsVersionOlder(runningVersion, offered) ? offered : std::string();
}

// ---------------------------------------------------------------------------------------------------
// The dialog

ANewVersionDialog::ANewVersionDialog(const std::string& version, const std::string& host)
    : version_(version), host_(host) {
  laterButton_.setName("Later button");
  laterButton_.setButtonText("Later");
  message_.setName("message");
  message_.setText("ZRQ is available.", juce::dontSendNotification);
  StyleLabel(message_, 24.0f, juce::Justification::topLeft);
  linkButton_.setName("buy button");
  linkButton_.setButtonText("Check it at " + juce::String(host));
  skipBox_.setName("skip button");
  skipBox_.setButtonText("Skip this version");
  skipBox_.setColour(juce::ToggleButton::textColourId, kAzure);
  versionCaption_.setName("new version label");
  versionCaption_.setText("New version:", juce::dontSendNotification);
  StyleLabel(versionCaption_, 15.0f, juce::Justification::centredLeft);
  versionValue_.setName("version display");
  versionValue_.setText(juce::String(version), juce::dontSendNotification);
  StyleLabel(versionValue_, 15.0f, juce::Justification::centred);

  // Every child is owned as a member; the dialog only shows them.
  for (juce::Component* child : std::initializer_list<juce::Component*>{
           &laterButton_, &message_, &linkButton_, &skipBox_, &versionCaption_, &versionValue_})
    addAndMakeVisible(child);
  // All three buttons report to buttonClicked, which tells them apart by address.
  laterButton_.addListener(this);
  linkButton_.addListener(this);
  skipBox_.addListener(this);
  // resized places the children at fixed positions inside this 400 x 300 area.
  setSize(kWidth, kHeight);
}

ANewVersionDialog::~ANewVersionDialog() {
  // skip_ holds the box's state at its last click, so unticking it again cancels the skip.
  if (!skip_) return;
  // Saved with the next save of the settings; without settings (quitting) there is nothing to keep it in.
  if (ASystemSettings* settings = ASystemSettings::Instance()) settings->SkipVersion(version_);
}

void ANewVersionDialog::paint(juce::Graphics& g) { g.fillAll(juce::Colours::black); }

void ANewVersionDialog::resized() {
  // Fixed coordinates: the dialog is not resizable, so they never need to scale.
  laterButton_.setBounds(56, 208, 54, 24);
  message_.setBounds(24, 32, 352, 32);
  linkButton_.setBounds(176, 208, 192, 24);
  skipBox_.setBounds(136, 104, 128, 24);
  versionCaption_.setBounds(112, 74, 88, 22);
  versionValue_.setBounds(208, 74, 88, 22);
}

void ANewVersionDialog::buttonClicked(juce::Button* button) {
  if (button == &laterButton_) {
    // Ends the window's modal state with result 0; the link and the skip box leave the dialog
    // open.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>()) window->exitModalState(0);
  } else if (button == &linkButton_) {
    juce::URL(juce::String(ProductPageUrl(host_))).launchInDefaultBrowser();
  } else if (button == &skipBox_) {
    skip_ = skipBox_.getToggleState();
  }
}

juce::DialogWindow* ShowNewVersionDialog(const std::string& version, const std::string& host,
                                         juce::Component* parent) {
  juce::DialogWindow::LaunchOptions options;
  // The window takes ownership of the content and destroys it with itself.
  options.content.setOwned(new ANewVersionDialog(version, host));
  options.dialogTitle = kDialogTitle;
  options.dialogBackgroundColour = juce::Colours::black;
  options.componentToCentreAround = parent;
  options.escapeKeyTriggersCloseButton = true;
  options.resizable = false;
  options.useBottomRightCornerResizer = false;
  options.useNativeTitleBar = false;  // drawn like the main window's
  // Returns at once; the check keeps the pointer in a SafePointer, which goes null when the window
  // is deleted.
  return options.launchAsync();
}

// ---------------------------------------------------------------------------------------------------
// The check

struct ANewVersionCheck::Shared {
  // Both GUI thread only: the owner is valid while cancelled is false.
  bool cancelled = false;
  ANewVersionCheck* owner = nullptr;
  // Set on the GUI thread once the answer is handled; atomic because IsFinished may be polled at
  // any time.
  std::atomic<bool> finished{false};
  // Written by the worker after it posts, read by the destructor to choose join or detach.
  std::atomic<bool> requestEnded{false};  // the thread has nothing left to do
};

ANewVersionCheck::ANewVersionCheck(juce::Component* parent, const std::string& host,
                                   const std::string& runningVersion)
    : shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
  juce::Component::SafePointer<juce::Component> safeParent(parent);
  // The lambda holds its own copy of shared_, host and version, so a detached thread never reaches
  // into a destroyed check.
  thread_ = std::thread([shared = shared_, safeParent, host, runningVersion] {
    std::string version;
    try {
      version = FetchLatestVersion(host, runningVersion);
    } catch (const std::exception&) {
      version.clear();  // silent, like every other failure of the check
    }
    // Nothing is posted once the application has asked to quit (JUCE drops the message).
    juce::MessageManager::callAsync([shared, safeParent, host, version] {
      // The destructor sets cancelled on this same GUI thread, so owner is never used after the
      // check is gone.
      if (shared->cancelled) return;
      const ASystemSettings* settings = ASystemSettings::Instance();
      if (!version.empty() && settings != nullptr && !settings->IsVersionSkipped(version))
        shared->owner->dialog_ = ShowNewVersionDialog(version, host, safeParent.getComponent());
      // Set whether or not a dialog was shown, including on an empty or skipped version.
      shared->finished = true;
    });
    shared->requestEnded = true;
  });
}

ANewVersionCheck::~ANewVersionCheck() {
  shared_->cancelled = true;
  // A connection to a host that never answers the connect waits for the system's own time-out (the
  // framework's connect has none): quitting does not wait for it. The thread owns what it uses.
  if (shared_->requestEnded)
    thread_.join();
  else
    thread_.detach();
  // Closes a dialog still open when the check ends; a dialog already closed has left the
  // SafePointer null.
  if (dialog_ != nullptr) delete dialog_.getComponent();
}

bool ANewVersionCheck::IsFinished() const { return shared_->finished; }

std::unique_ptr<ANewVersionCheck> CheckForNewVersion(juce::Component* parent) {
  const ASystemSettings* settings = ASystemSettings::Instance();
  const std::string host = settings != nullptr ? settings->GetVersionCheckHost() : std::string();
  // A missing settings object or an empty host means no check object and no thread.
  if (host.empty()) return nullptr;
  return std::make_unique<ANewVersionCheck>(parent, host, GetProductVersion());
}
