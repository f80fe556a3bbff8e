// The track mixer: defaults, filter labels, fractions, what it does to a note, its "Jamm" element.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "XmlTestSupport.h"
#include "core/ATamboroException.h"
#include "documents/AJamm.h"
#include "engine/sound/Note.h"

namespace {

using XmlTesting::Parse;
using XmlTesting::Print;

// The mixer is taken by value, so the reader updates a copy: a fresh default mixer unless the
// caller passes one to start from.
AJamm Read(const std::string& text, AJamm mixer = AJamm()) {
  const TiXmlElement element = Parse(text);
  AJamm::ReadXml(&element, mixer);
  return mixer;
}

// Compares every value these tests set, including the label as well as the value of both filter
// parameters.
void ExpectEqual(const AJamm& a, const AJamm& b) {
  EXPECT_EQ(a.GetLevel(), b.GetLevel());
  EXPECT_EQ(a.GetPan(), b.GetPan());
  EXPECT_EQ(a.GetFreakSend(), b.GetFreakSend());
  EXPECT_EQ(a.GetDelaySend(), b.GetDelaySend());
  EXPECT_EQ(a.GetVerbSend(), b.GetVerbSend());
  EXPECT_EQ(a.GetFilterMode(), b.GetFilterMode());
  // Only indices 0 and 1 exist; any other index throws, as OnlyParametersZeroAndOneExist shows.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(a.FilterParam(i).label, b.FilterParam(i).label) << i;
    EXPECT_EQ(a.FilterParam(i).value, b.FilterParam(i).value) << i;
  }
}

// The defaults are level 100, pan 0, all three sends 100, filter mode 0, and both filter
// parameters 63, labelled Freq and Q.
TEST(Jamm, ANewMixerHasTheDefaults) {
  const AJamm mixer;
  EXPECT_EQ(mixer.GetLevel(), 100);
  EXPECT_EQ(mixer.GetPan(), 0);
  EXPECT_EQ(mixer.GetFreakSend(), 100);
  EXPECT_EQ(mixer.GetDelaySend(), 100);
  EXPECT_EQ(mixer.GetVerbSend(), 100);
  EXPECT_EQ(mixer.GetFilterMode(), 0);
  EXPECT_EQ(mixer.FilterParam(0).label, "Freq");
  EXPECT_EQ(mixer.FilterParam(0).value, 63);
  EXPECT_EQ(mixer.FilterParam(1).label, "Q");
  EXPECT_EQ(mixer.FilterParam(1).value, 63);
}

TEST(Jamm, TheFilterModeLabelsTheSecondParameter) {
  // The order of the steps shows that the label depends on history as well as on the current mode.
  // Modes 1 to 4 set Q and 5 to 7 set Gain, while 0 and the out-of-range modes 99 and -1 leave the
  // label as it was: 0 after 6 stays Gain.
  const struct {
    int mode;
    const char* label;
  } steps[] = {{6, "Gain"}, {0, "Gain"}, {2, "Q"},     {5, "Gain"}, {99, "Gain"},
               {4, "Q"},    {7, "Gain"}, {-1, "Gain"}, {1, "Q"}};
  AJamm mixer;
  for (const auto& step : steps) {
    mixer.SetFilterMode(step.mode);
    EXPECT_EQ(mixer.GetFilterMode(), step.mode);
    EXPECT_EQ(mixer.FilterParam(1).label, step.label) << "after mode " << step.mode;
    // The first parameter keeps the label Freq whatever the mode.
    EXPECT_EQ(mixer.FilterParam(0).label, "Freq");
  }
  // Assignment must carry the label along with the values, so after the last step (mode 1) the
  // copy's second label is Q.
  AJamm copy;
  copy = mixer;
  ExpectEqual(copy, mixer);
}

TEST(Jamm, OnlyParametersZeroAndOneExist) {
  AJamm mixer;
  // Indices on both sides of the legal range, plus one far above it.
  for (int index : {-1, 2, 100}) {
    try {
      mixer.FilterParam(index);
      // Reached only if FilterParam returned instead of throwing.
      FAIL() << index;
    } catch (const AImplementationException& e) {
      EXPECT_NE(std::string(e.what()).find("AJamm: Illegal filter param index. Must be 0 or 1"),
                std::string::npos);
    }
    // The setter and the fraction reader check the index the same way FilterParam does.
    EXPECT_THROW(mixer.SetFilterParamValue(index, 5), AImplementationException);
    EXPECT_THROW(mixer.GetFilterParamFraction(index), AImplementationException);
  }
}

