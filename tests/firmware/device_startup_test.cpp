// Facts about the device start-up: which texts the user gets for the audio devices that did
// not open, and what the engine is handed, through the engine's links and through the sound-card
// driver on invented PortAudio devices.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "SettingsTestSupport.h"
#include "firmware/AEngineFacadeLinks.h"
#include "firmware/ASystemSettings.h"
#include "engine/audio/APortAudioApi.h"
#include "engine/sound/Preferences.h"
#include "storage/AHardwareFileManager.h"

namespace {

using SettingsTesting::RecordingEngine;

// Settings whose chosen audio devices (and more) come from a "SystemSettings" element, without
// handing anything to the devices yet.
std::unique_ptr<ASystemSettings> SettingsFrom(const std::string& xml) {
  // The wrapped text is parsed into a document whose root element is "SystemSettings", and ReadXml
  // reads from that root. An empty argument gives a root with no children.
  auto settings = std::make_unique<ASystemSettings>();
  TiXmlDocument document;
  document.Parse(("<SystemSettings>" + xml + "</SystemSettings>").c_str());
  settings->ReadXml(*document.RootElement());
  return settings;
}

// Builds the two device elements that SettingsFrom reads. For example, Devices("USB In", "USB
// Out") gives "<AudioInputDevice>USB In</AudioInputDevice><AudioOutputDevice>USB
// Out</AudioOutputDevice>".
std::string Devices(const std::string& input, const std::string& output) {
  return "<AudioInputDevice>" + input + "</AudioInputDevice><AudioOutputDevice>" + output +
         "</AudioOutputDevice>";
}

using DeviceStartUp = FirmwareTesting::FirmwareTest;

// Checks the exact list of user texts for each start code the engine reports, together with the
// chosen input and output names.
TEST_F(DeviceStartUp, EachAudioStartCodeGivesItsTexts) {
  struct Case {
    int code;
    std::string input, output;
    std::vector<std::string> texts;
  };
  const std::string in = "Could not open audio input device: ";
  const std::string out = "Could not open audio output device: ";
  // Traced from the table: codes 0 and 6 give no text, and 1 gives the unknown-error text even
  // with empty names. Code 2 names the input and 3 names the output, but an empty name there gives
  // nothing. Code 4 names both, keeping the input line when only the input is empty and dropping
  // everything when both are empty. Code 5 gives the no-device text.
  const std::vector<Case> cases = {
      {0, "Mic", "Out", {}},
      {1, "Mic", "Out", {"Unknown audio startup error"}},
      {1, "", "", {"Unknown audio startup error"}},
      {2, "Mic", "Out", {in + "Mic"}},
      {2, "", "Out", {}},
      {3, "Mic", "Out", {out + "Out"}},
      {3, "Mic", "", {}},
      {4, "Mic", "Out", {in + "Mic", out + "Out"}},
      {4, "", "Out", {in, out + "Out"}},  // the first line ends right after the colon and blank
      {4, "", "", {}},
      {5, "Mic", "Out", {"No audio device found."}},
      {6, "Mic", "Out", {}},
  };
  for (const Case& c : cases) {
    // A new engine is made for each case, so the start code and recorded calls of one case cannot
    // leak into the next.
    RecordingEngine engine(Firmware());
    engine.inputs = {"", "Mic", "none"};  // an empty name only reaches the engine when it lists one
    engine.outputs = {"", "Out", "none"};
    // The code the recording engine reports back when the devices are started; the table's texts
    // are derived from it.
    engine.startCode = c.code;
    // The settings start from an empty element and the names are set directly, so only the case
    // decides which devices are asked for.
    const auto settings = SettingsFrom("");
    settings->SetAudioInputDevice(c.input);
    settings->SetAudioOutputDevice(c.output);
    // StartDevices hands the devices to the engine, and any texts it produces are read back with
    // GetInitializationErrors.
    settings->StartDevices();
    // On failure the code and both names are printed, quoted, so an empty name shows as ''.
    EXPECT_EQ(settings->GetInitializationErrors(), c.texts)
        << c.code << " '" << c.input << "' '" << c.output << "'";
  }
}

// Compares the full list of recorded engine calls, so both the values handed over and their order
// are fixed.
TEST_F(DeviceStartUp, TheEngineGetsEverySettingInOrder) {
  RecordingEngine engine(Firmware());
  engine.outputs = {"Out", "none"};
  // Worked values from the expected calls: SampleRate 48000.7 reaches the engine as 48000, and
  // InputFreakSend 127 arrives as send 0 with 100/127. PhantomPower 5 is read back as 1.
  const auto settings = SettingsFrom(
      Devices("default", "Out") +
      "<MasterVolume>0.8</MasterVolume><SampleRate>48000.7</SampleRate><BufferSize>512</BufferSize>"
      "<InputGain>2</InputGain><InputConfiguration>1</InputConfiguration>"
      "<InputFreakSend>127</InputFreakSend><InputDelaySend>0</InputDelaySend>"
      "<PhantomPower>5</PhantomPower>");
  settings->StartDevices();
  // The recording engine's own number formatting, so the expected strings match its text exactly.
  const auto n = RecordingEngine::Number;
  EXPECT_EQ(engine.Calls(),
            (std::vector<std::string>{"devices default | Out", "monitor " + n(0.8f), "rate 48000",
                                      "buffer 512", "gain " + n(2.0f), "configuration 1",
                                      // the stored pan 0.5 (the default) is the centre
                                      "pan " + n(0.5f), "send 2 " + n(1.0f), "send 1 " + n(0.0f),
                                      "send 0 " + n(100.0f / 127.0f)}));
  // The stored value is 1 although the element said 5.
  EXPECT_EQ(settings->GetPhantomPower(), 1);
  EXPECT_TRUE(settings->GetInitializationErrors().empty());
}

// Runs two starts on one file manager instance: a folder of the user's own, then the factory
// pack's folder.
TEST_F(DeviceStartUp, TheDataFolderIsMountedAndAForeignPackBecomesAText) {
  // A fresh manager is installed for this test. It is cleared again at the end so later tests do
  // not see it.
  AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
  AHardwareFileManager::Instance()->OpenSettingsDocument();
  // temp_ comes from the fixture; "beats" below it stands for a user's own folder.
  const std::string mine = (temp_ / "beats").string();
  SettingsFrom("<DataFolderPath>" + mine + "</DataFolderPath>")->StartDevices();
  // After the first start the user path is exactly the configured folder, and no text has been
  // made.
  EXPECT_EQ(AHardwareFileManager::Instance()->GetUserPath(), mine);
  EXPECT_TRUE(AHardwareFileManager::Instance()->GetInitializationErrors().empty());

  // The same manager instance is reused. The first start left no texts, so the single entry
  // expected below comes from this start.
  const std::string foreign = (temp_ / "install/data").string();  // the factory pack
  SettingsFrom("<DataFolderPath>" + foreign + "</DataFolderPath>")->StartDevices();
  const auto errors = AHardwareFileManager::Instance()->GetInitializationErrors();
  ASSERT_EQ(errors.size(), 1u);
  // Only a fragment of the text is matched; the whole text is printed if it is missing.
  EXPECT_NE(errors[0].find("belongs to another pack"), std::string::npos) << errors[0];
  // Removes the installed manager so the singleton is empty for whatever runs next.
  AHardwareFileManager::SetInstance(nullptr);
}

// PortAudio with invented devices: device 0 plays and records (the default both ways), "USB In"
// records, "USB Out" plays. A device can be unplugged: PortAudio finds it gone the next time it
// is initialised, as the real one does.
class InventedPortAudio : public SoundCore::APortAudioApi {
 public:
  // Device indices follow the order of Add: 0 is Built-in, 1 is USB In, 2 is USB Out. Index 0 is
  // returned as the default for both directions.
  InventedPortAudio() {
    Add("Built-in", 2, 2);
    Add("USB In", 2, 0);
    Add("USB Out", 0, 2);
  }

