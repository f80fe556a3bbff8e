// What Export mode needs of the controller it was entered from: the song or pattern controller
// whose document it renders. Export mode holds its requester through this interface and never
// owns it, so the interface has no destructor of its own to call.
#pragma once

#include "storage/AHardwareFile.h"

class AExportableModeController {
 public:
  static constexpr int kTrackCount = 16;
  static constexpr int kPadCount = 96;

  // Whether the document holds notes on the track (0..15); a song asks every entry's pattern.
  virtual bool TrackHasData(int track) = 0;
  // Keeps a copy of the mute and solo flags of every track and of their muted and soloed pads
  // (a song: of every entry's pattern), for RestoreTracksAfterExport.
  virtual void PrepareTracksForExport() = 0;
  virtual void RestoreTracksAfterExport() = 0;
  // The file of the exported song or pattern.
  virtual AHardwareFile GetExportObjectFile() = 0;
  // Whether the track's kit comes from the drum-kits folder: such a track is exported pad by pad
  // in Pads mode, any other track as one take.
  virtual bool TrackHasDrumKit(int track) = 0;
  // Whether the track (0..15) holds a note of the pad (0..95).
  virtual bool PadHasData(int track, int pad) = 0;
  // Stops playback when it runs, puts the document at its beginning and restarts playback when
  // it was running.
  virtual void RewindForExport() = 0;

 protected:
  ~AExportableModeController() = default;
};