// Each fraction is the value divided by 127 with no clamping: 127 gives 1.0, 0 gives 0.0, 254
// gives 2.0, and the untouched Freq of 63 gives 63/127.
TEST(Jamm, FractionsAreOutOf127) {
  AJamm mixer;
  mixer.SetLevel(127);
  mixer.SetFreakSend(0);
  mixer.SetDelaySend(254);
  mixer.SetVerbSend(127);
  // Mode 5 makes the second parameter Gain, and the named fraction carries that label with its
  // value.
  mixer.SetFilterMode(5);
  mixer.SetFilterParamValue(1, 127);
  EXPECT_FLOAT_EQ(mixer.GetLevelFraction(), 1.0f);
  EXPECT_FLOAT_EQ(mixer.GetFreakSendFraction(), 0.0f);
  EXPECT_FLOAT_EQ(mixer.GetDelaySendFraction(), 2.0f) << "no clamping here";
  EXPECT_FLOAT_EQ(mixer.GetVerbSendFraction(), 1.0f);
  const ANamedFraction gain = mixer.GetFilterParamFraction(1);
  EXPECT_EQ(gain.label, "Gain");
  EXPECT_FLOAT_EQ(gain.value, 1.0f);
  EXPECT_FLOAT_EQ(mixer.GetFilterParamFraction(0).value, 63.0f / 127.0f);
}

// Velocity is scaled by level / 127 and held within 0 to 1, so 254 at 0.9 gives 1.0 and -10 gives
// 0. The right pan is (pan + 70) / 140 x 0.5, held within 0 to 0.5, and left is 0.5 minus right:
// pan 35 gives 105 / 140 x 0.5 = 0.375 on the right and 0.125 on the left.
TEST(Jamm, ANoteTakesTheLevelPanAndSends) {
  const struct {
    int level;
    float velocity;
    int pan;
    float expectedVelocity;
    float right;
    float left;
  } cases[] = {
      {127, 1.0f, 0, 1.0f, 0.25f, 0.25f},
      {0, 1.0f, 0, 0.0f, 0.25f, 0.25f},
      {100, 0.5f, 70, 100.0f / 127.0f * 0.5f, 0.5f, 0.0f},
      {127, 0.8f, -70, 0.8f, 0.0f, 0.5f},
      {127, 1.0f, 35, 1.0f, 0.375f, 0.125f},
      {254, 0.9f, 200, 1.0f, 0.5f, 0.0f},
      {-10, 1.0f, -200, 0.0f, 0.0f, 0.5f},
  };
  for (const auto& c : cases) {
    // A fresh mixer for each case, so only this case's level and pan are set.
    AJamm mixer;
    mixer.SetLevel(c.level);
    mixer.SetPan(c.pan);
    // The three sends map to the note's freak, echo and verb send scales as value / 127: 127 gives
    // 1, 0 gives 0, and 63 gives 63/127.
    mixer.SetFreakSend(127);
    mixer.SetDelaySend(0);
    mixer.SetVerbSend(63);
    SoundCore::Note note;
    note.set_velocity(c.velocity);
    // Both note pans start at 0.5, the value the expected pans in the table assume.
    note.set_pan_l(0.5f);
    note.set_pan_r(0.5f);
    mixer.ApplyToInstrument(note);
    EXPECT_FLOAT_EQ(note.get_velocity(), c.expectedVelocity) << c.level << " " << c.velocity;
    EXPECT_FLOAT_EQ(note.get_pan_r(), c.right) << c.pan;
    EXPECT_FLOAT_EQ(note.get_pan_l(), c.left) << c.pan;
    EXPECT_FLOAT_EQ(note.GetSendScale(SoundCore::Instrument::kFreakSend), 1.0f);
    EXPECT_FLOAT_EQ(note.GetSendScale(SoundCore::Instrument::kEchoSend), 0.0f);
    EXPECT_FLOAT_EQ(note.GetSendScale(SoundCore::Instrument::kVerbSend), 63.0f / 127.0f);
  }
}

