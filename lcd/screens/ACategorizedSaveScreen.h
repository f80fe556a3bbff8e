// The save page: a name typed into a field, a group (the document's category) picked with the data
// wheel, and the storage location chosen on soft keys F1 to F3; F4 cancels.
//
// Design note
// - A modal dialog with a header " FILE" and the save locations of ASaveLocationMixin. The cursor moves
//   through the name field, the group field and the four soft keys in that order (no wrapping).
// - Choosing a location or cancelling closes the page and calls the caller back with the name and the
//   group (each without a trailing blank) and the location, or the null pack when cancelled. A page
//   made by ShowSaveScreen then deletes itself; a page the caller handed to ShowSaveScreen stays the
//   caller's. A cancel also runs the process's cancel hook first (the firmware drops a quit or mode
//   change that waited for the document to be saved).
// - With no field being edited (a soft key current) the cursor and wheel steps that edit a field do
//   nothing.
// - Everything runs on the firmware thread; the pack changes of 2523 reach it as event 79.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lcd/AModalDialog.h"
#include "lcd/screens/ASaveLocationMixin.h"
#include "lcd/widgets/AEditText.h"
#include "lcd/widgets/AImageWidget.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/ASelectionOrder.h"
#include "storage/AFileList.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"

class ACategorizedSaveScreen : public AModalDialog, public AScreenHeaderMixin, public ASaveLocationMixin {
 public:
  using Callback = void (*)(const std::string& name, const std::string& group, const AFilesystem& location,
                            void* target, void* argument);

  static constexpr int kMaxNameLength = 24;
  static constexpr const char* kTitle = " FILE";
  static constexpr const char* kModeIcon = "SampleMode";
  static constexpr const char* kDefaultPrompt = "Name";
  static constexpr const char* kGroupLabel = "Group";
  static constexpr const char* kNoCategory = "<none>";
  static constexpr const char* kUserGroup = "USER";
  static constexpr int kNameFieldId = -1;
  static constexpr int kGroupFieldId = -2;

  ACategorizedSaveScreen();
  ~ACategorizedSaveScreen() override;

  void SetPrompt(const std::string& text);
  void SetCallback(Callback callback, void* target, void* argument);
  // The file's list view, name, group, category icon and storage location; nothing at all when no list
  // holds files of the file's kind.
  void SetFile(const AHardwareFile& file);
  void SetNameFieldId(int id);
  void SetGroupFieldId(int id);
  // A page made by ShowSaveScreen deletes itself once it has called back.
  void SetDeletesItself(bool deletesItself) { deletesItself_ = deletesItself; }

  // Called on every cancel, before the callback; the firmware installs it. Null removes it.
  static void SetCancelHook(std::function<void()> hook);

  // Steps the selection order n enabled fields (no wrapping) and selects and edits what it reaches.
  void SelectFieldByOrder(int n);
  bool IsDone() const { return done_; }
  // Finished as cancelled.
  void Abandon() override;

  bool HandleKeyEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;

  const AScreenText& GetPrompt() const { return prompt_; }
  AEditText& GetNameField() { return nameField_; }
  AEditText& GetGroupField() { return groupField_; }
  const AScreenText& GetGroupLabel() const { return groupLabel_; }
  const AScreenRect& GetGroupBox() const { return groupBox_; }
  const AImageWidget& GetCategoryIcon() const { return categoryIcon_; }
  // The field the keys edit: the name field, the group field or null.
  AEditText* GetEditedField() const { return edited_; }
  AFileListView* GetFileListView() const { return view_.get(); }
  const ASelectionOrder& GetSelectionOrder() const { return order_; }

 protected:
  void ChooseLocation(int index) override;

 private:
  // Closes, calls back and, when it made itself, deletes the page; a cancel by the user runs the hook.
  void Finish(int index, bool userCancel);
  bool HandleComputerKey(const AFirmwareEvent& event);
  void SelectNameField();
  void SelectGroupField();
  // The name field when it is selected, else the group field.
  AEditText& FieldForEditing();

  Callback callback_ = nullptr;
  void* target_ = nullptr;
  void* argument_ = nullptr;
  bool done_ = false;
  bool deletesItself_ = false;
  std::unique_ptr<AFileListView> view_;
  ASelectionOrder order_;
  AEditText* edited_ = nullptr;
  AScreenText prompt_;
  AEditText nameField_;
  AScreenText groupLabel_;
  AScreenRect groupBox_;
  AImageWidget categoryIcon_;
  AEditText groupField_;
};

// Shows the page (the given one, or a new one that deletes itself when done) with the prompt, the callback
// and the file. True.
bool ShowSaveScreen(ACategorizedSaveScreen* screen, const AHardwareFile& file,
                    ACategorizedSaveScreen::Callback callback, void* target, void* argument,
                    const std::string& prompt);
