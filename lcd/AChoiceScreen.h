// A question with up to four answers, one per soft key: the musician picks a labelled key and the
// dialog calls back with its index, leaves the screen stack and deletes itself.
//
// The layout is the confirmation's (a framed message over the page below, every key label-only);
// keys with an empty label, the arrow cells and every other event choose nothing.
#pragma once

#include <array>
#include <string>

#include "lcd/AModalDialog.h"
#include "lcd/AQuestionFrame.h"

class AChoiceScreen : public AModalDialog {
 public:
  using Callback = void (*)(int choice, void* target, void* argument);

  static constexpr int kNoChoice = -1;
  static constexpr const char* kDefaultMessage = "no message yet";

  AChoiceScreen();

  void SetMessage(const std::string& text);
  std::string GetMessage() const;
  // Label i on soft key i.
  void SetChoiceLabels(const std::array<std::string, kSoftKeyCount>& labels);
  void SetCallback(Callback callback, void* target, void* argument);
  int GetChoice() const { return choice_; }
  bool IsDone() const { return done_; }

  // Finished with no choice (-1).
  void Abandon() override;
  // Soft-key event 18 on a labelled key 0..3 chooses it; nothing else is taken.
  bool HandleKeyEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;

 private:
  // Closes, calls back with the choice and deletes the screen.
  void Finish();

  Callback callback_ = nullptr;
  void* target_ = nullptr;
  void* argument_ = nullptr;
  int choice_ = kNoChoice;
  bool done_ = false;
  AQuestionFrame frame_;
};

// Shows a new choice screen with the message and the four key labels (an empty label offers no
// answer) that calls back with (choice 0..3, target, argument); the callback may be null. False when
// the screen could not be made or shown.
bool ShowChoice(const std::string& message, const std::string& label0, const std::string& label1,
                const std::string& label2, const std::string& label3, AChoiceScreen::Callback callback,
                void* target, void* argument);
