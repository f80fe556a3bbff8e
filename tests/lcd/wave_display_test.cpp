// The wave display on samples made in memory: where frames land, the waveform's columns, the markers and
// their handles, the range view, which presses grab a marker and what the listeners hear, and an empty
// sample.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AScreenControlListener.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "lcd/widgets/AWaveDisplay.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using SoundCore::Sample;
using SoundCore::SamplePtr;

// Mono audio: the first half +0.5 throughout, the second half swinging between +0.5 and -0.5.
SamplePtr MakeWaveSample(std::uint32_t frames, bool loop = false, std::uint32_t loopStart = 0,
                         std::uint32_t loopEnd = 0) {
  // The counter gives each sample its own file name (wave1.wav, wave2.wav, and so on), so samples
  // made in one run never share a path.
  static int serial = 0;
  // At least one float is allocated even for zero frames, so the buffer is never empty; the loop
  // below then writes nothing.
  std::unique_ptr<float[]> left(new float[frames == 0 ? 1 : frames]);
  // With 1000 frames, frames 0 to 499 hold +0.5. From 500 on, even frames hold +0.5 and odd frames
  // -0.5, so every 5-frame column right of offset 100 holds both values.
  for (std::uint32_t i = 0; i < frames; ++i) left[i] = (i < frames / 2 || i % 2 == 0) ? 0.5f : -0.5f;
  // Mono at 44100 Hz: no right channel, and the loop flag and points are passed as given.
  auto data = std::make_shared<SoundCore::ASampleData>(frames, 44100, std::move(left), nullptr, loop, loopStart, loopEnd);
  const ASampleFile file(AHardwareFile("samples\\wave" + std::to_string(++serial) + ".wav",
                                       AFilesystem("wave-tests", "Wave tests", "")));
  return std::make_shared<Sample>(frames, file, data);
}

// One call the recorder heard, with the arguments in HandleScreenControl's order.
struct HeardWaveControl {
  float value;
  float delta;
  std::string name;
};

class Recorder : public AScreenControlListener {
 public:
  // Every call is kept in order, so a test can check how many came and what each carried.
  void HandleScreenControl(float value, float delta, std::string name) override {
    heard.push_back({value, delta, std::move(name)});
  }
  std::vector<HeardWaveControl> heard;
};

class WaveDisplayTest : public LcdTest::CanvasTest {
 protected:
  // 201 wide, so a frame f of 1000 lands on f / 5.
  WaveDisplayTest() : display({10, 20, 201, 101}, nullptr) { display.AddListener(&recorder); }
  int At(int x, int y) { return LcdTest::PaletteIndexAt(canvas, x, y); }
  // The canvas is filled with the stray colour first, so any pixel the widget drew outside its
  // bounds would show up in the count below.
  void Paint() {
    LcdTest::FillStray(canvas);
    LcdTest::DrawWidget(display, canvas);
    EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, {display.GetBounds()}), 0);
  }

  AWaveDisplay display;
  Recorder recorder;
};

TEST_F(WaveDisplayTest, FramesMapToOffsetsAcrossTheWidth) {
  // Before any sample is set, every frame maps to 0.
  EXPECT_EQ(display.FrameToX(500), 0) << "no sample";
  display.SetSample(MakeWaveSample(1000));
  // 1000 frames over 200 pixels is 5 frames a pixel, truncated: 4 maps to 0, 999 to 199, and 1000
  // to 200, the last column.
  for (auto [frame, x] : std::vector<std::pair<std::uint32_t, int>>{{0, 0}, {4, 0}, {5, 1}, {500, 100}, {999, 199}, {1000, 200}})
    EXPECT_EQ(display.FrameToX(frame), x) << frame;
  display.GetSample()->set_range(200, 800);
  display.SetViewMode(AWaveDisplay::kViewRange);
  // In the range view, 600 frames over 200 pixels is 3 a pixel, and 300 / 3 gives 100.
  EXPECT_EQ(display.FrameToX(300), 100) << "600 frames shown, the frame not offset";
}

TEST_F(WaveDisplayTest, DrawsEachColumnFromItsMinimumToItsMaximum) {
  display.SetSample(MakeWaveSample(1000));
  display.SetInteractive(false);
  Paint();
  // bottom 120, 99 pixels of swing: +0.5 (0.75) at y 45, -0.5 (0.25) at y 95.
  EXPECT_EQ(At(40, 45), LcdColour::kBlack) << "a flat column is one pixel";
  EXPECT_NE(At(40, 60), LcdColour::kBlack);
  EXPECT_NE(At(40, 90), LcdColour::kBlack);
  for (int y : {46, 60, 90, 94}) EXPECT_EQ(At(160, y), LcdColour::kBlack) << "a swinging column, y " << y;
  EXPECT_EQ(At(40, 70), LcdColour::kBlack) << "the centre line";
  // Canvas x 10 is the display's left edge.
  EXPECT_EQ(At(10, 60), 6) << "the border";
}

