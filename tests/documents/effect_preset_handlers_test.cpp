// The effect parameter handlers over parameters on test ports: how the wheel and the gauges move
// each kind, the value texts, the ranges (also fractional and empty ones) and the soft-key places.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "documents/AEffectPresetPropertyHandler.h"
#include "engine/audio/AEffectProperty.h"
#include "engine/audio/LadspaFX.h"

namespace {

using EffectsApi::AEffectProperty;
using EffectsApi::ATempoSyncProperty;
using SoundCore::LadspaControlPort;

// Tests the preset handlers against real control ports. Each case builds a port with a kind and
// range and wraps it in an AEffectProperty. It gets a handler from MakeParameterHandler or builds
// one directly, calls Adjust, SetValue or OnTempoChanged, and reads back the port value or the
// handler's text. The tempo-sync handler is checked through the sync index stored on the wrapped
// property, which a clone's separate property still reaches through the same delay. Handlers
// without a parameter, the blank place and the soft keys are checked for their fixed names, texts
// and empty ranges.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Kind { Integer, Toggle, Float };

// A port and the parameter on it.
struct Parameter {
  // The property stores the address of port, so a Parameter must stay where it was built; a copy
  // would keep the original's shared property and go on driving the original port.
  Parameter(Kind kind, float lower, float upper, float value, const std::string& name = "Param",
            bool syncable = false) {
    port.name = name;
    port.lower = lower;
    port.upper = upper;
    port.value = value;
    port.isInteger = kind == Kind::Integer;
    port.isToggle = kind == Kind::Toggle;
    port.tempoSyncable = syncable;
    property = std::make_shared<AEffectProperty>(&port);
  }
  LadspaControlPort port;
  std::shared_ptr<AEffectProperty> property;
};

TEST(EffectHandlers, EachKindMovesByItsOwnRule) {
  struct Step {
    bool integral;
    float amount;
    float expected;
  };
  struct Case {
    const char* name;
    Kind kind;
    float lower;
    float upper;
    float start;
    std::vector<Step> steps;  // applied in turn
  };
  // The steps of a case run in order on one port, so each expected value starts from the one
  // before. In the integer fraction case, 0.25 of the 10-wide range takes 3 to 6, and -0.05 then
  // takes 6 to 5. Whole integer steps truncate, so 1.9 from 0 lands on 1. Float fractions count in
  // steps of a tenth of the range, so 0..1000 moves 500 to 600. A whole step of 1 adds 0.01 in
  // both float ranges shown. Amounts past either end clamp to the bound.
  const Case cases[] = {
      {"integer 0..10",
       Kind::Integer,
       0,
       10,
       3,
       {{true, 2, 5}, {true, 20, 10}, {true, -30, 0}, {true, 1.9f, 1}}},
      {"integer: a zero fraction is one step up",
       Kind::Integer,
       0,
       10,
       3,
       {{false, 0, 4}, {false, -0.0f, 5}}},
      {"integer: fractions of the range",
       Kind::Integer,
       0,
       10,
       3,
       {{false, 0.25f, 6}, {false, -0.05f, 5}, {false, 2, 10}}},
      {"integer -12..12",
       Kind::Integer,
       -12,
       12,
       0,
       {{false, 0.5f, 12}, {false, -0.25f, 6}, {true, -100, -12}}},
      {"toggle flips on whole steps",
       Kind::Toggle,
       0,
       1,
       0,
       {{true, 1, 1}, {true, 1, 0}, {true, 0, 0}, {true, -3, 1}}},
      {"toggle flips on fractions", Kind::Toggle, 0, 1, 0, {{false, 0.3f, 1}, {false, kNaN, 0}}},
      {"float 0..1000, step 100",
       Kind::Float,
       0,
       1000,
       500,
       {{false, 1, 600}, {true, 1, 600.01f}, {false, -20, 0}}},
      {"float 0..1, step 0.1", Kind::Float, 0, 1, 0.5f, {{false, 1, 0.6f}, {true, 1, 0.61f}, {false, 10, 1}}},
      {"float 0..0.5 still moves", Kind::Float, 0, 0.5f, 0.1f, {{false, 1, 0.15f}, {false, -1, 0.1f}}},
      {"float 0.5..2.5", Kind::Float, 0.5f, 2.5f, 1, {{false, 1, 1.2f}, {false, -10, 0.5f}}},
      {"float: a non-number moves nothing",
       Kind::Float,
       0,
       1,
       0.5f,
       {{false, kNaN, 0.5f}, {true, kNaN, 0.5f}}},
      {"empty range: nothing moves", Kind::Integer, 2, 2, 2, {{false, 0.5f, 2}, {true, 3, 2}}},
      {"empty float range: nothing moves", Kind::Float, 2, 2, 2, {{false, 0.5f, 2}, {true, 3, 2}}},
      {"empty toggle: nothing moves", Kind::Toggle, 0, 0, 0, {{true, 1, 0}, {false, 1, 0}}},
  };
  // Each case gets a fresh port and handler, so no state carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parameter parameter(c.kind, c.lower, c.upper, c.start);
    // The second argument is the effect name that GetEffectName later reports.
    const auto handler = AEffectPresetPropertyHandler::MakeParameterHandler(parameter.property, "Effect");
    for (const Step& step : c.steps) {
      SCOPED_TRACE(testing::Message() << (step.integral ? "whole " : "fraction ") << step.amount);
      handler->Adjust(step.integral, step.amount);
      // The tolerance absorbs float rounding in results such as 0.61f and 1.2f.
      EXPECT_NEAR(parameter.port.value, step.expected, 1e-4f);
    }
  }
}