  // With initFails set, initialisation fails before touching the devices. Otherwise each device
  // named in unplugOnNextInitialize keeps its place in the list but loses all channels.
  PaError Pa_Initialize() override {
    if (initFails) return paInternalError;
    for (PaDeviceInfo& info : infos_) {
      if (unplugOnNextInitialize.count(info.name) != 0) info.maxInputChannels = info.maxOutputChannels = 0;
    }
    // Clearing the set makes an unplug take effect at exactly one initialisation.
    unplugOnNextInitialize.clear();
    return paNoError;
  }
  PaError Pa_Terminate() override { return paNoError; }
  // noDevices hides every device: the count is 0, so every index is out of range, and both
  // defaults are paNoDevice.
  PaDeviceIndex Pa_GetDeviceCount() override {
    return noDevices ? 0 : static_cast<PaDeviceIndex>(infos_.size());
  }
  // Any index outside 0..count-1 gives nullptr, which includes every index while noDevices is set.
  const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device) override {
    return device >= 0 && device < Pa_GetDeviceCount() ? &infos_[static_cast<std::size_t>(device)] : nullptr;
  }
  PaDeviceIndex Pa_GetDefaultInputDevice() override { return noDevices ? paNoDevice : 0; }
  PaDeviceIndex Pa_GetDefaultOutputDevice() override { return noDevices ? paNoDevice : 0; }
  // Every format is accepted, so the failures in these tests come only from the flags above.
  PaError Pa_IsFormatSupported(const PaStreamParameters*, const PaStreamParameters*, double) override {
    return paFormatIsSupported;
  }
  // Records the chosen devices by name, for example "USB In | Built-in". A direction with no
  // parameters shows as "-".
  PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                        double, unsigned long, PaStreamFlags, PaStreamCallback*, void*) override {
    // The handle handed back is the address of stream_, a non-null value the other stream calls
    // ignore.
    opened = Name(input) + " | " + Name(output);
    *stream = &stream_;
    return paNoError;
  }
  // Starting, stopping and closing always succeed, so no stream step adds a failure of its own.
  PaError Pa_StartStream(PaStream*) override { return paNoError; }
  PaError Pa_StopStream(PaStream*) override { return paNoError; }
  PaError Pa_CloseStream(PaStream*) override { return paNoError; }

  // Makes the next Pa_Initialize fail with paInternalError.
  bool initFails = false;
  // Makes the api report no devices and no defaults.
  bool noDevices = false;
  // Names of devices to lose their channels at the next Pa_Initialize.
  std::set<std::string> unplugOnNextInitialize;
  std::string opened;  // the devices of the last stream opened

 private:
  void Add(const char* name, int inputs, int outputs) {
    // Value-initialised so every field not set here is zero.
    PaDeviceInfo info{};
    info.name = name;
    info.maxInputChannels = inputs;
    info.maxOutputChannels = outputs;
    infos_.push_back(info);
  }
  // Parameters that are null or have a negative device index give "-".
  std::string Name(const PaStreamParameters* p) const {
    return p != nullptr && p->device >= 0 ? infos_[static_cast<std::size_t>(p->device)].name : "-";
  }
  // The position in this vector is the PortAudio device index.
  std::vector<PaDeviceInfo> infos_;
  int stream_ = 0;
};