TEST_F(WaveDisplayTest, MarkersAndHandlesStandAtTheirFramesInTheirColours) {
  SamplePtr sample = MakeWaveSample(1000, true, 100, 900);
  sample->set_range(200, 800);
  display.SetSample(sample);
  display.SetChopMarkersShown(true);
  display.SetChopMarkers({500});
  Paint();
  // Start 200 / 5 is offset 40, canvas x 50. End 800 / 5 is 160, canvas x 170. Chop 500 / 5 is
  // 100, canvas x 110.
  EXPECT_EQ(At(50, 60), 18) << "start line at x 40";
  EXPECT_EQ(At(170, 60), 11) << "end line at x 160";
  EXPECT_EQ(At(52, 23), 18) << "start handle right of the line, at the top";
  EXPECT_EQ(At(167, 116), 11) << "end handle left of the line, at the bottom";
  EXPECT_EQ(At(110, 60), 14) << "chop marker";
  EXPECT_EQ(At(10 + sample->get_loop_start() / 5, 100), LcdColour::kWhite) << "loop start";

  // Markers 4 pixels apart: the handles move outside them.
  sample->set_range(500, 520);
  display.Invalidate();
  Paint();
  EXPECT_EQ(At(107, 23), 18) << "start handle left of the start line (x 110)";
  EXPECT_EQ(At(116, 116), 11) << "end handle right of the end line (x 114)";

  // The range view shows only start..end, without markers.
  sample->set_range(200, 800);
  display.SetViewMode(AWaveDisplay::kViewRange);
  Paint();
  EXPECT_NE(At(50, 60), 18);
  EXPECT_NE(At(170, 60), 11);
  EXPECT_NE(At(52, 23), 18);
}

TEST_F(WaveDisplayTest, APressNearAMarkerGrabsItAndTheListenersHearWhere) {
  SamplePtr sample = MakeWaveSample(1000);
  sample->set_range(200, 800);  // markers at x 40 and 160
  display.SetSample(sample);
  struct Case {
    int x;
    std::string grabbed;  // the name heard; empty for none
  };
  // A press within 20 pixels of a marker grabs it: 20 to 60 grab the start and 140 to 180 the end.
  // One pixel further out grabs nothing.
  const std::vector<Case> cases = {
      {20, AWaveDisplay::kStartName}, {19, ""}, {60, AWaveDisplay::kStartName}, {61, ""},
      {139, ""}, {140, AWaveDisplay::kEndName}, {180, AWaveDisplay::kEndName}, {181, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    recorder.heard.clear();
    EXPECT_TRUE(display.MouseDown({c.x, 50}));
    if (c.grabbed.empty()) {
      EXPECT_TRUE(recorder.heard.empty());
      EXPECT_FALSE(display.IsStartDragged() || display.IsEndDragged());
    } else {
      ASSERT_EQ(recorder.heard.size(), 1u);
      EXPECT_EQ(recorder.heard[0].name, c.grabbed);
      // The value heard is the press's share of the 201-pixel width. The delta subtracts the
      // marker's share of the sample, 200/1000 or 800/1000; for a press at x 20 that is 0.0995 -
      // 0.2.
      const float value = static_cast<float>(c.x) / 201.0f;
      EXPECT_FLOAT_EQ(recorder.heard[0].value, value);
      EXPECT_FLOAT_EQ(recorder.heard[0].delta, value - (c.grabbed == AWaveDisplay::kStartName ? 0.2f : 0.8f));
    }
    display.MouseUp({c.x, 50});
  }
  // Markers 10 pixels apart: 6 right of the start is the end's.
  sample->set_range(500, 550);
  recorder.heard.clear();
  display.MouseDown({106, 50});
  ASSERT_EQ(recorder.heard.size(), 1u);
  EXPECT_EQ(recorder.heard[0].name, AWaveDisplay::kEndName);
  // A drag goes on telling where the pointer is.
  display.MouseDrag({120, 50});
  ASSERT_EQ(recorder.heard.size(), 2u);
  EXPECT_EQ(recorder.heard[1].name, AWaveDisplay::kEndName);
  EXPECT_TRUE(display.MouseUp({120, 50}));
  EXPECT_FALSE(display.IsEndDragged());
  // A display that is not interactive refuses presses, so MouseDown returns false.
  display.SetInteractive(false);
  EXPECT_FALSE(display.MouseDown({106, 50}));
}

TEST_F(WaveDisplayTest, AnEmptySampleDrawsNoWaveAndTakesNoMouse) {
  // A zero-frame sample maps every frame to 0 and takes no press. Painting it, in either view,
  // must still stay inside the bounds.
  display.SetSample(MakeWaveSample(0));
  EXPECT_EQ(display.FrameToX(10), 0);
  EXPECT_FALSE(display.MouseDown({10, 50}));
  EXPECT_TRUE(recorder.heard.empty());
  Paint();
  display.SetViewMode(AWaveDisplay::kViewRange);
  Paint();
  display.ClearSample();
  EXPECT_FALSE(display.MouseDown({10, 50}));
  Paint();
  // The display's top is y 20 and it is 101 pixels high, so its centre line is at y 70.
  EXPECT_EQ(At(100, 70), LcdColour::kBlack) << "the centre line only";
}

}  // namespace
