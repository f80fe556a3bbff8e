// Kit mode's keyspan and autochop pages: a pad's sound spread over a range of notes, or a sample's
// chop regions laid onto notes, once the question about pads that would be overwritten is answered.
#include <algorithm>

#include "core/ALedManager.h"
#include "documents/AChopData.h"
#include "engine/audio/CoreFacade.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/AAutochopDialog.h"
#include "modes/sound/AKitModeController.h"
#include "modes/sound/AKitModeInternal.h"

using namespace KitModeInternal;

// Runs the keyspan and autochop pages. EnterSpanPage takes ownership of chopData, sets the note
// and chop-point ranges and shows the page; CompleteSpan checks the target notes and either
// finishes at once or asks before overwriting pads, its answer arriving through the callback it is
// given, such as OnKeyspanAnswer or OnAutochopCompleteAnswer. These check the controller is still
// live and call FinishSpan, which spreads, chops or cancels. Autochop starts in StartAutochop,
// whose dialog hands the new AChopData through OnAutochopAnswer to EnterSpanPage, which keeps it
// in chopData_ for ChopToNotes. Every finish ends in CancelSpan, back on the edit page.
void AKitModeController::EnterSpanPage(int submode, AChopData* chopData) {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr) {
    delete chopData;
    return;
  }
  // Passing the pointer already held is skipped, since reset with it would delete the object in
  // use.
  if (chopData != chopData_.get()) chopData_.reset(chopData);
  const bool hasSound = kit->HasInstrumentForNote(selectedNote_);
  ReleaseKit(kit);
  // The chop data stays in chopData_ when the pad is empty.
  if (!hasSound) {
    ShowConfirmation(kNoSamplesOnPadText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
    return;
  }
  AKitProperties& p = KitProperties();
  const int lastNote = kNoteCount - 1;
  p.keyspanStart.SetRange(0, lastNote);
  p.keyspanStart.SetValue(selectedNote_);
  if (submode == kKeyspanPage) {
    // The end may not fall below the selected note.
    p.keyspanEnd.SetRange(selectedNote_, lastNote);
    p.keyspanEnd.SetValue(selectedNote_);
  } else {
    const int points = chopData_ != nullptr ? static_cast<int>(chopData_->frames.size()) : 0;
    // Each bound is held on its side of the other: a start left high by an earlier chop would keep
    // the end out of its new range, so the end is set once more after the start.
    p.chopEnd.SetRange(0, points);
    p.chopStart.SetRange(0, points);
    p.chopEnd.SetValue(points);
    p.chopStart.SetValue(0);
    // Example: chopStart left at 5, three new points. The first end set meets a start of 5 and its
    // exclusive lower limit pushes it to 6; the start then takes 0 under an end of 6; this set
    // gives the end 3.
    p.chopEnd.SetValue(points);
  }
  ShowSubmode(submode);
  SetEditing(false);
  page_ = 0;
  SelectPagePropertyAtIndex(0);
  ShowBankNumber();
  ShowSoftKeyPage(0);
  RefreshScreen();
  SetPadLedBlinking(selectedPad_, false);
}

// The dialog owns the chop data once it opens; if it fails to open, the data is deleted here.
void AKitModeController::StartAutochop() {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr) return;
  SoundCore::SamplePtr sample = AKitPropertyHandler::SampleOf(kit, selectedNote_, selectedLayer_);
  ReleaseKit(kit);
  if (sample == nullptr) {
    ShowConfirmation(kNoSampleOnLayerText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
    return;
  }
  auto* chops = new AChopData(*sample);
  chops->tag = selectedNote_;  // the source note
  if (!ShowAutochopDialog(&OnAutochopAnswer, this, chops)) delete chops;
}

