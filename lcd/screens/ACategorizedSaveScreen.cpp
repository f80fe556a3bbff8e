// The save page.
#include "lcd/screens/ACategorizedSaveScreen.h"

#include <array>
#include <cctype>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "core/AFirmwareEventSink.h"
#include "core/AKeyCodes.h"
#include "core/AUtilities.h"
#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"
#include "storage/AHardwareFileManager.h"

namespace {

constexpr int kPromptTop = AScreenHeader::kHeight;
constexpr int kPromptHeight = 30;
constexpr int kNameTop = kPromptTop + kPromptHeight;
constexpr int kNameHeight = 68;
constexpr int kGroupLabelTop = kNameTop + kNameHeight;
constexpr int kGroupLabelHeight = 30;
constexpr int kGroupBoxTop = kGroupLabelTop + kGroupLabelHeight;
// Above the soft keys' value band, which the label-only keys leave to the page.
constexpr int kBottomMargin = 34;
constexpr int kIconWidth = 30;
constexpr int kPanelColour = LcdColour::kDarkBlue;
constexpr int kFieldColour = LcdColour::kSlateBlue;
constexpr int kLabelTextColour = LcdColour::kPaleGreyBlue;

std::mutex& CancelHookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void()>& CancelHook() {
  static std::function<void()> hook;
  return hook;
}

// The hook is copied under the lock and called after it is released. This lets the hook call
// SetCancelHook without locking the non-recursive std::mutex a second time.
void RunCancelHook() {
  std::function<void()> hook;
  {
    const std::lock_guard<std::mutex> lock(CancelHookMutex());
    hook = CancelHook();
  }
  if (hook) hook();
}

// The box fills the screen from below the group label down to the band above the soft keys.
ALcdRect GroupBoxBounds() {
  const ALcdSize lcd = GetLcdSize();
  return {0, kGroupBoxTop, lcd.width, lcd.height - kGroupBoxTop - kBottomMargin};
}

ALcdRect CategoryIconBounds() {
  const ALcdRect box = GroupBoxBounds();
  // The icon sits 2 pixels inside the box on the left, top and bottom, 30 wide.
  return {box.x + 2, box.y + 2, kIconWidth, box.height - 4};
}

ALcdRect GroupFieldBounds() {
  const ALcdRect icon = CategoryIconBounds();
  // The field starts at the icon's right edge, 2 pixels lower and 4 shorter than the icon, so it
  // stays inside the box's frame.
  return {icon.x + icon.width, icon.y + 2, GetLcdSize().width - kIconWidth, icon.height - 4};
}

}  // namespace

ACategorizedSaveScreen::ACategorizedSaveScreen()
    : AScreenHeaderMixin(GetLcdSize().width, this),
      ASaveLocationMixin(static_cast<AScreen&>(*this)),
      prompt_({0, kPromptTop, GetLcdSize().width, kPromptHeight}, kDefaultPrompt, this),
      nameField_({0, kNameTop, GetLcdSize().width, kNameHeight}, std::string(),
                 LcdJustify::kTop | LcdJustify::kLeft, this, kMaxNameLength),
      groupLabel_({0, kGroupLabelTop, GetLcdSize().width, kGroupLabelHeight}, kGroupLabel, LcdJustify::kLeft,
                  this),
      groupBox_(GroupBoxBounds(), this, kFieldColour),
      categoryIcon_(CategoryIconBounds(), std::string(), this),
      groupField_(GroupFieldBounds(), std::string(), LcdJustify::kTop | LcdJustify::kLeft, &groupBox_,
                  kMaxNameLength) {
  const ALcdLock lock;
  SetTitle(kTitle);
  SetModeIcon(kModeIcon);

  prompt_.SetOpaque(true);
  prompt_.SetFillColour(kPanelColour);
  prompt_.SetFontHeight(20);
  prompt_.SetBevel(true);
  prompt_.SetTextColour(kLabelTextColour);

  nameField_.SetOpaque(true);
  nameField_.SetFillColour(kFieldColour);
  nameField_.SetFontHeight(28);
  nameField_.SetBevel(true);
  nameField_.SetColour(LcdColour::kWhite);
  nameField_.SetId(kNameFieldId);

  groupLabel_.SetOpaque(true);
  groupLabel_.SetFillColour(kPanelColour);
  groupLabel_.SetFontHeight(16);
  groupLabel_.SetBevel(true);
  groupLabel_.SetTextColour(kLabelTextColour);

  groupBox_.SetBevel(true);

  categoryIcon_.SetOpaque(true);
  categoryIcon_.SetFillColour(kFieldColour);

  groupField_.SetOpaque(true);
  groupField_.SetFillColour(kFieldColour);
  groupField_.SetFontHeight(24);
  groupField_.SetTextColour(LcdColour::kWhite);
  // No frame of its own: the group box shows the selection.
  groupField_.SetSelectionColour(kFieldColour);
  groupField_.SetId(kGroupFieldId);

  SetAllSoftKeysLabelOnly(true);
  // The selection order runs name field, group field, then the four soft keys, starting on the
  // name field; Tab, the data wheel and the cursor position all step through it.
  const std::array<AScreenWidget*, 6> order = {&nameField_, &groupField_, GetSoftKey(0),
                                               GetSoftKey(1),  GetSoftKey(2), GetSoftKey(3)};
  order_.Assign(order.begin(), order.end(), &nameField_);
  // The name field is selected first, so typing goes to the name until the order is moved.
  SelectNameField();
  RefreshLocations();
}

