// The base of every mode that edits one document at a time (song, pattern, sample, effect preset):
// the current document and the flows that save, copy, rename, delete and replace it, and the question
// about unsaved work when the mode is left.
//
// Design note
// - Every question is a screen that answers later through a callback on the firmware thread, so each
//   flow is a chain of callbacks (target = the controller, argument = the document the flow is about).
//   Nothing waits in a loop for an answer.
// - Ownership: the controller owns its current document and every document a flow has in hand (a copy
//   being named, the document whose save question is open). A callback deletes such a document or makes
//   it current; the destructor deletes whatever is left, and a callback that arrives after the
//   controller has gone (a forced quit) does nothing.
// - No flow loses a document. A target is tested before it is written and is exactly the file written;
//   a rename writes the new file before the old one goes; a failed save, a cancelled name or a name
//   that exists while leaving keeps the mode with the document current and unsaved, and drops the quit
//   or mode change that waited for it; saving the old document while another is loaded never replaces
//   the one just loaded.
// - A mode leaves with the document it ends on as its current one; after the exit question, that is
//   the one asked about or the copy written in its place. What a mode keeps for the next start (its
//   last document) is stored as it leaves, after the question is answered and the save done.
// - What differs between documents (how a file is set, loaded and saved, the texts) comes from
//   AEditableObjectTraits<T>; the concrete controller supplies the hooks (CurrentObjectChanged...). A
//   hook left to the default is a contract breach and throws AImplementationException.
#pragma once

#include <algorithm>
#include <exception>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/ATamboroException.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeController.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "storage/AFileList.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"
#include "storage/AHardwareFileManager.h"

// Specialized for each document kind. A specialization has:
//   static constexpr const char* kObjectClass        the document's class name ("ASong")
//   static constexpr const char* kControllerClass    the controller that edits it ("ASongModeController")
//   static constexpr const char* kNamePromptTitle    the name screen's title ("Name your song")
//   static constexpr const char* kSavedText          shown for a second after a save; null: nothing shown
//   static constexpr const char* kNotSavedText
//   static constexpr const char* kLoadAnotherText    the question before another document is loaded
//   static T* New(const AHardwareFile& file)         a document for the file, not yet read (null: no memory)
//   static bool Load(T& object, const AHardwareFile& file)
//   static bool Save(T& object)                      writes the document to its file (not forced)
//   static AHardwareFile GetFile(const T& object)
//   static void SetFile(T& object, const AHardwareFile& file)   the document forces its extension
//   static bool IsWritable(const T& object)
//   static void SetWritable(T& object, bool writable)
//   static bool NeedsSave(const T& object)
// and may have:
//   static T* Copy(const T& object)                  a copy for CopyObject (null: no memory); without
//                                                     it, the copy constructor
//   static void Dispose(T* object)                  gives the controller's hold on a document up (a
//                                                     shared document is released); without it, delete
//   static constexpr const char* kLoadFailedText  the allocation failure of LoadObject; without it,
//                                                     a text naming the controller and the document
//   static constexpr const char* kCopyFailedText  the same for CopyObject
//   static constexpr const char* kKindName        what the load alert calls the document ("song")
//   static bool Load(T& object, const AHardwareFile& file, std::string* reason)
//                                                     Load that says why the file could not be read
template <typename T>
struct AEditableObjectTraits;

template <typename T>
class AEditableObjectController : public AModeController {
 public:
  using Traits = AEditableObjectTraits<T>;
  using NameCallback = ACategorizedSaveScreen::Callback;
  using AnswerCallback = AConfirmationScreen::Callback;

  AEditableObjectController(int modeId, AModeController* parent) : AModeController(modeId, parent) {
    EditableObjectFlows::RegisterLiveController(this);
  }
  ~AEditableObjectController() override {
    EditableObjectFlows::UnregisterLiveController(this);
    Dispose(current_);
    for (T* object : inFlow_) Dispose(object);
  }
  AEditableObjectController(const AEditableObjectController&) = delete;
  AEditableObjectController& operator=(const AEditableObjectController&) = delete;

