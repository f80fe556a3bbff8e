// Diagnostics: the one way the program writes to standard output and standard error.
//
// Safe from any thread but the audio callback and the 1 ms timer, which must not print.
// Release builds keep these (unlike JUCE's DBG); a test may capture them through
// SetSinkForTesting.
#pragma once

#include <functional>
#include <string>

namespace ALog {

enum class Stream { Out, Err };

// Writes the text and a newline to the stream, as one write.
void Write(Stream stream, const std::string& text);
inline void Out(const std::string& text) { Write(Stream::Out, text); }
inline void Err(const std::string& text) { Write(Stream::Err, text); }

// Replaces the destination of every write (null restores the real streams).
using Sink = std::function<void(Stream, const std::string&)>;
void SetSinkForTesting(Sink sink);

}  // namespace ALog