ACategorizedSaveScreen::~ACategorizedSaveScreen() {
  // Off the stack before the widgets go: the LCD may be painting it.
  Close();
}

void ACategorizedSaveScreen::SetCancelHook(std::function<void()> hook) {
  const std::lock_guard<std::mutex> lock(CancelHookMutex());
  // The hook is process-wide, not per screen: it is held in a function-local static, so setting it
  // on one save screen replaces it for all of them.
  CancelHook() = std::move(hook);
}

void ACategorizedSaveScreen::SetPrompt(const std::string& text) { prompt_.SetText(text); }

void ACategorizedSaveScreen::SetCallback(Callback callback, void* target, void* argument) {
  callback_ = callback;
  target_ = target;
  argument_ = argument;
}

void ACategorizedSaveScreen::SetFile(const AHardwareFile& file) {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return;
  // Without a file manager or a listing for the file, the method returns and the fields keep their
  // old text.
  std::unique_ptr<AFileListView> view = files->GetFileListFor(file);
  if (view == nullptr) return;
  // The listing's cursor is put on the file, so the data wheel's group steps start from the file's
  // own group.
  view->SelectFile(file);
  view_ = std::move(view);
  const std::string category = file.GetCategory();
  // A file whose lower-cased category equals kNoCategory shows kUserGroup as its group. The icon
  // is still named after the file's own category.
  const bool none = ToLower(category) == kNoCategory;
  const ALcdLock lock;
  nameField_.SetText(file.GetDisplayName());
  groupField_.SetText(none ? kUserGroup : category);
  categoryIcon_.SetImage(ToLower(category));
  SetStorageLocation(file.GetFilesystem());
}

void ACategorizedSaveScreen::SetNameFieldId(int id) { nameField_.SetId(id); }

void ACategorizedSaveScreen::SetGroupFieldId(int id) { groupField_.SetId(id); }

void ACategorizedSaveScreen::SelectNameField() {
  const ALcdLock lock;
  nameField_.SetSelected(true);
  groupBox_.SetSelected(false);
  groupField_.SetSelected(false);
  // Clearing the soft key selection and pointing edited_ at the name field routes the data wheel's
  // character steps and typed keys to the name.
  SelectSoftKey(nullptr);
  edited_ = &nameField_;
}

void ACategorizedSaveScreen::SelectGroupField() {
  const ALcdLock lock;
  nameField_.SetSelected(false);
  SelectSoftKey(nullptr);
  // The box and the field are both selected. The field's selection colour equals its fill, so only
  // the box's frame shows it.
  groupBox_.SetSelected(true);
  groupField_.SetSelected(true);
  edited_ = &groupField_;
}

void ACategorizedSaveScreen::SelectFieldByOrder(int n) {
  // Stepping the order by n returns the widget reached, or null, in which case the selection is
  // left unchanged.
  AScreenWidget* reached = order_.Step(n);
  if (reached == &nameField_) {
    SelectNameField();
  } else if (reached == &groupField_) {
    SelectGroupField();
  } else if (reached != nullptr) {
    const ALcdLock lock;
    nameField_.SetSelected(false);
    groupBox_.SetSelected(false);
    groupField_.SetSelected(false);
    categoryIcon_.Invalidate();
    // A soft key holds the selection. edited_ becomes null, so typed characters are ignored and
    // the data button presses that key.
    SelectField(reached->GetId());
    edited_ = nullptr;
  }
}