  // The document the mode edits; null when none is loaded.
  T* GetCurrentObject() const { return current_; }
  // Takes the document over as the current one (restoring the mode, a new document); the previous one
  // is deleted.
  void SetCurrentObject(T* object) { MakeCurrent(object); }

  // The question of the exit prompt, after "\nExiting...\n\n\n\n".
  virtual std::string GetSavePromptText() const = 0;

  // --- hooks the concrete controller supplies ---
  // Shows the (new) current document.
  virtual void CurrentObjectChanged(T* object) { ContractBreach("CurrentObjectChanged", object); }
  // The current document was deleted: fall back to another.
  virtual void CurrentObjectRemoved(T* object) { ContractBreach("CurrentObjectRemoved", object); }
  // The document's file changed: refresh the file list and titles.
  virtual void RefreshObjectPaths(T* object) { ContractBreach("RefreshObjectPaths", object); }
  // The user answered "No" to saving the document: a document whose edits already reached its file
  // (a sample) puts the file back as it was loaded.
  virtual void DiscardChanges(T* object) { (void)object; }
  // The list that shows the documents of this mode; null when the mode shows none.
  virtual AFileListView* GetObjectListView() { return nullptr; }
  // The current document is about to be deleted because another one replaces it: whatever still
  // plays or reads it (a transport) lets go of it first. Nothing by default.
  virtual void CurrentObjectReleasing(T*) {}

  // --- documents ---
  AHardwareFile GetObjectFile(const T* object) const {
    return object != nullptr ? Traits::GetFile(*object) : AHardwareFile();
  }
  // The texts of a controller that serves several kinds of one document (kits and instruments) follow
  // its mode; the others take their document's.
  virtual std::string GetNamePromptTitle() const { return Traits::kNamePromptTitle; }
  // Shown for a second after a save; null shows nothing.
  virtual const char* GetSaveResultText(bool saved) const {
    return saved ? Traits::kSavedText : Traits::kNotSavedText;
  }
  virtual std::string GetLoadAnotherText() const { return Traits::kLoadAnotherText; }
  virtual std::string GetCannotDeleteText() const { return EditableObjectFlows::kCannotDelete; }
  // A controller that keeps the unsaved state itself (the kit modes) answers for its documents.
  virtual bool ObjectIsDirty(const T* object) const { return object != nullptr && Traits::NeedsSave(*object); }
  // The current document and those a flow holds (a save question open, a copy being named), each
  // by its file, when unsaved.
  std::vector<std::string> GetUnsavedDocuments() const override {
    std::vector<std::string> documents;
    const auto add = [&](const T* object) {
      if (object == nullptr || !ObjectIsDirty(object)) return;
      const std::string path = GetObjectFile(object).GetPath();
      if (std::find(documents.begin(), documents.end(), path) == documents.end()) documents.push_back(path);
    };
    add(current_);
    for (const T* object : inFlow_) add(object);
    return documents;
  }
  // The title of the name screen on the copy of a read-only document that is replaced (leaving is
  // true when the mode is being left).
  virtual std::string GetCopyNamePrompt(bool /*leaving*/) const { return EditableObjectFlows::kNewItemPrompt; }
  // The document was written to its file.
  virtual void ObjectSaved(T* /*object*/) {}

  // The alert shown when a file of this mode's documents cannot be read.
  virtual std::string GetLoadFailureText(const AHardwareFile& file, const std::string& reason) const {
    std::string kind = "file";
    if constexpr (requires { Traits::kKindName; }) kind = Traits::kKindName;
    return EditableObjectFlows::LoadFailureText(kind, file, reason);
  }
  // Shows that alert; nothing waits for its answer.
  void ShowLoadFailure(const AHardwareFile& file, const std::string& reason) {
    ShowConfirmation(GetLoadFailureText(file, reason), "", EditableObjectFlows::kOk, nullptr, nullptr,
                     nullptr);
  }

