// The firmware's calls into parts of the program that are linked in above or beside it: the engine
// facade, the effects mode, the save screens and the application.
//
// Each part fills its entries once, before AFirmware::Init; the firmware reads them on its own thread
// and during start-up and shut-down. An entry left empty means that part is not in the program: the
// firmware then does what it would do without that part (an engine call throws AEngineException, as
// the facade does when there is no engine; a plain effect-bus press is not taken; no screen blocks a
// mode change; the application is not asked to quit).
#pragma once

#include <functional>
#include <string>
#include <vector>

class AHardwareFile;
class AScreen;

struct AFirmwareLinks {
  // The engine facade.
  std::function<void()> getEngine;      // creates the engine on first use; throws AEngineException without
  std::function<void()> destroyEngine;  // swallows every failure of the engine's destruction
  std::function<bool()> stopTransport;  // the transport and the clock stand
  std::function<bool()> isStopped;
  std::function<bool()> isPlugIn;  // the plug-in build (space and Play are left to the host); empty: false
  std::function<void(bool)> setInputMonitoring;
  std::function<void(float)> setInputMonitorLevel;
  // The audio devices and input for the system settings, which only keep a value whose entry is
  // empty. setAudioDevices restarts the driver and gives its start code (0 started, 1 unknown
  // failure, 2 input, 3 output, 4 both not found, 5 no device).
  std::function<int(const std::string& input, const std::string& output)> setAudioDevices;
  std::function<std::vector<std::string>()> getInputDeviceNames;
  std::function<std::vector<std::string>()> getOutputDeviceNames;
  std::function<void(unsigned rate)> setSampleRate;
  std::function<void(unsigned frames)> setBufferSize;
  std::function<void(float gain)> setInputGain;
  std::function<void(int configuration)> setInputConfiguration;
  std::function<void(float pan)> setInputPan;  // 0..1
  std::function<void(int send, float level)> setInputSendLevel;
  // Tempo, resolution and notes for MIDI: the input's tempo notice and panic controllers, the
  // clock follower and master. Called on the 1 ms timer and clock master threads too. Empty: no
  // engine (the tempo then stays 120 BPM and the resolution 96 ticks per quarter note).
  std::function<void(float bpm)> setBpm;
  std::function<float()> getBpm;
  std::function<int()> getTicksPerQuarter;
  std::function<void()> stopAllNotes;
  std::function<void()> resetControlValues;
  // The start mode: when the engine has no song, opens that one and stands the transport.
  std::function<void(const AHardwareFile& song)> openSongIfNone;

  // The effects mode: switches a bus's effects on or off, sets its light and announces it (2509).
  std::function<void(const std::string& busName)> toggleEffectBus;
  // Whether a bus's effects are on; empty: every bus is off.
  std::function<bool(const std::string& busName)> isBusEnabled;
  // The effect presets: loads a bus's preset file into the effects.
  std::function<void(const std::string& busName, const AHardwareFile& preset)> loadBusPreset;
  // The effect chain: puts the named effect into the selectable ("freak") slot.
  std::function<void(const std::string& effectName)> selectFreakEffect;

  // The save screens: true for a screen where a name is being entered (modes do not change then).
  std::function<bool(const AScreen* topScreen)> isNameEntryScreen;

  // The application: asks it to quit (called on the firmware thread once the quit event is posted).
  std::function<void()> quitApplication;
};
