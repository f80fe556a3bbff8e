// Facts about the sound-card driver: which devices it opens for which names, what it reports,
// and how its stream callback feeds the engine, on invented devices and on the real PortAudio.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "FakePortAudio.h"
#include "engine/audio/PortAudioDriver.h"
#include "engine/sound/Preferences.h"
#include "support/TestSupport.h"

namespace {

using AudioTest::FakePortAudio;
using AudioTest::StudioDevices;
using SoundCore::ARecordTap;
using SoundCore::PortAudioDriver;

// An engine stand-in: block n writes n into both outputs and notes what it was given.
struct EngineStandIn {
  // Process returns at once while this is null, without counting a block. Tests that never set it
  // let the stream run without touching the engine. The device-name loop clears it after each
  // disconnect because that driver dies at the end of the iteration.
  PortAudioDriver* driver = nullptr;
  std::vector<uint32_t> frames;
  std::vector<float> inputSeen;
  bool sameInputBuffers = false;
  bool throwOnNext = false;
  std::set<float*> outputsSeen;
  // The one atomic field: WaitFor polls it from the test thread while a self-running stream calls
  // Process. The other fields are read only after disconnect, or when the test pumps the callback
  // itself.
  std::atomic<int> blocks{0};

  // Matches the driver's process function: frames to render and the opaque argument given at
  // construction; 0 means the block succeeded.
  static int Process(uint32_t n, void* argument) {
    auto* self = static_cast<EngineStandIn*>(argument);
    if (!self->driver) return 0;
    // The flag clears before the throw, so exactly one block fails. Because this happens before
    // the increment below, a failed block never advances the block number.
    if (self->throwOnNext) {
      self->throwOnNext = false;
      throw std::runtime_error("engine failure");
    }
    // The count starts at 1, so every sample says which call wrote it. Left gets +n and right gets
    // −n, which tells the two channels apart. Example: a 700-frame callback split 256/256/188
    // leaves left samples 0–255 at 1, 256–511 at 2 and 512–699 at 3.
    const float block = static_cast<float>(++self->blocks);
    self->frames.push_back(n);
    // A set rather than a list: one member at the end proves the driver hands the engine the same
    // left buffer every block.
    self->outputsSeen.insert(self->driver->getOutL());
    std::fill_n(self->driver->getOutL(), n, block);
    std::fill_n(self->driver->getOutR(), n, -block);
    // A null input pointer means no input stream was opened, as with the input name "none".
    if (float* in = self->driver->getInL()) {
      self->inputSeen.assign(in, in + n);
      // True when the driver points both input channels at one buffer, which is what a one-channel
      // input should give.
      self->sameInputBuffers = in == self->driver->getInR();
    }
    return 0;
  }
};

struct CountingTap : ARecordTap {
  std::vector<uint32_t> fed;
  std::vector<float> firstLeft;
  void feed(const float* left, const float*, uint32_t frames) override {
    fed.push_back(frames);
    firstLeft.push_back(left[0]);
  }
  void play() override {}
  void stop() override {}
  void locate(uint64_t) override {}
  void setBpm(float) override {}
  void setTickReference(float, int64_t, int32_t) override {}
};

// Preferences gives the driver this frames-per-buffer value. The tests also expect a suggested
// latency of 256 / 44100 s, about 5.8 ms.
constexpr unsigned kBufferSize = 256;

class PortAudioDriverTest : public ::testing::Test {
 protected:
  // Preferences is process-wide, so the value is set before each test's driver reads it.
  void SetUp() override { SoundCore::Preferences::Instance().bufferSize = kBufferSize; }
  // The default is restored so that later tests see the stock buffer size.
  void TearDown() override {
    SoundCore::Preferences::Instance().bufferSize = SoundCore::Preferences::kDefaultBufferSize;
  }
  EngineStandIn engine;
};

TEST_F(PortAudioDriverTest, NoneAndNoneOpensNothing) {
  // Judging by the expectations, the fake's second and third arguments are the default input and
  // output indices, and here device 0 is Mic, 1 Speakers and 2 Headset.
  FakePortAudio api(StudioDevices(), 0, 1);
  PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
  EXPECT_EQ(driver.GetClassName(), "PortAudioDriver");
  EXPECT_EQ(driver.connectDevices("none", "none"), PortAudioDriver::kConnected);
  EXPECT_FALSE(driver.hasStream());
  EXPECT_EQ(api.opened, 0);
  driver.disconnect();
  // The fake counts initialisations against terminations, so 0 means every PortAudio
  // initialisation was matched by a release.
  EXPECT_EQ(api.initialised, 0) << "PortAudio is released again";
}

TEST_F(PortAudioDriverTest, DeviceNamesChooseDevicesOrFallBackToTheDefaults) {
  const struct {
    const char* input;
    const char* output;
    int status;
    PaDeviceIndex inputDevice, outputDevice;
    int inputChannels;
    std::vector<std::string> messages;
  } cases[] = {
      {"Mic", "Speakers", 0, 0, 1, 2, {"Opening output device \"Speakers\"", "Opening input device \"Mic\""}},
      {"default", "default", 0, 0, 1, 2, {}},
      {"Mic",
       "Missing",
       3,
       0,
       1,
       2,
       {"Audio output device name \"Missing\" unavailable, opening default output device.",
        "Opening input device \"Mic\""}},
      {"Missing",
       "Speakers",
       2,
       0,
       1,
       2,
       {"Opening output device \"Speakers\"",
        "Audio input device name \"Missing\" unavailable, opening default input device."}},
      {"Missing",
       "Gone",
       4,
       0,
       1,
       2,
       {"Audio output device name \"Gone\" unavailable, opening default output device.",
        "Audio input device name \"Missing\" unavailable, opening default input device."}},
      {"Mic",
       "Mic",
       3,
       0,
       1,
       2,  // the microphone has no output channels
       {"Audio output device name \"Mic\" unavailable, opening default output device.",
        "Opening input device \"Mic\""}},
      {"none", "Speakers", 0, paNoDevice, 1, 0, {"Opening output device \"Speakers\""}},
      {"Headset",
       "Headset",
       0,
       2,
       2,
       1,
       {"Opening output device \"Headset\"", "Opening input device \"Headset\""}},
  };
  // Each case builds a fresh fake and driver, so the open, close and initialise counters start at
  // zero. In the table, an unknown input name gives status 2, an unknown output 3, and both 4,
  // each falling back to the default device with a message.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.output);
    FakePortAudio api(StudioDevices(), 0, 1);
    PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
    engine.driver = &driver;
    AudioTest::LogCapture output;
    EXPECT_EQ(driver.connectDevices(c.input, c.output), c.status);
    EXPECT_EQ(output.Lines(), c.messages);
    ASSERT_TRUE(driver.hasStream());
    EXPECT_TRUE(driver.isRunning());
    ASSERT_TRUE(api.openedOutput);
    EXPECT_EQ(api.openedOutput->device, c.outputDevice);
    EXPECT_EQ(api.openedOutput->channelCount, 2);
    // Non-interleaved float32: each channel has its own buffer, which is what lets getOutL and
    // getOutR be filled separately.
    EXPECT_EQ(api.openedOutput->sampleFormat, paFloat32 | paNonInterleaved);
    EXPECT_DOUBLE_EQ(api.openedOutput->suggestedLatency, double(kBufferSize) / 44100.0);
    EXPECT_EQ(api.openedFrames, kBufferSize);
    EXPECT_DOUBLE_EQ(api.openedRate, 44100.0);
    // An input of "none" must open an output-only stream and leave the engine's input pointer
    // null.
    if (c.inputDevice == paNoDevice) {
      EXPECT_FALSE(api.openedInput);
      EXPECT_EQ(driver.getInL(), nullptr);
    } else {
      ASSERT_TRUE(api.openedInput);
      EXPECT_EQ(api.openedInput->device, c.inputDevice);
      EXPECT_EQ(api.openedInput->channelCount, c.inputChannels);
    }
    driver.disconnect();
    engine.driver = nullptr;
    EXPECT_FALSE(driver.hasStream());
    EXPECT_EQ(api.closed, 1);
    EXPECT_EQ(api.initialised, 0);
  }
}