  // A new document read from the file (the caller owns it); null when it could not be read (with the
  // reason when the document says one).
  T* LoadObject(const AHardwareFile& file, std::string* reason = nullptr) {
    T* object = Traits::New(file);
    if (object == nullptr) {
      if constexpr (requires { Traits::kLoadFailedText; }) throw AAllocationException(Traits::kLoadFailedText);
      throw AAllocationException(InstanceName() + "::LoadObject could not allocate the " + Traits::kObjectClass +
                                 ". Not enough resources");
    }
    bool loaded = false;
    try {
      if constexpr (requires { Traits::Load(*object, file, reason); }) {
        loaded = Traits::Load(*object, file, reason);
      } else {
        loaded = Traits::Load(*object, file);
      }
    } catch (...) {
      Dispose(object);
      throw;
    }
    if (loaded) return object;
    Dispose(object);
    return nullptr;
  }

  // A writable copy under a free "_copy" name on the user's pack, held by the flow that asked for it.
  T* CopyObject(const T* object) {
    const AHardwareFile source = GetObjectFile(object);
    const AHardwareFile file = MakeUniqueFile(AHardwareFile(source.GetPath(), UserFilesystem()),
                                              EditableObjectFlows::kCopySuffix);
    T* copy = nullptr;
    if constexpr (requires { Traits::Copy(*object); }) {
      copy = Traits::Copy(*object);
    } else {
      copy = new (std::nothrow) T(*object);
    }
    if (copy == nullptr) {
      if constexpr (requires { Traits::kCopyFailedText; }) throw AAllocationException(Traits::kCopyFailedText);
      throw AAllocationException(InstanceName() + "::CopyObject could not copy " + source.GetBaseName() +
                                 ". Not enough resources");
    }
    inFlow_.insert(copy);
    Traits::SetFile(*copy, file);
    Traits::SetWritable(*copy, true);
    return copy;
  }

  // The name screen on the document's file; the prompt, or the mode's title when it is empty.
  bool PromptObjectName(T* object, NameCallback callback, const std::string& prompt) {
    return ShowSaveScreen(nullptr, GetObjectFile(object), callback, this, object,
                          prompt.empty() ? GetNamePromptTitle() : prompt);
  }

  // Saves the document (the current one when null) in place, or, when it is read-only or its pack is
  // not mounted, opens the name screen on a copy with the callback. askingName tells which. False
  // when there is no document.
  bool SaveObject(T* object, NameCallback callback, const std::string& prompt, bool* askingName = nullptr) {
    if (object == nullptr) object = current_;
    if (object == nullptr) return false;
    if (CanSaveInPlace(object)) {
      if (askingName != nullptr) *askingName = false;
      WriteObjectTo(object, GetObjectFile(object));
      return true;
    }
    if (askingName != nullptr) *askingName = true;
    PromptObjectName(CopyObject(object), callback, prompt);
    return true;
  }

