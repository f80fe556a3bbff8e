/*
 * Fills the firmware's engine links with lambdas that forward each call straight to the Core
 * facade, so the firmware reaches the engine only through these entries. It must run before the
 * firmware's start-up, which calls getEngine, and before shut-down, which calls destroyEngine and
 * stopTransport.
 */
#include "firmware/AEngineFacadeLinks.h"

#include "documents/AEffectPreset.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"

void ConnectEngineFacade(AFirmwareLinks& links) {
  // A firmware about to start: an engine destroyed by an earlier one may be built again.
  Core::AllowNewEngine();
  // The engine pointer is dropped: the link is called only for its effect, and start-up then
  // traces the engine as created.
  links.getEngine = [] { Core::GetEngine(); };
  links.destroyEngine = [] { Core::DestroyEngine(); };
  // The result of Core::Stop is passed back to the caller, though shut-down does not look at it.
  links.stopTransport = [] { return Core::Stop(); };
  links.isStopped = [] { return Core::IsStopped(); };
  links.isPlugIn = [] { return Core::IsPlugIn(); };
  links.setInputMonitoring = [](bool on) { Core::SetInputMonitoring(on); };
  links.setInputMonitorLevel = [](float level) { Core::SetInputMonitorLevel(level); };
  links.setAudioDevices = [](const std::string& input, const std::string& output) {
    return Core::SetAudioDevices(input, output);
  };
  links.getInputDeviceNames = [] { return Core::GetInputDeviceNames(); };
  links.getOutputDeviceNames = [] { return Core::GetOutputDeviceNames(); };
  links.setSampleRate = [](unsigned rate) { Core::SetSampleRate(rate); };
  links.setBufferSize = [](unsigned frames) { Core::SetBufferSize(frames); };
  links.setInputGain = [](float gain) { Core::SetInputGain(gain); };
  links.setInputConfiguration = [](int configuration) { Core::SetInputConfiguration(configuration); };
  links.setInputPan = [](float pan) { Core::SetInputPan(pan); };
  links.setInputSendLevel = [](int send, float level) { Core::SetInputSendLevel(send, level); };
  links.setBpm = [](float bpm) { Core::SetBpm(bpm); };
  links.getBpm = [] { return Core::GetBpm(); };
  links.getTicksPerQuarter = [] { return Core::GetTicksPerQuarter(); };
  links.stopAllNotes = [] { Core::StopAllNotes(); };
  links.resetControlValues = [] { Core::ResetControlValues(); };
  links.openSongIfNone = [](const AHardwareFile& song) {
    // An already open song is kept, so restoring the state never replaces the user's song.
    if (Core::GetEngine()->getSong() != nullptr) return;
    // The engine gets its own heap copy of the file, not the caller's reference.
    Core::OpenSong(new AHardwareFile(song));
    Core::Stop();
  };
  // The restored state's preset of a bus goes into the effects; the preset object is not kept.
  links.loadBusPreset = [](const std::string& busName, const AHardwareFile& preset) {
    AEffectPreset::ApplyPresetFile(busName, preset);
  };
}