AEditText& ACategorizedSaveScreen::FieldForEditing() {
  // The name field when it is selected, otherwise the group field, also when a soft key holds the
  // selection; delete and duplicate edit that field.
  return nameField_.IsSelected() ? nameField_ : groupField_;
}

void ACategorizedSaveScreen::ChooseLocation(int index) { Finish(index, true); }

void ACategorizedSaveScreen::Finish(int index, bool userCancel) {
  // Close comes first, and done_ is set so that a later Abandon only closes. The cancel hook runs
  // only for a cancel chosen by the user, not for a shut-down.
  Close();
  done_ = true;
  if (index == kCancelKey && userCancel) RunCancelHook();
  if (callback_ != nullptr) {
    // A cancel hands the callback the null file system; any other index hands it the location
    // shown on that key.
    const AFilesystem location = index == kCancelKey ? AFilesystem::Null() : GetShownLocation(index);
    callback_(nameField_.GetText(), groupField_.GetText(), location, target_, argument_);
  }
  // Delete comes last: after the callback nothing may touch the screen's members, since a
  // self-deleting screen is gone.
  if (deletesItself_) delete this;
}

void ACategorizedSaveScreen::Abandon() {
  if (done_) {
    // Already finished: the callback has been heard, so Abandon only takes the screen off the
    // stack.
    Close();
    return;
  }
  // The firmware is shutting down: the caller hears a cancel, but nothing is left to drop.
  Finish(kCancelKey, false);
}

bool ACategorizedSaveScreen::HandleKeyEvent(const AFirmwareEvent& event) {
  if (HandleRefreshEvent(event)) return true;
  switch (event.type) {
    case kEventSoftKey:
      return HandleLocationKey(event);
    case kEventCursorPosition: {
      const float* v = event.Payload<float>();
      const float position = v != nullptr ? *v : 0.0f;
      // The position is scaled by the order's length with a small bias. Example: with six widgets,
      // 0.5 gives 6 × 0.6 = 3.6, truncated to 3.
      SelectFieldByOrder(static_cast<int>(static_cast<float>(order_.GetCount()) * (position + 0.1f)));
      return true;
    }
    case kEventCursorStep: {
      const int n = event.IntParam();
      // Data wheel steps move the selection through the order; other cursor steps move the text
      // cursor of the edited field, left for any step below 1.
      if ((event.flags & AFirmwareEventFlags::kCursorFromDataWheel) != 0) {
        SelectFieldByOrder(n);
      } else if (edited_ != nullptr) {
        const ALcdLock lock;
        if (n < 1)
          edited_->CursorLeft(false);
        else
          edited_->CursorRight();
      }
      return true;
    }
    case kEventDataWheelPosition: {
      const DataInfo* data = event.Payload<DataInfo>();
      const float change = data != nullptr ? data->delta : 0.0f;
      if (groupBox_.IsSelected() && view_ != nullptr) {
        // A change of 0 counts as forward here. The group field then shows the listing's new
        // category.
        if (change >= 0.0f)
          view_->NextGroup(1);
        else
          view_->PreviousGroup(1);
        groupField_.SetText(view_->GetCurrentCategory());
      } else if (change != 0.0f && nameField_.IsSelected() && edited_ != nullptr) {
        const ALcdLock lock;
        if (change > 0.0f)
          edited_->NextCharacter();
        else
          edited_->PreviousCharacter();
      }
      return true;
    }
    case kEventDataWheelStep: {
      const DataInfo* data = event.Payload<DataInfo>();
      const float step = data != nullptr ? data->delta : 0.0f;
      if (edited_ != nullptr) {
        const ALcdLock lock;
        if (step > 0.0f)
          edited_->NextCharacter();
        else if (step < 0.0f)
          edited_->PreviousCharacter();
      }
      return true;
    }
    case kEventDataButton:
      // With a soft key current, the press is replayed as that key's soft key event, so it picks
      // that location or cancels. With a field selected it is only consumed.
      if (edited_ == nullptr && order_.GetCurrent() != nullptr) {
        AFirmwareEvent softKey;
        softKey.type = kEventSoftKey;
        softKey.param = AFirmwareEvent::ParamFromInt(order_.GetCurrent()->GetId());
        return HandleLocationKey(softKey);
      }
      return true;
    case kEventDelete: {
      const ALcdLock lock;
      FieldForEditing().DeleteAtCursor();
      return true;
    }
    case kEventAudition:
      // Audition works as the cancel key, chosen by the user, so the cancel hook runs.
      ChooseLocation(kCancelKey);
      return true;
    case kEventDuplicate: {
      const ALcdLock lock;
      FieldForEditing().InsertAtCursor();
      return true;
    }
    case kEventKeyPress:
      return HandleComputerKey(event);
    default:
      return false;
  }
}