// No devices and no defaults: both directions fail to open, and every query still answers. The
// name lists hold only "none", and stopping the missing stream reports 0.
TEST_F(PortAudioDriverTest, WithoutAnyDeviceNothingOpensAndNothingBreaks) {
  FakePortAudio api({}, paNoDevice, paNoDevice);
  PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
  EXPECT_EQ(driver.connectDevices("default", "default"), PortAudioDriver::kNotOpened);
  EXPECT_EQ(driver.connectDevices("Speakers", "Speakers"), PortAudioDriver::kNotOpened);
  EXPECT_FALSE(driver.hasStream());
  EXPECT_EQ(driver.connect(), 1) << "a stream that does not exist does not start";
  EXPECT_EQ(driver.getOutputDeviceNames(), std::vector<std::string>{"none"});
  EXPECT_EQ(driver.getInputDeviceNames(), std::vector<std::string>{"none"});
  EXPECT_TRUE(driver.getSupportedSampleRates().empty());
  EXPECT_EQ(driver.stopStream(), 0);
  driver.disconnect();
  EXPECT_EQ(api.initialised, 0);
}

TEST_F(PortAudioDriverTest, AMachineWithOnlyAnOutputPlaysThroughIt) {
  // Device entries read as name, input channels, output channels, host API. This machine has one
  // output, no default input, and default output 0.
  FakePortAudio api({{"Line out", 0, 2, 0}}, paNoDevice, 0);
  PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
  engine.driver = &driver;
  EXPECT_EQ(driver.findOutputDevice(-1), 0);
  EXPECT_EQ(driver.connectDevices("default", "default"), PortAudioDriver::kConnected);
  ASSERT_TRUE(driver.hasStream());
  EXPECT_FALSE(api.openedInput);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.blocks > 3; }));
  driver.disconnect();
}

