// The pattern's two property lists: its own settings and the track mixer.
#include <algorithm>
#include <string>
#include <utility>

#include "core/AValueTexts.h"
#include "documents/APattern.h"
#include "documents/APatternPropertyHandler.h"

namespace {

using H = APatternPropertyHandler;
namespace Kind = APropertyKind;

// Every handler in both lists is built with this, so IsSelectable is true for all of them.
constexpr bool kSelectable = true;
// The mixer list's place of the filter's second parameter, shown as "Q" or "Gain".
constexpr std::size_t kParam2Index = 7;

// Adapts a const member getter of APattern to the handler's Getter. Each getter used makes its own
// instantiation, so handlers share no state.
template <int (APattern::*Get)(int) const>
int Read(const APattern& pattern, int track) {
  return (pattern.*Get)(track);
}

// The setter counterpart of Read: it passes track, value and notify unchanged to the bound member.
template <void (APattern::*Set)(int, int, bool)>
void Write(APattern& pattern, int track, int value, bool notify) {
  (pattern.*Set)(track, value, notify);
}

// SetTrackFilterMode returns the renamed label, so it does not fit Write's void member pointer;
// this wrapper calls it and drops the string.
void WriteFilterMode(APattern& pattern, int track, int value, bool notify) {
  pattern.SetTrackFilterMode(track, value, notify);
}

// Nine handlers made with new, which OwnedList takes over. Their order is the order
// PatternPropertiesBegin and End walk, and their names are what FindPatternProperty matches.
APattern::PropertyList MakePatternProperties() {
  return {
      new H("Bar Length", 1, 200, Kind::kStepsOfTen, FormatInt, Read<&APattern::GetTrackBarLength>,
            Write<&APattern::SetTrackBarLength>, kSelectable),
      new H("Quantize", 0, 8, Kind::kStepsOfTen, NoteDivisionName, Read<&APattern::GetTrackQuantization>,
            Write<&APattern::SetTrackQuantization>, kSelectable),
      new H("Rec Mode", 0, 1, Kind::kStepsOfTen, RecModeName, Read<&APattern::GetRecordMode>,
            Write<&APattern::SetRecordMode>, kSelectable),
      new H("Swing", 0, 100, Kind::kStepsOfTen, FormatInt, Read<&APattern::GetSwing>,
            Write<&APattern::SetSwingProperty>, kSelectable),
      new H("Signature", 0, 9, Kind::kStepsOfTen, TimeSignatureName, Read<&APattern::GetSignature>,
            Write<&APattern::SetSignature>, kSelectable),
      new H("Pre-roll", 0, 2, Kind::kStepsOfTen, FormatInt, Read<&APattern::GetPreRollValue>,
            Write<&APattern::SetPreRollBars>, kSelectable),
      new H("Click Vol", 0, 127, Kind::kFree, FormatInt, Read<&APattern::GetClickVolumeValue>,
            Write<&APattern::SetClickVolumeProperty>, kSelectable),
      new H("Click", 0, 2, Kind::kStepsOfTen, ClickModeName, Read<&APattern::GetClickMode>,
            Write<&APattern::SetClickModeProperty>, kSelectable),
      new H("Step Div", 0, 8, Kind::kStepsOfTen, NoteDivisionName, Read<&APattern::GetStepDivision>,
            Write<&APattern::SetStepDivision>, kSelectable),
  };
}

// Order matters here: SetTrackFilterMode and FilterParamLabel reach the "Param2" entry through
// kParam2Index, so an entry added before it changes which handler they rename.
APattern::PropertyList MakeMixerProperties() {
  return {
      new H("Level", 0, 127, Kind::kFree, FormatInt, Read<&APattern::GetTrackLevel>,
            Write<&APattern::SetTrackLevel>, kSelectable),
      new H("Pan", -70, 70, Kind::kFreeList, FormatPan, Read<&APattern::GetTrackPan>, Write<&APattern::SetTrackPan>,
            kSelectable),
      new H("FreakSnd", 0, 127, Kind::kFree, FormatInt, Read<&APattern::GetTrackFreakSend>,
            Write<&APattern::SetTrackFreakSend>, kSelectable),
      new H("DelaySnd", 0, 127, Kind::kFree, FormatInt, Read<&APattern::GetTrackDelaySend>,
            Write<&APattern::SetTrackDelaySend>, kSelectable),
      new H("VerbSnd", 0, 127, Kind::kFree, FormatInt, Read<&APattern::GetTrackVerbSend>,
            Write<&APattern::SetTrackVerbSend>, kSelectable),
      new H("Filter", 0, 7, Kind::kStepsOfTen, FilterTypeName, Read<&APattern::GetTrackFilterMode>, WriteFilterMode,
            kSelectable),
      new H("Freq", 0, 127, Kind::kFree, FormatInt, Read<&APattern::GetTrackFilterFreq>,
            Write<&APattern::SetTrackFilterFreq>, kSelectable),
      new H("Param2", 0, 127, Kind::kFree, FormatInt, Read<&APattern::GetTrackFilterParam2>,
            Write<&APattern::SetTrackFilterParam2>, kSelectable),
  };
}

// A list of properties made on first use and kept for the program's run (the screens hold
// pointers to them), deleted at exit.
class OwnedList {
 public:
  explicit OwnedList(APattern::PropertyList list) : list_(std::move(list)) {}
  ~OwnedList() {
    // The list holds plain pointers with no other owner, so each handler is deleted here exactly
    // once.
    for (H* property : list_) delete property;
  }
  // Copying is removed because two copies would delete the same handlers twice.
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;
  const APattern::PropertyList& Get() const { return list_; }

