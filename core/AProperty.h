// The base of every page property: a named, bounded integer that the data wheel, the cursor
// keys and the sliders change, with the kind of step the data wheel makes for it.
//
// Design note. Every property family (system settings, songs, patterns, kits, samples, volumes,
// effects) derives from AProperty and adds its own target, value text and setter. The range is
// read through the virtual GetMinimum/GetMaximum, so a family may narrow it at run time. A
// property object holds no value of its own and is safe to read from any thread.
#pragma once

#include <string>

// How the data wheel steps a property of each kind (AModeController::ScaleDataWheelDelta).
namespace APropertyKind {
inline constexpr int kFree = 0;           // the wheel's own step; Shift makes single steps
inline constexpr int kStepsOfSix = 1;     // single steps, six with Shift
inline constexpr int kFreeList = 2;       // as kFree
inline constexpr int kFractional = 3;     // to the next whole value; Shift: tenths or hundredths
inline constexpr int kAccelerated = 4;    // a slow turn makes finer steps; Shift ten times larger
inline constexpr int kStepsOfTen = 5;     // single steps, ten with Shift
inline constexpr int kStepsOfTwelve = 6;  // single steps, twelve with Shift
}  // namespace APropertyKind

class AProperty {
 public:
  // Longer names are cut to this many characters.
  static constexpr std::size_t kMaxNameLength = 24;

  AProperty(const std::string& name, int minimum, int maximum, int kind);
  virtual ~AProperty() = default;

  virtual int GetMinimum() const { return minimum_; }
  virtual int GetMaximum() const { return maximum_; }

  // Whether a soft key or row showing the property can be selected with the cursor. The
  // families whose pages hold labels or empty keys answer false for those.
  virtual bool IsSelectable() const { return true; }

  const std::string& GetName() const { return name_; }
  int GetKind() const { return kind_; }

  // Brings the value into GetMinimum..GetMaximum and returns it.
  int Clamp(int& value) const;

  // The value after a move by a fraction of the range (a slider, the accelerated wheel): the move
  // is at least one step of the range, the position stays within the range, and the result is the
  // nearest whole value (halves away from zero). An empty range gives the minimum.
  int ValueAfterFraction(int value, float delta) const;

 protected:
  // A family whose shown name follows its target (the pattern's filter parameter) renames it;
  // longer names are cut as in the constructor.
  void SetName(const std::string& name);

 private:
  std::string name_;
  int minimum_;
  int maximum_;
  int kind_;
};

// Brings a fraction into 0..1 and returns it; a value that is not a number stays as it is.
float ClampUnit(float& value);
