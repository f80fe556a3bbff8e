// The new-version check: at start-up the program asks the version host which version is current
// and, when it is newer than the running one and not skipped, offers it in a small dialog.
//
// Design note
// - Nothing is asked when no version host is set (the settings key "VersionCheckHost"): not one
//   connection is made.
// - The request runs on a thread of its own and gives up after kTimeout; start-up never waits for
//   it. Every failure is silent but for an answer that is not XML (one line on standard error).
// - The answer is handled on the GUI thread; the dialog is asynchronous and remembers a skipped
//   version in the settings when it is destroyed (so Escape with the box ticked skips it too).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

// The stage letter's order (lower case): "d" 0, "a" 1, "b" 2, "f" 3, any other 4.
int VersionStageRank(char letter);

// True when version a is older than version b. Versions read "major.minor.patch" (one character
// each), a stage letter and a build number; fields the text does not reach count as 0.
bool IsVersionOlder(const std::string& a, const std::string& b);

// The version document's address on the host, and the product page's. A host without a scheme
// is asked over http.
std::string VersionDocumentUrl(const std::string& host);
std::string ProductPageUrl(const std::string& host);

// Reads the version document from the host (blocking, at most about kTimeout) and returns the
// version it names when it is newer than the running one, else the empty text.
std::string FetchLatestVersion(const std::string& host, const std::string& runningVersion);

class ANewVersionDialog : public juce::Component, public juce::Button::Listener {
 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 300;

  // host: named on the link button, which opens its product page.
  ANewVersionDialog(const std::string& version, const std::string& host);
  // Remembers the version as skipped when the box was ticked.
  ~ANewVersionDialog() override;

  void paint(juce::Graphics& g) override;
  void resized() override;
  void buttonClicked(juce::Button* button) override;

 private:
  std::string version_;
  std::string host_;
  bool skip_ = false;
  juce::TextButton laterButton_;
  juce::Label message_;
  juce::TextButton linkButton_;
  juce::ToggleButton skipBox_;
  juce::Label versionCaption_;
  juce::Label versionValue_;
};

// Shows the dialog for the version, centred on the parent, and returns at once; the dialog
// window deletes itself when it is closed.
juce::DialogWindow* ShowNewVersionDialog(const std::string& version, const std::string& host,
                                         juce::Component* parent);

// One check: made on the GUI thread, it starts the request; the answer comes back to the GUI
// thread, where a newer version that is not skipped is shown. Destroying it drops an answer still
// to come; a request still under way ends on its own.
class ANewVersionCheck {
 public:
  static constexpr std::chrono::milliseconds kTimeout{3000};

  ANewVersionCheck(juce::Component* parent, const std::string& host, const std::string& runningVersion);
  ~ANewVersionCheck();
  ANewVersionCheck(const ANewVersionCheck&) = delete;
  ANewVersionCheck& operator=(const ANewVersionCheck&) = delete;

  // The answer has been handled on the GUI thread (a dialog shown or not).
  bool IsFinished() const;
  // The dialog this check opened, while it is open.
  juce::DialogWindow* GetDialog() const { return dialog_.getComponent(); }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  juce::Component::SafePointer<juce::DialogWindow> dialog_;
  std::thread thread_;
};

// The start-up check with the host of the settings; null (no request at all) when none is set.
std::unique_ptr<ANewVersionCheck> CheckForNewVersion(juce::Component* parent);