bool ACategorizedSaveScreen::HandleComputerKey(const AFirmwareEvent& event) {
  const int key = event.IntParam();
  const bool shift = (event.flags & AFirmwareEventFlags::kShift) != 0;
  if (key == AKeyCode::kTab) {
    SelectFieldByOrder(shift ? -1 : 1);
    return true;
  }
  if (key == AKeyCode::kUp || key == AKeyCode::kDown) {
    // As everywhere on the LCD: the arrows turn the data wheel one step.
    const float step = key == AKeyCode::kUp ? 1.0f : -1.0f;
    const std::uintptr_t payload = AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, step});
    PostFirmwareEvent(AFirmwareEvent{kEventDataWheelStep, 0, payload, 0, event.flags});
    return true;
  }
  // Every other key needs a field that is both edited and selected; with a soft key current,
  // typing is dropped but still consumed.
  if (edited_ == nullptr || !edited_->IsSelected()) return true;
  AEditText& field = *edited_;
  const ALcdLock lock;
  switch (key) {
    case AKeyCode::kLeft:
      field.CursorLeft(false);
      break;
    case AKeyCode::kRight:
      field.CursorRight();
      break;
    case AKeyCode::kDelete:
      field.DeleteAtCursor();
      break;
    case AKeyCode::kInsert:
      field.InsertAtCursor();
      break;
    case AKeyCode::kBackspace:
    case AKeyCode::kBackspaceCharacter:
      // The character left of the cursor is deleted only when the cursor could move, so Backspace
      // at the start deletes nothing.
      if (field.CursorLeft(false)) field.DeleteAtCursor();
      break;
    case AKeyCode::kHome:
      field.CursorToStart();
      break;
    case AKeyCode::kEnd:
      // Past the last letter, as End goes in every text field: what is typed next is appended.
      field.CursorToLast();
      field.CursorRight();
      break;
    default: {
      char c = AKeyCode::CharacterOf(key);
      // Shift upper-cases the character before it is typed at the cursor.
      if (shift) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      field.TypeCharacter(c);
      break;
    }
  }
  return true;
}

void ACategorizedSaveScreen::Paint(ALcdCanvas& canvas) {
  // The group box reaches over the band above the soft keys, which BeginDraw draws on every paint, and
  // over the keys' title strip: where those were drawn again, so is the group row, or the band crosses
  // its text and a redrawn key covers the foot of its letters.
  std::vector<ALcdRect> drawnAgain = AreasBeginDrawDrawsOver();
  // The redrawn areas are taken before BeginDraw, which is the call that draws over them.
  const bool cleared = BeginDraw(canvas);
  // After a clear everything is drawn again, dirty or not; the group box lies under the icon and field.
  DrawStacked(canvas, {&GetHeader()}, cleared);
  DrawStacked(canvas, {&prompt_}, cleared);
  DrawStacked(canvas, {&nameField_}, cleared);
  DrawStacked(canvas, {&groupLabel_}, cleared);
  DrawStacked(canvas, {&groupBox_, &categoryIcon_, &groupField_}, cleared);
  // Without a full clear, the group stack is drawn again only inside the areas BeginDraw covered,
  // with the box first so the icon and field land on top.
  if (!cleared) RepaintInside(canvas, drawnAgain, {&groupBox_, &categoryIcon_, &groupField_});
  EndDraw(canvas);
}

bool ShowSaveScreen(ACategorizedSaveScreen* screen, const AHardwareFile& file,
                    ACategorizedSaveScreen::Callback callback, void* target, void* argument,
                    const std::string& prompt) {
  std::unique_ptr<ACategorizedSaveScreen> made;
  // Without a screen, one is made that deletes itself in Finish. The unique_ptr gives it up only
  // when Show succeeds, so a screen that could not be shown is freed here. A screen passed in
  // stays the caller's.
  if (screen == nullptr) {
    made = std::make_unique<ACategorizedSaveScreen>();
    made->SetDeletesItself(true);
    screen = made.get();
  }
  // The prompt, the callback and the file are set before Show, so the first paint already shows
  // the file's name and group.
  screen->SetPrompt(prompt);
  screen->SetCallback(callback, target, argument);
  screen->SetFile(file);
  if (screen->Show()) made.release();
  return true;
}