TEST(EffectHandlers, TheSyncHandlerStepsThroughTheNoteLengths) {
  Parameter delay(Kind::Float, 0, 2000, 700, "Delay [ms]", true);
  // The sync handler wraps an ATempoSyncProperty built over the delay's property; the delay port
  // is marked tempo-syncable.
  AEffectPresetTempoSyncPropertyHandler sync(std::make_shared<ATempoSyncProperty>(delay.property), "Echo");
  EXPECT_EQ(sync.GetName(), "Sync");
  EXPECT_EQ(sync.GetMinimum(), 0);
  EXPECT_EQ(sync.GetMaximum(), 8);
  // The step of 0.8 is a tenth of the 0..8 index range, matching the float handlers' rule.
  EXPECT_FLOAT_EQ(sync.GetStep(), 0.8f);
  EXPECT_TRUE(sync.IsSelectable());
  EXPECT_FALSE(sync.IsTempoSyncable());
  EXPECT_EQ(sync.GetValueText(), "off");
  // Worked through in order: whole 2 takes index 0 to 2, and whole 20 and -100 clamp at 8 and 0. A
  // zero fraction from 0 still moves one up, to 1. A fraction of 0.5 then adds 4 of the 8-wide
  // range, taking 1 to 5.
  const struct {
    bool integral;
    float amount;
    int index;
    const char* text;
  } steps[] = {{true, 2, 2, "1/8"},        {true, 1, 3, "1/12"}, {true, 20, 8, "1/64"},
               {true, -100, 0, "off"},     {false, 0, 1, "1/4"}, {false, 0.5f, 5, "1/24"},
               {false, -0.01f, 3, "1/12"}, {true, 2, 5, "1/24"}, {true, 1, 6, "1/32"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.integral << " " << s.amount);
    sync.Adjust(s.integral, s.amount);
    // The index is read from the delay's own property, not from the handler, so this checks that
    // the handler writes through.
    EXPECT_EQ(delay.property->GetSyncIndex(), s.index);
    EXPECT_EQ(sync.GetValueText(), s.text);
    EXPECT_FLOAT_EQ(sync.GetValue(), static_cast<float>(s.index));
  }
  // The note length drives the delay: an eighth of a beat at 120 bpm.
  EXPECT_NEAR(delay.port.value, 62.5f, 0.01f);

  // A clone has its own "Sync" on the same delay and starts at its note length.
  const auto clone = sync.Clone();
  // The clone starts at index 6 because the index lives on delay.property, not in the handler.
  EXPECT_EQ(clone->GetValueText(), "1/32");
  EXPECT_NE(clone->GetEffectProperty(), sync.GetEffectProperty());
  // The clone has its own property object over the same delay, so moving it from 6 to 7 shows as
  // "1/48" through the original handler too.
  clone->Adjust(true, 1);
  EXPECT_EQ(sync.GetValueText(), "1/48");
  EXPECT_FLOAT_EQ(clone->GetStep(), 0.8f);
  // Indexes outside 0..8 fall back to "bad value".
  EXPECT_EQ(AEffectPresetTempoSyncPropertyHandler::DivisionName(9), "bad value");
  EXPECT_EQ(AEffectPresetTempoSyncPropertyHandler::DivisionName(-1), "bad value");
}

