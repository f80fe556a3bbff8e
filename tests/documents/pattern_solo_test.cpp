// Track solo against track mute while a pattern plays: while a track is soloed, muting or unmuting
// any track changes nothing that sounds: neither the notes already sounding nor those the loop plays.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "PatternPlaybackSupport.h"
#include "TransportTestSupport.h"
#include "documents/APattern.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CycleTestSupport.h"
#include "engine/audio/Engine.h"
#include "engine/sound/Sampler.h"

namespace {

using KitTesting::KitHolder;
using PlaybackTesting::kLoop;
using PlaybackTesting::MakeOneBar;
using PlaybackTesting::PadKit;
using PlaybackTesting::PlayTicks;
using PlaybackTesting::TakeQueuedNotes;
using TransportTesting::TransportRig;

using Tracks = std::set<int>;

// A long note sounding in the sampler on each of the tracks, as the pattern left them playing.
void SoundOn(const Tracks& tracks) {
  SoundCore::Sampler* sampler = SoundCore::AudioEngine::Instance()->GetSampler();
  sampler->StopAllPlayingNotes();
  for (int track : tracks) {
    const SoundCore::NotePtr note = SoundCore::ShareNote(SoundCore::Engine::Instance()->AllocNote(
        CycleTest::ConstantInstrument(), nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f));
    note->set_track(track);
    sampler->note_on(note);
  }
}

// The tracks that still have a note sounding in the sampler.
Tracks Sounding() {
  SoundCore::Sampler* sampler = SoundCore::AudioEngine::Instance()->GetSampler();
  Tracks tracks;
  sampler->lock("test: sounding tracks");
  for (const SoundCore::NotePtr& note : sampler->PlayingNotesLocked()) tracks.insert(note->get_track());
  sampler->unlock();
  return tracks;
}

// Each step acts while a note sounds on each of tracks 1 to 3, then plays the loop: the notes
// that go on sounding and the tracks whose notes the loop plays are what a listener hears.
TEST(PatternSolo, MutingOrUnmutingWhileATrackIsSoloedChangesNothingThatSounds) {
  TransportRig rig;
  APattern pattern;
  MakeOneBar(pattern);
  KitHolder kit = PadKit({36});
  const Tracks all = {1, 2, 3};
  for (int track : all) {
    pattern.SetTrackKit(track, kit.get());
    pattern.AddTrackNote(track, ANoteEvent(36, 1.0f, 10 * track, -1, 0, 20));
  }
  pattern.SetTrackMute(1, true);
  pattern.SetTrackSolo(2, true);

  struct Step {
    const char* what;
    std::function<void()> act;
    Tracks goOnSounding;
    Tracks play;
  };
  const Step steps[] = {
      {"nothing", [] {}, all, {2}},
      {"mute the soloed track", [&] { pattern.SetTrackMute(2, true); }, all, {2}},
      {"unmute track 1, muted before the solo", [&] { pattern.SetTrackMute(1, false); }, all, {2}},
      {"mute track 3", [&] { pattern.SetTrackMute(3, true); }, all, {2}},
      {"unmute the soloed track", [&] { pattern.SetTrackMute(2, false); }, all, {2}},
      {"mute the soloed track again", [&] { pattern.SetTrackMute(2, true); }, all, {2}},
      // Without a solo the mutes rule again, and the muted tracks fall silent at once.
      {"end the solo", [&] { pattern.SetTrackSolo(2, false); }, {1}, {1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    SoundOn(all);
    step.act();
    EXPECT_EQ(Sounding(), step.goOnSounding);
    TakeQueuedNotes(rig.state);
    PlayTicks(pattern, 0, kLoop);
    Tracks played;
    for (const auto& [track, position] : TakeQueuedNotes(rig.state)) played.insert(track);
    EXPECT_EQ(played, step.play);
  }
  SoundOn({});
}

}  // namespace
