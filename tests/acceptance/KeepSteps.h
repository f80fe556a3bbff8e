// Keeping a beat, as a user does it: saving the pattern under a typed name on the User pack, quitting
// (with the question about unsaved work only when something is unsaved), starting again where the
// user left off and playing the saved pattern. Each step drives the program only through the window
// (keys, buttons, the LCD's soft keys, the close button) and checks what the LCD shows and what the
// program wrote and rendered. Steps record failures (gtest) under a trace naming the step; a step
// that cannot go on returns early with a fatal failure.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/acceptance/AcceptanceSupport.h"

namespace KeepSteps {

// --- What a pattern file holds, read with the program's own pattern reader --------------------------

// A note as the pattern holds it: number, volume, start tick.
using Note = std::tuple<int, float, int>;
inline constexpr int kTrackCount = 16;

struct PatternContent {
  bool read = false;
  std::string reason;  // why it could not be read
  float tempo = 0.0f;
  std::string kitName;                                // track 1's kit, as the pages name it
  std::array<std::vector<Note>, kTrackCount> tracks;  // each sorted
};

// Reads the pattern file at the disk path with the program's reader, through the packs a new user's
// program has: the factory pack of the build and the user's data folder under `home`.
PatternContent ReadPattern(const std::filesystem::path& home, const std::filesystem::path& file);

// The file of the pattern the program opens on for a new user (the factory pack's first).
std::filesystem::path FactoryStartPattern();

// The user's data folder (the User pack) under `home`.
std::filesystem::path UserPack(const std::filesystem::path& home);
// The pattern files on the User pack whose name (without the category and extension) is `name`.
std::vector<std::filesystem::path> UserPatternFiles(const std::filesystem::path& home, const std::string& name);

// --- Driving the program (the keys and clicks themselves: AcceptanceSupport.h) ----------------------

// The rows of the LCD that name the page, the pattern and its kit (the play position below them
// moves on its own).
juce::Image CapturePatternRows(Acceptance::ProgramWindow& window);
// Waits until the LCD shows no message and its top rows stand still (a kit may still be loading
// after a start or a load); false on time-out.
bool WaitForStillRows(Acceptance::ProgramWindow& window, std::chrono::milliseconds timeout);
// Goes to the audition screen (the exit button), waits for it to stand still and returns its top
// rows: what RestartShowsTheLastPattern and LoadThroughBrowse compare with. A fatal failure when the
// LCD does not settle.
juce::Image AuditionRows(Acceptance::ProgramRun& run);
// True when the LCD shows a question or message frame over the page.
bool ShowsQuestionFrame(const juce::Image& lcd);
// Waits until no message frame is on the LCD (a timed message, a question answered).
bool WaitForNoFrame(Acceptance::ProgramWindow& window, std::chrono::milliseconds timeout);
// Waits for the message a save shows once its file is written ("Pattern saved successfully.") to
// come and go: it takes every key and click while it shows, so the next step waits. False when it
// stays.
bool WaitForTheSaveMessageToPass(Acceptance::ProgramWindow& window);

// The edit page's play position as the LCD shows it: the bar and beat counters read against the LCD
// toolkit's own drawing of the texts the program writes there ("-01" for the count-in's bar, "001";
// beats "01" to "04"). True when the counter shows exactly `text`.
enum class Counter { kBar, kBeat };
bool EditPageCounterShows(const juce::Image& lcd, Counter counter, const std::string& text);
// After Play with a count-in on the edit page: waits until the transport plays the pattern's own
// bars, which the LCD shows as bar 1 on a later beat than its first (at rest it shows bar 1, beat 1;
// in the count-in a negative bar). A busy machine may draw the position late: this is when the LCD
// has shown it, never before.
bool WaitPastTheCountIn(Acceptance::ProgramWindow& window, std::chrono::milliseconds timeout);
// The edit page's tempo field shows `tempo` (two decimals), drawn selected (the cursor on it) or not.
bool EditPageTempoShows(const juce::Image& lcd, float tempo, bool selected);
// The audition page's banner names the pattern `name` (the cursor on it or not).
bool AuditionPageNameShows(const juce::Image& lcd, const std::string& name);
// The audition page's kit row names `kitName` (a valid kit).
bool AuditionPageKitShows(const juce::Image& lcd, const std::string& kitName);
// Waits until the audition page shows the pattern loaded: the kit row names `kitName` (the selected
// track's kit, track 1 after a start) and no message frame is up. Until then the program may still be
// loading the pattern and its kits behind a wait screen, which takes every key and click that comes
// meanwhile (a page that stands still is no sign: the firmware may not have come to the loading yet).
bool WaitForTheLoadedPattern(Acceptance::ProgramWindow& window, const std::string& kitName,
                             std::chrono::milliseconds timeout);

// Makes the current pattern unsaved in a way that leaves its notes alone: its tempo goes up by
// `beatsPerMinute` (whole BPM) on the edit screen (Edit, the cursor to the BPM row, the data wheel),
// then back to the audition screen. `shown`: the pattern as the program holds it before (its tempo
// and track 1's kit), which each step waits to see before the next.
void RaiseTempo(Acceptance::ProgramRun& run, const PatternContent& shown, int beatsPerMinute);

// Plays the current pattern from its start on the audition page: the Stop button, '0' (to the start),
// the Play button, and once the page's counters have moved on from the start, `time` later the Stop
// button.
void PlayFromTheStart(Acceptance::ProgramRun& run, std::chrono::milliseconds time);

// --- Step 5: save under a typed name on the User pack ----------------------------------------------

// Saves the current pattern, which the program may not write in place (the factory pattern, or a
// pattern with a take), under `name` on the User pack: Ctrl+S opens the name page, the offered name is
// deleted and `name` typed, Tab goes to the first location (User), Return chooses it. Checks that the
// page closed and exactly one file of that name is on the User pack, then returns its disk path (empty
// on failure). `name` must not hold the pad keys' letters if the typing must stay silent.
std::filesystem::path SaveUnderTypedName(Acceptance::ProgramRun& run, const std::filesystem::path& home,
                                         const std::string& name);

// Reads the saved file back with the program's reader and expects its notes on every track to be
// `expected` (and its tempo, when `tempo` > 0).
void ExpectSavedPatternHolds(const std::filesystem::path& home, const std::filesystem::path& file,
                             const std::array<std::vector<Note>, kTrackCount>& expected, float tempo = 0.0f);

// --- Step 6: quit through the close button --------------------------------------------------------

enum class Answer {
  kNoQuestion,  // nothing unsaved: the program must quit without asking
  kSave,        // the question must appear; answered "Yes" (the data button, Return)
  kDiscard,     // the question must appear; answered "No" (the exit button)
};

// Clicks the window's close button. With kNoQuestion the program must end without a question; else
// the save question must appear on the LCD (a question frame, the program still running) and is
// answered through the panel. Either way the program must then end with exit code 0 and have written
// the settings file.
void QuitThroughTheCloseButton(Acceptance::ProgramRun& run, const std::filesystem::path& home, Answer answer);

// --- Step 7: restart where the user left off -------------------------------------------------------

// The last pattern the settings file names (its path on its pack) and the last mode's name; empty
// when none.
std::string LastPatternInSettings(const std::filesystem::path& home);
std::string LastModeInSettings(const std::filesystem::path& home);

// Starts the program again on the same home folder and expects it to show what it showed before the
// quit: the LCD's page, pattern and kit rows equal `rowsBeforeQuit` (AuditionRows before the quit),
// and the settings naming Pattern mode as the last mode and `lastPatternFile`'s name as the last
// pattern.
void RestartShowsTheLastPattern(Acceptance::ProgramRun& run, const juce::Image& rowsBeforeQuit,
                                const std::filesystem::path& home, const std::filesystem::path& lastPatternFile);

// Loads the pattern that is current in the pattern list again through Browse (the Browse soft key, then
// Load) and expects the audition screen to show `rowsShown` afterwards.
void LoadThroughBrowse(Acceptance::ProgramRun& run, const juce::Image& rowsShown);

// Expects `heard` to have the rhythm of `expected`: at least `minimum` onsets, and from the first one
// on, each of the onsets both have at the same place within one block of the expected distance from
// the first.
void ExpectSameRhythm(const std::vector<std::size_t>& expected, const std::vector<std::size_t>& heard,
                      std::size_t minimum, std::size_t blockFrames = 512);

}  // namespace KeepSteps