// On cancel, or when the controller is gone, the data is deleted; otherwise ownership goes on to
// EnterSpanPage.
void AKitModeController::OnAutochopAnswer(bool ok, void* argument, AChopData* chopData) {
  if (!ok || !EditableObjectFlows::IsLiveController(argument)) {
    delete chopData;
    return;
  }
  static_cast<AKitModeController*>(argument)->EnterSpanPage(kAutochopPage, chopData);
}

// One note per region between the chop bounds: start 36 with chop 2..6 gives four notes, 36 to 39.
int AKitModeController::GetChopEndNote(int startNote) const {
  AKitProperties& p = KitProperties();
  const int end = startNote + p.chopEnd.GetValue(nullptr, 0, 0) - p.chopStart.GetValue(nullptr, 0, 0) - 1;
  // Past the kit's last note there is no pad to take a region.
  return std::min(end, kNoteCount - 1);
}

// The selected note is left out of the scan as the span's own source; max and kNoteCount keep it
// on real notes. Occupied notes bring an overwrite question whose answer goes to callback with
// this controller.
void AKitModeController::CompleteSpan(AConfirmationScreen::Callback callback) {
  AKitProperties& p = KitProperties();
  const int first = p.keyspanStart.GetValue(nullptr, 0, 0);
  const int last = submode_ == kAutochopPage ? GetChopEndNote(first) : p.keyspanEnd.GetValue(nullptr, 0, 0);
  bool occupied = false;
  if (ADrumkit* kit = AcquireKit()) {
    for (int note = std::max(first, 0); note <= last && note < kNoteCount; ++note)
      if (note != selectedNote_ && kit->HasInstrumentForNote(note)) occupied = true;
    ReleaseKit(kit);
  }
  if (occupied) {
    ShowConfirmation(kOverwritePadsText, "Cancel", EditableObjectFlows::kOk, callback, this, nullptr);
    return;
  }
  FinishSpan(true, submode_ == kAutochopPage);
}

// The controller is checked live before the cast; a no cancels.
void AKitModeController::OnKeyspanAnswer(bool answer, void* target, void*) {
  if (!EditableObjectFlows::IsLiveController(target)) return;
  static_cast<AKitModeController*>(target)->FinishSpan(answer, false);
}

void AKitModeController::OnAutochopCompleteAnswer(bool answer, void* target, void*) {
  if (!EditableObjectFlows::IsLiveController(target)) return;
  static_cast<AKitModeController*>(target)->FinishSpan(answer, true);
}

void AKitModeController::FinishSpan(bool overwrite, bool chop) {
  if (!overwrite) {
    CancelSpan();
  } else if (chop) {
    ChopToNotes();
  } else {
    SpreadKeyspan();
  }
}

void AKitModeController::SpreadKeyspan() {
  AKitProperties& p = KitProperties();
  if (ADrumkit* kit = AcquireKit()) {
    kit->SpreadNoteToRange(selectedNote_, p.keyspanStart.GetValue(nullptr, 0, 0),
                           p.keyspanEnd.GetValue(nullptr, 0, 0));
    dirty_ = true;
    ReleaseKit(kit);
  }
  CancelSpan();
}

void AKitModeController::ChopToNotes() {
  // Notes are stopped before the kit's instruments are rewritten.
  Core::StopAllNotes();
  AKitProperties& p = KitProperties();
  ADrumkit* kit = AcquireKit();
  if (kit != nullptr && chopData_ != nullptr) {
    const int first = p.keyspanStart.GetValue(nullptr, 0, 0);
    // The source is the chop data's tag, the note autochop began from, not the note selected now.
    kit->ChopToLayers(chopData_->tag, selectedLayer_, *chopData_, p.chopStart.GetValue(nullptr, 0, 0), first,
                      GetChopEndNote(first));
  }
  // Marked changed whenever a kit was acquired, even without chop data.
  if (kit != nullptr) dirty_ = true;
  ReleaseKit(kit);
  CancelSpan();
}

void AKitModeController::CancelSpan() {
  ShowSubmode(kEditPage);
  SetBank(selectedNote_ / kPadsPerBank);
  EnterEdit();
}