// Runs the real engine and sound-card driver against the invented PortAudio.
class DeviceStartUpOnTheSoundCard : public FirmwareTesting::FirmwareTest {
 protected:
  // Saves the driver preference so the destructor can restore it. It then selects PortAudio and
  // installs the invented api before the engine facade is connected, so an engine made through the
  // links uses it.
  DeviceStartUpOnTheSoundCard() : driverName_(SoundCore::Preferences::Instance().audioDriverName) {
    SoundCore::Preferences::Instance().audioDriverName = "PortAudio";
    SoundCore::APortAudioApi::InstallForTesting(&portAudio);
    ConnectEngineFacade(Firmware().Links());
  }
  ~DeviceStartUpOnTheSoundCard() override {
    DestroyFirmware();  // and with it the engine and its driver, before the invented PortAudio goes
    SoundCore::APortAudioApi::InstallForTesting(nullptr);
    // Restores the saved preference so other tests see it as it was.
    SoundCore::Preferences::Instance().audioDriverName = driverName_;
  }

  // Starts the devices the settings name on an engine that runs; the texts for the user.
  std::vector<std::string> Start(const std::string& input, const std::string& output) {
    // Called before the settings are read, so the engine already exists and has listed the devices
    // when StartDevices runs; the returned value is not needed.
    Firmware().Links().getEngine();
    // Kept in a member so the settings live on after Start returns.
    settings_ = SettingsFrom(Devices(input, output));
    settings_->StartDevices();
    return settings_->GetInitializationErrors();
  }

