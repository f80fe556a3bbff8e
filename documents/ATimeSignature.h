// A pattern's time signature: an index into the fixed list of ten signatures "2/2" .. "12/8".
#pragma once

class ATimeSignature {
 public:
  static constexpr int kCount = 10;
  // "4/4", the signature of a new pattern.
  static constexpr int kDefaultIndex = 3;

  ATimeSignature() = default;
  // An index outside 0..9 is brought to the nearest end of the list.
  explicit ATimeSignature(int index) { SetIndex(index); }

  void SetIndex(int index);
  int GetIndex() const { return index_; }

  int GetBeatsPerBar() const;
  // The beat unit is 2 to this power: 1 half, 2 quarter, 3 eighth.
  int GetBeatUnitPower() const;

  // The names, in index order.
  static const char* const* GetNamesBegin();
  static const char* const* GetNamesEnd();

 private:
  int index_ = kDefaultIndex;
};