 private:
  APattern::PropertyList list_;
};

const APattern::PropertyList& PatternProperties() {
  // Built on the first call, under the language's thread-safe static initialization. Later calls
  // return the same list, so iterators and handler pointers stay valid until exit.
  static const OwnedList list(MakePatternProperties());
  return list.Get();
}

const APattern::PropertyList& MixerProperties() {
  static const OwnedList list(MakeMixerProperties());
  return list.Get();
}

// A linear search by GetName. On duplicate names the first match wins, and list.end() comes back
// when nothing matches, so callers compare the result with the matching End iterator.
APattern::PropertyIterator FindByName(const APattern::PropertyList& list, const std::string& name) {
  return std::find_if(list.begin(), list.end(), [&](const H* p) { return p->GetName() == name; });
}

}  // namespace

APattern::PropertyIterator APattern::PatternPropertiesBegin() { return PatternProperties().begin(); }
APattern::PropertyIterator APattern::PatternPropertiesEnd() { return PatternProperties().end(); }
APattern::PropertyIterator APattern::MixerPropertiesBegin() { return MixerProperties().begin(); }
APattern::PropertyIterator APattern::MixerPropertiesEnd() { return MixerProperties().end(); }

APattern::PropertyIterator APattern::FindPatternProperty(const std::string& name) {
  return FindByName(PatternProperties(), name);
}

APattern::PropertyIterator APattern::FindMixerProperty(const std::string& name) {
  return FindByName(MixerProperties(), name);
}

// The notify flag is unused, and the mode is held to 0..7, the range of the "Filter" handler. The
// "Param2" handler is a single object for all tracks, so its shown name follows whichever track's
// mode was set last.
std::string APattern::SetTrackFilterMode(int track, int mode, bool) {
  APatternTrack& t = GetTrack(track);
  t.SetFilterMode(std::clamp(mode, 0, 7));
  H* param2 = MixerProperties()[kParam2Index];
  param2->SetDisplayName(t.GetMixer().FilterParam(1).label);
  dirty_ = true;
  return param2->GetName();
}

// Reads the name the shared "Param2" handler carries at this moment, which reflects the rename
// from the latest SetTrackFilterMode of any track.
std::string APattern::FilterParamLabel() { return MixerProperties()[kParam2Index]->GetName(); }