TEST_F(PortAudioDriverTest, DefaultDevicesMustShareAHostApiWhenBothDirectionsExist) {
  // The default output's host API has no input; the other API has both.
  FakePortAudio api({{"Out A", 0, 2, 0}, {"In B", 2, 0, 1}, {"Out B", 0, 2, 1}}, 1, 0);
  PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
  EXPECT_EQ(driver.findOutputDevice(-1), 2);
  EXPECT_EQ(driver.findInputDevice(-1), 1);
  EXPECT_EQ(driver.findOutputDevice(0), 0);
  EXPECT_EQ(driver.findInputDevice(0), paNoDevice);
}

// Each block injects one failure into a fresh fake.
TEST_F(PortAudioDriverTest, FailuresOfPortAudioGiveTheirStatus) {
  {
    FakePortAudio api(StudioDevices(), 0, 1);
    api.initFails = true;
    PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
    EXPECT_EQ(driver.connectDevices("default", "default"), PortAudioDriver::kNotStarted);
    EXPECT_EQ(api.opened, 0);
  }
  {
    FakePortAudio api(StudioDevices(), 0, 1);
    api.openFails = true;
    PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
    EXPECT_EQ(driver.connectDevices("default", "default"), PortAudioDriver::kNotOpened);
    EXPECT_FALSE(driver.hasStream());
  }
  {
    FakePortAudio api(StudioDevices(), 0, 1);
    api.startFails = true;
    PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
    EXPECT_EQ(driver.connectDevices("default", "default"), PortAudioDriver::kNotStarted);
    // A start failure leaves an open, stopped stream, so disconnect still has to close it.
    EXPECT_TRUE(driver.hasStream()) << "the stream stays open, not running";
    EXPECT_FALSE(driver.isRunning());
    driver.disconnect();
    EXPECT_EQ(api.closed, 1);
  }
}