// Every filter mode from 0 to 7 is written and read back, with values shifted by mode so that a
// swapped field would show.
TEST(Jamm, TheElementRoundTripsForEveryFilterMode) {
  for (int mode = 0; mode <= 7; ++mode) {
    AJamm written;
    written.SetLevel(90 + mode);
    // Pans run from -70 at mode 0 to 0 at mode 7.
    written.SetPan(mode * 10 - 70);
    written.SetFreakSend(mode);
    written.SetDelaySend(127 - mode);
    written.SetVerbSend(64);
    written.SetFilterMode(mode);
    written.SetFilterParamValue(0, 10 + mode);
    written.SetFilterParamValue(1, 120 - mode);
    TiXmlElement element(AJamm::kElementName);
    AJamm::WriteXml(&element, written);
    // A fresh mixer starts with the label Q, and modes 0 to 4 keep or set it, so only modes 5 to 7
    // write Gain.
    const std::string label = mode >= 5 ? "Gain" : "Q";
    // The expected text fixes the element order: Level, Pan, the three sends, FilterMode, Freq,
    // and then the second parameter under its current label.
    EXPECT_EQ(Print(element),
              "<Jamm><Level>" + std::to_string(90 + mode) + "</Level><Pan>" + std::to_string(mode * 10 - 70) +
                  "</Pan><FreakSend>" + std::to_string(mode) + "</FreakSend><DelaySend>" +
                  std::to_string(127 - mode) + "</DelaySend><VerbSend>64</VerbSend><FilterMode>" +
                  std::to_string(mode) + "</FilterMode><Freq>" + std::to_string(10 + mode) + "</Freq><" +
                  label + ">" + std::to_string(120 - mode) + "</" + label + "></Jamm>");
    AJamm read;
    AJamm::ReadXml(&element, read);
    ExpectEqual(read, written);
  }
}

TEST(Jamm, TheGainLabelSurvivesAModeThatKeepsIt) {
  AJamm written;
  // Mode 6 switches the label to Gain, and mode 0 afterwards keeps it, so the value 20 is written
  // as Gain even though the mode written is 0.
  written.SetFilterMode(6);
  written.SetFilterParamValue(1, 20);
  written.SetFilterMode(0);
  TiXmlElement element(AJamm::kElementName);
  AJamm::WriteXml(&element, written);
  EXPECT_NE(Print(element).find("<Gain>20</Gain>"), std::string::npos) << Print(element);
  AJamm read;
  AJamm::ReadXml(&element, read);
  ExpectEqual(read, written);

  // A mode out of range keeps the label too; with both present "Q" wins.
  const AJamm both = Read("<Jamm><FilterMode>12</FilterMode><Q>5</Q><Gain>7</Gain></Jamm>");
  // Mode 12 sets no label, so the reader looks for Q first, finds it, and the Gain of 7 is
  // ignored.
  EXPECT_EQ(both.FilterParam(1).label, "Q");
  EXPECT_EQ(both.FilterParam(1).value, 5);
}

TEST(Jamm, TheReaderLooksForTheLabelOfTheModeAndTakesDefaults) {
  // Mode 6 wants Gain, so the reader takes 99 and ignores the Q element's 3.
  const AJamm shelf = Read("<Jamm><FilterMode>6</FilterMode><Gain>99</Gain><Q>3</Q></Jamm>");
  EXPECT_EQ(shelf.FilterParam(1).label, "Gain");
  EXPECT_EQ(shelf.FilterParam(1).value, 99);

  AJamm old;
  old.SetLevel(5);
  // Mode 2 wants Q, which is absent, so the reader takes the default 63 and the Gain element is
  // not used.
  const AJamm highPass = Read("<Jamm><FilterMode>2</FilterMode><Gain>99</Gain></Jamm>", old);
  EXPECT_EQ(highPass.FilterParam(1).label, "Q");
  EXPECT_EQ(highPass.FilterParam(1).value, 63);
  EXPECT_EQ(highPass.GetLevel(), 100) << "a missing element takes the default, not the old value";

  // The reader stores numbers as written, with no clamping.
  const AJamm unclamped = Read("<Jamm><Level>300</Level><Pan>-99</Pan><VerbSend>abc</VerbSend></Jamm>");
  EXPECT_EQ(unclamped.GetLevel(), 300);
  EXPECT_EQ(unclamped.GetPan(), -99);
  EXPECT_EQ(unclamped.GetVerbSend(), 0) << "text that is not a number reads as 0";

  AJamm missing;
  missing.SetPan(12);
  // A null element resets every value to the defaults, so the pan of 12 set above is lost.
  AJamm::ReadXml(nullptr, missing);
  ExpectEqual(missing, AJamm());
}

}  // namespace