TEST(EffectHandlers, ValueTextsRangesAndKinds) {
  const struct {
    const char* name;
    Kind kind;
    float lower;
    float upper;
    float value;
    const char* text;
  } cases[] = {
      {"float", Kind::Float, 0, 100, 12.5f, "12.50"},
      {"float, negative", Kind::Float, -24, 24, -3.256f, "-3.26"},
      {"float, large", Kind::Float, 0, 20000, 15000, "15000.00"},
      {"integer", Kind::Integer, 0, 10, 7.9f, "7"},
      {"integer, negative", Kind::Integer, -10, 10, -3.5f, "-3"},
      {"toggle off", Kind::Toggle, 0, 1, 0, "off"},
      {"toggle on", Kind::Toggle, 0, 1, 1, "on"},
      {"toggle, half way", Kind::Toggle, 0, 1, 0.5f, "off"},
      {"toggle outside 0..1", Kind::Toggle, 0, 2, 2, "bad value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parameter parameter(c.kind, c.lower, c.upper, c.value);
    const auto handler = AEffectPresetPropertyHandler::MakeParameterHandler(parameter.property, "Effect");
    EXPECT_EQ(handler->GetValueText(), c.text);
    // Every handler and place in this file reports kind 5, whatever its port.
    EXPECT_EQ(handler->GetKind(), 5);
    EXPECT_TRUE(handler->IsSelectable());
    EXPECT_EQ(handler->GetEffectName(), "Effect");
    // Float steps are a tenth of the range, so 0..100 gives 10; integer and toggle handlers always
    // step by 1.
    EXPECT_EQ(handler->GetStep(), c.kind == Kind::Float ? (c.upper - c.lower) * 0.1f : 1.0f);
    // MakeParameterHandler returns an AEffectPresetFloatPropertyHandler only for float ports.
    EXPECT_EQ(dynamic_cast<AEffectPresetFloatPropertyHandler*>(handler.get()) != nullptr,
              c.kind == Kind::Float);
  }
  // Each call has its own text: an earlier one is not overwritten by the next.
  Parameter a(Kind::Float, 0, 10, 1), b(Kind::Float, 0, 10, 2);
  const auto first = AEffectPresetPropertyHandler::MakeParameterHandler(a.property, "E");
  const auto second = AEffectPresetPropertyHandler::MakeParameterHandler(b.property, "E");
  const std::string one = first->GetValueText();
  const std::string two = second->GetValueText();
  EXPECT_EQ(one, "1.00");
  EXPECT_EQ(two, "2.00");

  // The page range is the parameter's truncated toward zero; the parameter keeps its own.
  Parameter narrow(Kind::Float, 0.5f, 2.5f, 1, "A parameter with a long name indeed");
  // The range 0.5..2.5 shows as a page range of 0..2 once both ends are truncated.
  AEffectPresetFloatPropertyHandler handler(narrow.property, "E");
  EXPECT_EQ(handler.GetMinimum(), 0);
  EXPECT_EQ(handler.GetMaximum(), 2);
  EXPECT_EQ(handler.GetName(), "A parameter with a long ") << "24 characters";
  // SetValue(0) is below the lower bound, so the port is held at 0.5 and the fraction is 0.
  // SetValue(2) gives (2 - 0.5) / (2.5 - 0.5) = 0.75, so the fraction uses the parameter's range,
  // not the page range.
  handler.SetValue(0.0f);
  EXPECT_FLOAT_EQ(narrow.port.value, 0.5f);
  EXPECT_FLOAT_EQ(handler.GetFraction(), 0.0f);
  handler.SetValue(2.0f);
  EXPECT_FLOAT_EQ(handler.GetFraction(), 0.75f);
  Parameter empty(Kind::Float, 3, 3, 3);
  // A zero-width range 3..3 yields fraction 0 and step 0 rather than a division by zero.
  EXPECT_FLOAT_EQ(AEffectPresetFloatPropertyHandler(empty.property, "E").GetFraction(), 0.0f);
  EXPECT_FLOAT_EQ(AEffectPresetFloatPropertyHandler(empty.property, "E").GetStep(), 0.0f);

  // Tempo: a handler passes it to its parameter.
  Parameter delay(Kind::Float, 0, 2000, 700, "Delay [ms]", true);
  AEffectPresetFloatPropertyHandler delayHandler(delay.property, "Echo");
  EXPECT_TRUE(delayHandler.IsTempoSyncable());
  // Index 1 is "1/4". At 60 bpm a beat lasts 1000 ms, and that lands on the port.
  delay.property->SetSyncIndex(1);
  delayHandler.OnTempoChanged(60.0f);
  EXPECT_FLOAT_EQ(delay.port.value, 1000.0f);
}

TEST(EffectHandlers, PlacesWithoutAParameter) {
  // A handler with no parameter shows "-", value 0 and effect "N/A". Adjust, OnTempoChanged and
  // SetValue all leave its value at 0.
  AEffectPresetPropertyHandler plain("Nothing", 0, 4, 5, true);
  EXPECT_EQ(plain.GetValueText(), "-");
  EXPECT_EQ(plain.GetValue(), 0.0f);
  EXPECT_EQ(plain.GetEffectName(), "N/A");
  EXPECT_FALSE(plain.IsTempoSyncable());
  plain.Adjust(true, 1);  // nothing to move, and no crash
  plain.OnTempoChanged(100.0f);
  plain.SetValue(3.0f);
  EXPECT_EQ(plain.GetValue(), 0.0f);
  EXPECT_EQ(plain.GetFraction(), 0.0f);

  // Only the blank place is unselectable, and only More shows a value text, "-->". All places
  // report an empty 0..0 range.
  const struct {
    AEffectPresetNonProperty* place;
    const char* name;
    const char* text;
    bool selectable;
  } places[] = {
      {&AEffectPresetNonProperty::Blank(), "", "", false},
      {&AEffectPresetSoftKeyFunction::More(), "More", "-->", true},
      {&AEffectPresetSoftKeyFunction::File(), "File", "", true},
      {&AEffectPresetSoftKeyFunction::Edit(), "Edit", "", true},
      {&AEffectPresetSoftKeyFunction::New(), "New", "", true},
      {&AEffectPresetSoftKeyFunction::OnOff(), "On/Off", "", true},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.place->GetName(), p.name);
    EXPECT_EQ(p.place->GetValueText(), p.text);
    EXPECT_EQ(p.place->IsSelectable(), p.selectable);
    EXPECT_FALSE(p.place->IsTempoSyncable());
    EXPECT_EQ(p.place->GetMinimum(), 0);
    EXPECT_EQ(p.place->GetMaximum(), 0);
    EXPECT_EQ(p.place->GetKind(), 5);
    EXPECT_EQ(p.place->GetEffectName(), "N/A");
    // A clone keeps the place's selectability and value text.
    const auto clone = p.place->Clone();
    EXPECT_EQ(clone->IsSelectable(), p.selectable);
    EXPECT_EQ(clone->GetValueText(), p.text);
  }
}

}  // namespace