TEST_F(PortAudioDriverTest, TheCallbackRendersExactlyTheFramesAskedForInBufferSizedChunks) {
  FakePortAudio api(StudioDevices(), 0, 1);
  // The fake no longer calls back by itself. Each Pump makes one callback of the given length on
  // the test thread, returns the two output channels, and keeps Process and the assertions on one
  // thread.
  api.runsItself = false;
  PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
  engine.driver = &driver;
  CountingTap tap;
  driver.setRecordTap(&tap);
  ASSERT_EQ(driver.connectDevices("none", "Speakers"), 0);

  // 700 frames with a 256-frame buffer become engine blocks of 256, 256 and 188. The last one is
  // short rather than padded, and the tap is fed the same chunks.
  const auto out = api.Pump(700);
  EXPECT_EQ(engine.frames, (std::vector<uint32_t>{256, 256, 188}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0][0], 1.0f);
  EXPECT_EQ(out[0][255], 1.0f);
  EXPECT_EQ(out[0][256], 2.0f);
  EXPECT_EQ(out[0][512], 3.0f);
  EXPECT_EQ(out[0][699], 3.0f);
  EXPECT_EQ(out[1][699], -3.0f);
  EXPECT_EQ(tap.fed, (std::vector<uint32_t>{256, 256, 188}));
  EXPECT_EQ(tap.firstLeft, (std::vector<float>{1.0f, 2.0f, 3.0f}));

  // A callback shorter than the buffer size becomes one engine block of exactly that length.
  api.Pump(100);  // a short callback is one short block
  EXPECT_EQ(engine.frames.back(), 100u);
  EXPECT_EQ(engine.outputsSeen, std::set<float*>{driver.getOutL()})
      << "the engine always sees the same buffers";
  api.StartDevice();
  driver.disconnect();
}

TEST_F(PortAudioDriverTest, AMonoInputFeedsBothInputBuffers) {
  FakePortAudio api(StudioDevices(), 0, 1);
  api.runsItself = false;
  PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
  engine.driver = &driver;
  // Going by the table, Headset has one input channel, so the engine should see the same samples
  // on both input pointers.
  ASSERT_EQ(driver.connectDevices("Headset", "Headset"), 0);
  std::vector<float> voice(kBufferSize);
  // A ramp of 0, 0.001 and so on makes any reordering or offset of the input visible.
  for (unsigned i = 0; i < kBufferSize; ++i) voice[i] = i / 1000.0f;
  api.Pump(kBufferSize, {voice});
  EXPECT_TRUE(engine.sameInputBuffers);
  EXPECT_EQ(engine.inputSeen, voice);
  api.StartDevice();
  driver.disconnect();
}

TEST_F(PortAudioDriverTest, AnEngineFailureSilencesItsBlockAndIsReportedAtStop) {
  FakePortAudio api(StudioDevices(), 0, 1);
  api.runsItself = false;
  PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
  engine.driver = &driver;
  ASSERT_EQ(driver.connectDevices("none", "Speakers"), 0);
  api.Pump(kBufferSize);
  engine.throwOnNext = true;
  // The throwing block is caught inside the callback, and its output is zeroed on both channels.
  const auto out = api.Pump(kBufferSize);
  EXPECT_EQ(out[0][0], 0.0f);
  EXPECT_EQ(out[1][kBufferSize - 1], 0.0f);
  api.Pump(kBufferSize);
  // Two counted blocks: the first pump and the third; the failed block threw before counting.
  EXPECT_EQ(engine.blocks, 2) << "the engine runs on after the failed block";

  AudioTest::LogCapture output;
  api.StartDevice();
  driver.disconnect();
  const auto lines = output.Lines();
  // The failures are only counted during streaming and reported once at disconnect, giving the
  // number of silenced blocks.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Audio callback: the engine failed in 1 blocks, which were silenced"),
            lines.end());
}

TEST_F(PortAudioDriverTest, StoppingSilencesTheStreamAndStartingResumesIt) {
  FakePortAudio api(StudioDevices(), 0, 1);
  PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
  engine.driver = &driver;
  ASSERT_EQ(driver.connectDevices("none", "Speakers"), 0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.blocks > 3; }));
  EXPECT_EQ(driver.stopStream(), 0);
  EXPECT_FALSE(driver.isRunning());
  const int blocksAtStop = engine.blocks;
  EXPECT_EQ(api.stopped, 1);
  // A second stop on a stopped stream returns 0 without calling the API again.
  EXPECT_EQ(driver.stopStream(), 0);
  EXPECT_EQ(api.stopped, 1) << "a stopped stream is not stopped again";

  EXPECT_EQ(driver.startStream(), 0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.blocks > blocksAtStop + 3; }));
  // Starting a running stream also returns 0. Disconnect then stops it, which is the second API
  // stop.
  EXPECT_EQ(driver.startStream(), 0);
  driver.disconnect();
  EXPECT_EQ(api.stopped, 2);
}