  // Name callback: writes the document under the name, group and location.
  static void SaveInPlace(const std::string& name, const std::string& group, const AFilesystem& location,
                          void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr || location.IsNull()) return;
    T* doc = static_cast<T*>(object);
    self->WriteObjectTo(doc, EditableObjectFlows::FormTargetFile(self->GetObjectFile(doc), name, group, location));
  }

  // Saves the document to its file, puts it in the list and shows the result for a second.
  bool ShowSaveResult(T* object) {
    const bool saved = Traits::Save(*object);
    if (saved) {
      if (AFileListView* view = GetObjectListView()) view->AddFile(GetObjectFile(object));
      ObjectSaved(object);
    }
    const char* text = GetSaveResultText(saved);
    if (text != nullptr) ShowTimedMessage(text, EditableObjectFlows::kSaveResultSeconds);
    return saved;
  }

  // Name callback: saves under the new name unless something is there already (then the alert and, after
  // "OK", the name screen again). True when the document was written.
  static bool SaveObjectAs(const std::string& name, const std::string& group, const AFilesystem& location,
                           void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr) return false;
    return self->TrySaveAs(static_cast<T*>(object), name, group, location, &OnNewObjectName,
                           &OnNameExistsAnswer) == Outcome::kSaved;
  }

  // Name callback of Save, Duplicate and New-from-copy: a cancel deletes the unsaved copy; a saved
  // copy becomes the current document.
  static void OnSaveName(const std::string& name, const std::string& group, const AFilesystem& location,
                         void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr) return;
    T* doc = static_cast<T*>(object);
    if (location.IsNull()) {
      DiscardObject(true, controller, object);
      return;
    }
    self->AfterNamedSave(doc, self->TrySaveAs(doc, name, group, location, &OnSaveName, &OnNameExistsAnswer), false);
  }

  // Name callback after "Choose a new name.": a saved document becomes the current one.
  static void OnNewObjectName(const std::string& name, const std::string& group, const AFilesystem& location,
                              void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr) return;
    T* doc = static_cast<T*>(object);
    if (location.IsNull()) {
      self->DropFlowObject(doc);
      return;
    }
    self->AfterNamedSave(doc, self->TrySaveAs(doc, name, group, location, &OnNewObjectName, &OnNameExistsAnswer),
                         true);
  }

  // Name callback of the exit flow (a read-only document answered "Yes"): the mode is left only once
  // the copy is written; otherwise the document is current again and the waiting quit is dropped.
  static void OnExitSaveName(const std::string& name, const std::string& group, const AFilesystem& location,
                             void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr) return;
    T* copy = static_cast<T*>(object);
    const Outcome outcome = location.IsNull()
                                ? Outcome::kCancelled
                                : self->TrySaveAs(copy, name, group, location, &OnExitSaveName, &OnNameExistsAnswer);
    if (outcome == Outcome::kBadName) return;  // the name screen is up again
    if (outcome == Outcome::kSaved) {
      // The document left goes with the controller (see OnExitAnswer); the copy takes its place.
      self->leaving_ = nullptr;
      self->LeaveWith(copy, true);
      return;
    }
    // A name that exists goes on as a plain save of the copy (the alert, then the name screen).
    if (outcome != Outcome::kNameExists) self->DropFlowObject(copy);
    self->StayWith(self->leaving_);
    self->leaving_ = nullptr;
  }

  // Answer of the "name exists" alert: the name screen again.
  static void OnNameExistsAnswer(bool answer, void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr) return;
    T* doc = static_cast<T*>(object);
    if (!answer) {
      self->DropFlowObject(doc);
      return;
    }
    self->PromptObjectName(doc, &OnNewObjectName, EditableObjectFlows::kChooseNewName);
  }

  // Name callback of Rename: the document is written under the new name first; the old file goes only
  // once that write succeeded.
  static void OnRenameName(const std::string& name, const std::string& group, const AFilesystem& location,
                           void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr || location.IsNull()) return;
    T* doc = static_cast<T*>(object);
    if (!EditableObjectFlows::IsAcceptableName(name) || !EditableObjectFlows::IsAcceptableGroup(group)) {
      self->PromptObjectName(doc, &OnRenameName, EditableObjectFlows::kChooseNewName);
      return;
    }
    const AHardwareFile old = self->GetObjectFile(doc);
    const AHardwareFile target = EditableObjectFlows::FormTargetFile(old, name, group, location);
    bool exists = true;
    if (!self->TestTarget(target, exists)) return;
    if (exists) {
      self->PromptObjectName(doc, &OnRenameName, EditableObjectFlows::kRenameExists);
      return;
    }
    Traits::SetFile(*doc, target);
    if (!self->ShowSaveResult(doc)) {
      Traits::SetFile(*doc, old);
      return;
    }
    if (old != target) self->DeleteFile(old);
    self->MakeCurrent(doc);
    self->CurrentObjectChanged(doc);
    self->RefreshObjectPaths(doc);
  }

  // Asks whether to delete the current document (a read-only one only says it cannot be). True when
  // there is none or the screen is up.
  bool PromptDeleteObject() {
    if (current_ == nullptr) return true;
    if (!Traits::IsWritable(*current_))
      return ShowConfirmation(GetCannotDeleteText(), "", EditableObjectFlows::kOk, nullptr, nullptr,
                              nullptr);
    return ShowConfirmation(EditableObjectFlows::kDeletePrefix + GetObjectFile(current_).GetBaseName() + "?",
                            EditableObjectFlows::kNo, EditableObjectFlows::kYes, &DiscardObject, this, current_);
  }

  // Answer callback: on "Yes" deletes the document's file and the document.
  static void DiscardObject(bool answer, void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (!answer || self == nullptr) return;
    T* doc = static_cast<T*>(object);
    const bool wasCurrent = doc == self->current_;
    try {
      self->DeleteObjectFile(doc);
      if (wasCurrent) {
        self->current_ = nullptr;
        self->CurrentObjectRemoved(doc);
      }
    } catch (const std::exception&) {
      if (wasCurrent) self->current_ = doc;
      ShowConfirmation(EditableObjectFlows::kDeleteErrorPrefix + self->GetObjectFile(doc).GetBaseName() +
                           EditableObjectFlows::kDeleteErrorSuffix,
                       "", "", nullptr, nullptr, nullptr);
      return;
    }
    self->inFlow_.erase(doc);
    Dispose(doc);
  }

  // Deletes the document's file on disk and takes it out of the list.
  void DeleteObjectFile(T* object) { DeleteFile(GetObjectFile(object)); }

  // Loads another document into the mode, asking about unsaved changes of the current one (that
  // question stays up while the new document shows). False when the file could not be read: the alert
  // says so, nothing is asked, and the current document stays current (a damaged file never becomes
  // the document a save would write over).
  bool LoadObjectFromFile(const AHardwareFile& file) {
    std::string reason;
    T* loaded = LoadObject(file, &reason);
    if (loaded == nullptr) {
      ShowLoadFailure(file, reason);
      return false;
    }
    PromptSaveBeforeLoad();
    // The question could not be shown: the unsaved document stays rather than being replaced unasked.
    if (ObjectIsDirty(current_)) {
      Dispose(loaded);
      return false;
    }
    MakeCurrent(loaded);
    CurrentObjectChanged(loaded);
    return true;
  }

  // The question about the current document's unsaved changes; the document goes to the question.
  void PromptSaveBeforeLoad() {
    if (current_ == nullptr || !ObjectIsDirty(current_)) return;
    T* source = current_;
    if (!AskAboutReplacedObject(source, &OnLoadAnotherAnswer)) return;
    current_ = nullptr;
    inFlow_.insert(source);
  }

  // Answer of that question: "Yes" saves the old document (in place, or a named copy of a read-only
  // one), which never becomes current; a save that fails or a cancelled name asks again.
  static void OnLoadAnotherAnswer(bool answer, void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr) return;
    T* source = static_cast<T*>(object);
    if (!answer) {
      self->DropFlowObject(source);
      return;
    }
    if (self->CanSaveInPlace(source)) {
      if (self->ShowSaveResult(source)) {
        self->ListCurrentObject();
        self->DropFlowObject(source);
      } else {
        self->AskAboutReplacedObject(source, &OnLoadAnotherAnswer);
      }
      return;
    }
    T* copy = self->CopyObject(source);
    self->DropFlowObject(source);
    self->PromptObjectName(copy, &OnLoadAnotherSaveName, self->GetCopyNamePrompt(false));
  }

  // Leaves the mode, asking first about unsaved changes (the document goes to the question and the
  // mode stays until it is answered). True when the mode was left.
  bool Exit(int force) override {
    if (current_ != nullptr && force == 0 && ObjectIsDirty(current_)) {
      T* object = current_;
      if (ShowConfirmation(EditableObjectFlows::kExitPrefix + GetSavePromptText(), EditableObjectFlows::kNo,
                           EditableObjectFlows::kYes, &OnExitAnswer, this, object)) {
        current_ = nullptr;
        inFlow_.insert(object);
      }
      return false;
    }
    Leave();
    return true;
  }

  // Answer of the exit question: "No" discards and leaves; "Yes" saves and leaves once saved (a
  // read-only document after its copy has been named). The leaving document is deleted with the
  // controller: the mode's own parts (a transport playing it) let go of it in the derived
  // destructor, and only then does this base delete it.
  static void OnExitAnswer(bool answer, void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr) return;
    T* doc = static_cast<T*>(object);
    if (!answer) {
      self->DiscardChanges(doc);
      self->LeaveWith(doc, false);
      return;
    }
    if (self->CanSaveInPlace(doc)) {
      if (self->ShowSaveResult(doc)) {
        self->LeaveWith(doc, false);
      } else {
        self->StayWith(doc);
      }
      return;
    }
    self->leaving_ = doc;
    self->PromptObjectName(self->CopyObject(doc), &OnExitSaveName, self->GetCopyNamePrompt(true));
  }

 protected:
  // Names a copy of a document that another one replaced (the load question answered "Yes" for a
  // read-only document): the copy never becomes current; a cancelled name asks the question again.
  void PromptReplacedCopyName(T* copy) {
    PromptObjectName(copy, &OnLoadAnotherSaveName, EditableObjectFlows::kNewItemPrompt);
  }

 private:
  enum class Outcome { kSaved, kFailed, kNameExists, kBadName, kCancelled };

  // The controller of a callback, when it is still alive and still holds the document (a controller
  // made later at the same address does not hold it); else null.
  static AEditableObjectController* Reach(void* controller, void* object) {
    if (controller == nullptr || object == nullptr || !EditableObjectFlows::IsLiveController(controller))
      return nullptr;
    auto* self = static_cast<AEditableObjectController*>(controller);
    T* doc = static_cast<T*>(object);
    return doc == self->current_ || self->inFlow_.count(doc) != 0 ? self : nullptr;
  }

  static void Dispose(T* object) {
    if (object == nullptr) return;
    if constexpr (requires { Traits::Dispose(object); }) {
      Traits::Dispose(object);
    } else {
      delete object;
    }
  }

  static std::string InstanceName() {
    return std::string("AEditableObjectController<") + Traits::kObjectClass + ">";
  }

  [[noreturn]] void ContractBreach(const char* member, T*) const {
    throw AImplementationException(InstanceName() + "::" + member + "(" + Traits::kObjectClass +
                                   "*) needs a controller of class " + Traits::kControllerClass + ".");
  }

  static AFilesystem UserFilesystem() {
    const AHardwareFileManager* files = AHardwareFileManager::Instance();
    return files != nullptr ? files->GetUserFilesystem() : AFilesystem();
  }

  bool CanSaveInPlace(const T* object) const {
    return Traits::IsWritable(*object) && GetObjectFile(object).IsMounted();
  }

  // The object becomes current (leaving any flow); the previous current document is deleted.
  void MakeCurrent(T* object) {
    inFlow_.erase(object);
    if (current_ != object && current_ != nullptr) {
      CurrentObjectReleasing(current_);
      Dispose(current_);
    }
    current_ = object;
  }

  // A flow is done with the document: deleted unless it is the current one.
  void DropFlowObject(T* object) {
    if (object == nullptr || object == current_) return;
    inFlow_.erase(object);
    Dispose(object);
  }

  // The mode stays with the document (unsaved): it is current again and a quit or mode change that
  // waited for this controller is dropped.
  void StayWith(T* object) {
    if (object != nullptr && object != current_) {
      MakeCurrent(object);
      CurrentObjectChanged(object);
    }
    AFirmware::Instance().CancelPendingClose();
  }

  // The exit question is answered: the mode leaves with the document it ends on (the one asked about,
  // or the copy written under a name in its place) as its current one, as a mode left without a
  // question does, so that what the mode keeps as it leaves (the last document in the settings, a
  // bus's preset) is read from it. The copy is that file of the list, as after any save under a
  // name. Nothing shows it any more: the mode's pages are not redrawn.
  void LeaveWith(T* object, bool named) {
    MakeCurrent(object);
    if (named) RefreshObjectPaths(object);
    Leave();
  }

  // A document that another one replaced was saved: the list, whose cursor the save moved onto it,
  // shows the current document again. Otherwise the next load (Play, a pad, Edit) would read the
  // saved document in place of the one the user chose and sees.
  void ListCurrentObject() {
    AFileListView* view = GetObjectListView();
    if (view != nullptr && current_ != nullptr) view->SelectFile(GetObjectFile(current_));
  }

  // The save question about a document that another one replaces.
  bool AskAboutReplacedObject(T* object, AnswerCallback callback) {
    return ShowConfirmation(GetLoadAnotherText(), EditableObjectFlows::kNo, EditableObjectFlows::kYes,
                            callback, this, object);
  }

  // Name callback of the copy of a replaced read-only document.
  static void OnLoadAnotherSaveName(const std::string& name, const std::string& group, const AFilesystem& location,
                                    void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr) return;
    T* copy = static_cast<T*>(object);
    const Outcome outcome = location.IsNull() ? Outcome::kCancelled
                                              : self->TrySaveAs(copy, name, group, location, &OnLoadAnotherSaveName,
                                                                &OnLoadAnotherNameExistsAnswer);
    if (outcome == Outcome::kSaved) {
      self->ListCurrentObject();
      self->DropFlowObject(copy);
    } else if (outcome == Outcome::kCancelled || outcome == Outcome::kFailed) {
      self->AskAboutReplacedObject(copy, &OnLoadAnotherCopyAnswer);
    }
  }

  static void OnLoadAnotherNameExistsAnswer(bool answer, void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr) return;
    T* copy = static_cast<T*>(object);
    if (!answer) {
      self->DropFlowObject(copy);
      return;
    }
    self->PromptObjectName(copy, &OnLoadAnotherSaveName, EditableObjectFlows::kChooseNewName);
  }

  // The question asked again about the copy whose name screen was cancelled.
  static void OnLoadAnotherCopyAnswer(bool answer, void* controller, void* object) {
    auto* self = Reach(controller, object);
    if (self == nullptr) return;
    T* copy = static_cast<T*>(object);
    if (!answer) {
      self->DropFlowObject(copy);
      return;
    }
    self->PromptObjectName(copy, &OnLoadAnotherSaveName, self->GetCopyNamePrompt(false));
  }

  // False (the failure shown) when the target's place cannot be checked.
  bool TestTarget(const AHardwareFile& target, bool& exists) {
    try {
      exists = EditableObjectFlows::IsOnDisk(target);
      return true;
    } catch (const std::exception&) {
      if (const char* text = GetSaveResultText(false)) ShowTimedMessage(text, EditableObjectFlows::kSaveResultSeconds);
      return false;
    }
  }

  // Saving under a typed name. A refused name opens the name screen again with retry; a name whose file
  // exists shows the alert that answers to existsAnswer; nothing is written in either case.
  Outcome TrySaveAs(T* object, const std::string& name, const std::string& group, const AFilesystem& location,
                    NameCallback retry, AnswerCallback existsAnswer) {
    if (location.IsNull()) return Outcome::kCancelled;
    if (!EditableObjectFlows::IsAcceptableName(name) || !EditableObjectFlows::IsAcceptableGroup(group)) {
      PromptObjectName(object, retry, EditableObjectFlows::kChooseNewName);
      return Outcome::kBadName;
    }
    const AHardwareFile target = EditableObjectFlows::FormTargetFile(GetObjectFile(object), name, group, location);
    bool exists = true;
    if (!TestTarget(target, exists)) return Outcome::kFailed;
    if (exists) {
      ShowConfirmation(EditableObjectFlows::kNameExists, "", EditableObjectFlows::kOk, existsAnswer, this, object);
      return Outcome::kNameExists;
    }
    return WriteObjectTo(object, target) ? Outcome::kSaved : Outcome::kFailed;
  }

  // After a name answer: a saved document becomes current (the paths refreshed before or after); one
  // that could not be written is dropped, as the current document still holds the work.
  void AfterNamedSave(T* object, Outcome outcome, bool refreshFirst) {
    if (outcome == Outcome::kFailed) DropFlowObject(object);
    if (outcome != Outcome::kSaved) return;
    if (refreshFirst) RefreshObjectPaths(object);
    MakeCurrent(object);
    CurrentObjectChanged(object);
    if (!refreshFirst) RefreshObjectPaths(object);
  }

  bool WriteObjectTo(T* object, const AHardwareFile& target) {
    Traits::SetFile(*object, target);
    const bool saved = ShowSaveResult(object);
    if (object == current_) CurrentObjectChanged(object);
    return saved;
  }

  void DeleteFile(const AHardwareFile& file) {
    if (file.IsMounted() && file.Exists()) file.Delete();
    if (AFileListView* view = GetObjectListView()) view->RemoveFile(file);
  }

  T* current_ = nullptr;
  std::set<T*> inFlow_;
  T* leaving_ = nullptr;  // the read-only document of the exit flow while its copy is being named
};
