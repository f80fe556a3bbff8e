// The display texts of property values, as the device's pages show them.
//
// Each function turns a value into its text and returns a new string, so that a caller may keep
// it as long as it likes and any thread may call it. A function with a fixed list of texts gives
// "bad value" for a value outside the list (negative values included) unless it says otherwise.
// Numbers are written in the "C" locale.
#pragma once

#include <array>
#include <string>

// The ticks per quarter note a new pattern may have, by the index the "New Pattern PPQ" setting
// steps through.
inline constexpr std::array<int, 7> kPpqTable{24, 48, 96, 120, 240, 480, 960};

// The text of every value outside a list.
inline constexpr const char* kBadValueText = "bad value";

// Above 0 "+N dB", at or below the floor "-inf.", else "N dB".
std::string FormatDecibels(int value, int floor);
// FormatDecibels with the floor -120.
std::string FormatVolumeDecibels(int value);
// 0 "replace", anything else "overdub".
std::string RecModeName(int value);
// 0 "-10", anything else "+4".
std::string LineLevelName(int value);
// 0 "false", anything else "true".
std::string BoolName(int value);
// The value with that many decimals ("%2.*f").
std::string FormatFloatDigits(float value, int decimals);
// "Stereo", "Mono L", "Mono R", "Mono L+R".
std::string InputConfigName(int value);
// The decimal number.
std::string FormatInt(int value);
// "off", "rec only", "rec & play".
std::string ClickModeName(int value);
// "No", "MIDI Clock", "MTC".
std::string SendClockName(int value);
// "-->" for every value (the "More" soft keys).
std::string MoreArrowText(int value);
// "off", "low pass", "high pass", "band pass", "notch", "high shelf", "low shelf", "peaking".
std::string FilterTypeName(int value);
// 0..12: "C", "C#" .. "B", "C".
std::string NoteName(int value);
// 0 "0"; else "L" (negative) or "R" (positive) followed by the magnitude.
std::string FormatPan(int value);
// value x 0.01 with two decimals.
std::string FormatHundredths(int value);
// "off", "1/4", "1/8", "1/12", "1/16", "1/24", "1/32", "1/48", "1/64".
std::string NoteDivisionName(int value);
// "BPM " and the tempo with two decimals.
std::string FormatBpm(float value);
// "2/2" .. "12/8" by the time-signature index.
std::string TimeSignatureName(int value);
// "off", "on".
std::string OffOnName(int value);
// "retrigger", "one shot", "gate", "o.s. gate".
std::string TriggerModeName(int value);
// Negative "none"; else "M" followed by value + 1.
std::string VoiceGroupName(int value);
// "Play", "Tempo", "Off"; anything else "???".
std::string BeatIndicatorName(int value);
// The block duration of each latency index at 44.1 kHz: "3.63 ms" .. "464.4 ms".
std::string LatencyName(int value);
// The ticks per quarter note of kPpqTable at the index.
std::string PpqName(int value);
// 0 "Omni"; else the channel number.
std::string MidiChannelName(int value);
// "Track", "Global"; anything else "???".
std::string PitchBendModeName(int value);
// "Stereo", "Mono".
std::string RecConfigName(int value);
// "Full", "Preview".
std::string ViewModeName(int value);
// At least three digits ("007", "-007"); at most four characters are kept.
std::string FormatSignedThreeDigits(int value);
// At least two digits ("07"); at most two characters are kept.
std::string FormatTwoDigits(int value);