TEST_F(PortAudioDriverTest, SupportedRatesAreAskedForInAscendingOrder) {
  FakePortAudio api(StudioDevices(), 0, 1);
  // The fake accepts these three rates. 48000 and 96000 are expected in ascending order and 22050
  // is absent; each reported rate is also printed on its own line.
  api.supportedRates = {96000, 48000, 22050};
  PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
  ASSERT_EQ(driver.connectDevices("Mic", "Speakers"), 0);
  AudioTest::LogCapture output;
  EXPECT_EQ(driver.getSupportedSampleRates(), (std::vector<int>{48000, 96000}));
  EXPECT_EQ(output.Lines(), (std::vector<std::string>{"48000", "96000"}));
  // Only devices with channels in a direction are listed for it, in index order, with "none"
  // appended last.
  EXPECT_EQ(driver.getOutputDeviceNames(), (std::vector<std::string>{"Speakers", "Headset", "none"}));
  EXPECT_EQ(driver.getInputDeviceNames(), (std::vector<std::string>{"Mic", "Headset", "none"}));
  driver.disconnect();
}

TEST_F(PortAudioDriverTest, ANewRateOrBufferSizeReopensTheSameDevices) {
  FakePortAudio api(StudioDevices(), 0, 1);
  PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
  // Without a stream the rate is not stored, so the default of 44100 remains.
  driver.setSampleRate(48000);  // without a stream nothing changes
  EXPECT_EQ(driver.getSampleRate(), 44100u);

  ASSERT_EQ(driver.connectDevices("Headset", "Speakers"), 0);
  // Asking for the current rate opens nothing new.
  driver.setSampleRate(44100);
  EXPECT_EQ(api.opened, 1);
  // A new rate closes and reopens the stream on the same devices, Headset input 2 and Speakers
  // output 1, rather than going back to the defaults.
  driver.setSampleRate(48000);
  EXPECT_EQ(api.opened, 2);
  EXPECT_DOUBLE_EQ(api.openedRate, 48000.0);
  EXPECT_EQ(api.openedInput->device, 2);
  EXPECT_EQ(api.openedOutput->device, 1);
  // A new buffer size also reopens the stream and updates the transport block length. The nominal
  // period is frames over rate: 128 / 48000 s = 2 666 666.7 ns.
  driver.setBufferSize(128);
  EXPECT_EQ(api.openedFrames, 128u);
  EXPECT_EQ(driver.transport.blockLength, 128u);
  EXPECT_DOUBLE_EQ(driver.getNominalPeriodNs(), 128.0 / 48000.0 * 1e9);
  driver.disconnect();
  EXPECT_EQ(api.initialised, 0);
}

// The driver goes out of scope while its stream is still running.
TEST_F(PortAudioDriverTest, DestroyingAConnectedDriverClosesItsStream) {
  FakePortAudio api(StudioDevices(), 0, 1);
  {
    PortAudioDriver driver(&EngineStandIn::Process, &engine, &api);
    engine.driver = &driver;
    ASSERT_EQ(driver.connectDevices("none", "Speakers"), 0);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.blocks > 0; }));
  }
  EXPECT_EQ(api.closed, 1);
  EXPECT_EQ(api.initialised, 0);
}

TEST(PortAudioDriverOnThisMachine, OpeningTheRealDevicesNeverCrashes) {
  // CI machines have no sound card: whatever PortAudio finds, the driver answers with a status.
  std::atomic<int> blocks{0};
  // A capture-free lambda, so it converts to the plain function pointer the driver takes. It
  // counts blocks through the argument.
  auto process = [](uint32_t, void* argument) {
    ++*static_cast<std::atomic<int>*>(argument);
    return 0;
  };
  // Without an API argument the driver uses the real PortAudio.
  PortAudioDriver driver(process, &blocks);
  EXPECT_EQ(driver.connectDevices("none", "none"), PortAudioDriver::kConnected);
  driver.disconnect();
  const int status = driver.connectDevices("default", "default");
  // Any status from kConnected to kNotOpened is accepted, since the machine may have no sound
  // card.
  EXPECT_GE(status, PortAudioDriver::kConnected);
  EXPECT_LE(status, PortAudioDriver::kNotOpened);
  // Called only to check that listing real devices does not crash; its result is not checked.
  driver.getOutputDeviceNames();
  driver.disconnect();
  EXPECT_FALSE(driver.hasStream());
}

}  // namespace
