// The message ids of the notification center, grouped by what they announce.
#pragma once

enum AMessageId : int {
  kMessagePadSampleDropped = 1000,  // APadSampleChange
  // Pattern and transport settings.
  kMessageTapTempoTimeout = 2001,
  kMessageQuantizeChanged = 2002,      // AIntMessage
  kMessageSwingChanged = 2003,         // AIntMessage
  kMessageStepDivisionChanged = 2004,  // AIntMessage
  kMessageBeatsPerBar = 2005,          // AIntMessage
  kMessageBeatUnit = 2006,             // AIntMessage
  kMessageTempo = 2007,                // AFloatMessage, BPM
  kMessageClickVolume = 2008,          // AIntMessage
  // The LCD.
  kMessageQueueDrained = 2200,  // empty; also after a wait screen is shown
  kMessageLcdRefresh = 2201,    // AIntMessage 0
  kMessageLcdRectDirty = 2202,  // ARectMessage
  // Beat and position.
  kMessageBeat = 2300,  // AIntMessage
  kMessageTransportPositionChanged = 2302,
  kMessageClickModeChanged = 2303,  // AIntMessage
  // Engine events.
  kMessageEngineTick = 2400,
  kMessageEngineNotePlayed = 2401,  // ANoteMessage
  kMessageVolumePageChanged = 2402,
  // The engine's output rose from silence (AIntMessage 1): whoever rests while everything is silent
  // (the panel's meter) looks again.
  kMessageEngineSoundStarted = 2403,
  // System notices.
  kMessageMasterVolumeAtStart = 2500,  // AFloatMessage
  kMessageMidiDevicesChanged = 2501,
  kMessageModeChanged = 2502,
  kMessageDocumentFileChanged = 2504,  // AFileMessage
  kMessageFlarnModeChanged = 2505,     // AFlarnModeMessage
  kMessageTrackParamChanged = 2506,    // ATrackParamMessage
  kMessageEngineOverload = 2507,
  kMessageMidiInputActivity = 2508,
  kMessageEffectBusSwitched = 2509,
  kMessageEvent91Reached = 2510,
  kMessageHeaderChange = 2512,
  kMessageLongOperationStarts = 2513,
  kMessageLongOperationEnded = 2514,
  kMessageKitLoadingProgress = 2516,   // AFloatMessage 0..1
  kMessageTimeStretchProgress = 2517,  // AFloatMessage 0..1
  kMessageAutochopFinished = 2518,     // ATaskMessage
  kMessageExportTaskFinished = 2519,   // ATaskMessage
  kMessagePathChanged = 2520,          // AStringMessage
  kMessageVolumeArrived = 2521,        // AStringMessage, root path
  kMessageVolumeRemoved = 2522,        // AStringMessage, root path
  kMessageFilesystemChanged = 2523,    // AFilesystemMessage
};