  InventedPortAudio portAudio;

 private:
  std::string driverName_;
  std::unique_ptr<ASystemSettings> settings_;
};

// Both named devices are present, so each opens by name.
TEST_F(DeviceStartUpOnTheSoundCard, NamedDevicesThatArePresentOpenWithoutAText) {
  EXPECT_TRUE(Start("USB In", "USB Out").empty());
  EXPECT_EQ(portAudio.opened, "USB In | USB Out");
}

// Each unplugged device is replaced by Built-in, and each one gets its own text, input first, then
// output.
TEST_F(DeviceStartUpOnTheSoundCard, ADeviceUnpluggedBeforeItOpensIsReplacedByTheDefaultAndNamed) {
  struct Case {
    std::set<std::string> unplugged;
    std::string opened;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {{"USB In"}, "Built-in | USB Out", {"Could not open audio input device: USB In"}},
      {{"USB Out"}, "USB In | Built-in", {"Could not open audio output device: USB Out"}},
      {{"USB In", "USB Out"},
       "Built-in | Built-in",
       {"Could not open audio input device: USB In", "Could not open audio output device: USB Out"}},
  };
  for (const Case& c : cases) {
    // A fresh invented api restores every device's channels and clears all flags. Assignment keeps
    // the same object, so the installed pointer stays valid.
    portAudio = InventedPortAudio();
    Firmware().Links().getEngine();  // the engine lists the devices while they are still there
    // Set only after the engine has listed the devices, so they vanish at the next initialisation
    // during Start.
    portAudio.unplugOnNextInitialize = c.unplugged;
    EXPECT_EQ(Start("USB In", "USB Out"), c.texts);
    EXPECT_EQ(portAudio.opened, c.opened);
  }
}

// Names the engine never listed fall back to Built-in without any text, unlike the unplugged
// devices above.
TEST_F(DeviceStartUpOnTheSoundCard, AChosenDeviceTheEngineDoesNotOfferOpensTheDefaultSilently) {
  EXPECT_TRUE(Start("Gone In", "Gone Out").empty());
  EXPECT_EQ(portAudio.opened, "Built-in | Built-in");
}

TEST_F(DeviceStartUpOnTheSoundCard, NoDeviceAtAll) {
  // With no devices and no defaults, the start gives only the no-device text.
  portAudio.noDevices = true;
  EXPECT_EQ(Start("default", "default"), std::vector<std::string>{"No audio device found."});
}

TEST_F(DeviceStartUpOnTheSoundCard, PortAudioThatCannotStart) {
  // The engine is made while initialisation still works; only the initialisation during Start then
  // fails.
  Firmware().Links().getEngine();
  portAudio.initFails = true;
  EXPECT_EQ(Start("USB In", "USB Out"), std::vector<std::string>{"Unknown audio startup error"});
}

}  // namespace
