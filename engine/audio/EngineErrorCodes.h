// The numbers of engine errors that carry no text of their own, and what they mean to the user.
//
// An error event (engine event 9) holds either an AErrorMessage with a text or an ARtIntMessage
// with one of these codes. Codes are posted where a text cannot be made: the audio thread never
// builds strings. The event broadcaster turns a code into the text below on the timer thread.
#pragma once

namespace SoundCore {

enum EngineErrorCode : unsigned {
  kErrorUnknownDriver = 0,      // a driver name that no driver class answers to
  kErrorNoDriver = 1,           // no driver could be made: the null driver is in place
  kErrorNotePoolExhausted = 2,  // too many notes at once: a note was dropped
  kErrorEffectFailed = 3,       // an effect slot failed in a block and was skipped
  kErrorBlockFailed = 4,        // an audio block failed and was left silent
};

// The user's text for a code; a general text for a code not listed above.
const char* EngineErrorText(unsigned code);

}  // namespace SoundCore
