// The two pages of pattern mode: the audition page (patterns chosen and played) and the edit page (the
// selected track's number, the tempo and the track's kit).
//
// Design note
// - Passive pages: the pattern mode controller formats every value and hands it over through the
//   setters below, gives the edit page's fields their ids and selects fields; the pages read no pattern.
// - Both are a full-width 29-pixel header and rows of their own over the rows they share (APatternRows:
//   the kit and bank row, the bar-and-beat labels and the counter boxes), each page with its own sizes.
//   Each widget draws when it changed, and what lies on it is drawn again over it (DrawLayered).
// - Built, changed and selected on the firmware thread; painted on the GUI thread under the LCD lock.
#pragma once

#include <string>
#include <vector>

#include "lcd/ALcdCanvas.h"
#include "lcd/AScreen.h"
#include "lcd/widgets/AImageWidget.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/AWidgetList.h"
#include "storage/AFilesystem.h"

// Where a page puts the rows both pattern pages share.
struct APatternRowsLayout {
  int kitTop;
  int kitHeight;
  int kindWidth;
  int labelTop;
  int labelHeight;
  int boxHeight;
  // The beats-per-bar counter's distance below the top of its box.
  int beatsPerBarInset;
  // The bar counter's x; the beat counter mirrors its right edge.
  int barCounterX;
  int counterFont;
};

// The kit icon, kit box (kind text and kit name), bank box (label and number), the bar and beat labels
// and the two counter boxes with their big and small counters, children of the page or of their boxes.
class APatternRows {
 public:
  static constexpr const char* kNoName = "no name";
  static constexpr const char* kBankLabel = "Bank";
  static constexpr const char* kInitialBank = "16";
  static constexpr const char* kBarLabel = " Bar";
  static constexpr const char* kBeatLabel = "Beat ";
  static constexpr const char* kInitialBars = "000";
  static constexpr const char* kInitialBeats = "00";
  // The kit name of a track whose kit is missing.
  static constexpr int kInvalidKitColour = 14;
  // The small counters of both pages.
  static constexpr int kSmallCounterWidth = 32;
  static constexpr int kSmallCounterHeight = 18;
  static constexpr int kCounterWidth = 110;

  APatternRows(const APatternRowsLayout& layout, AScreenWidget* page);

  // Appends the widgets in drawing order.
  void AddTo(AWidgetList& drawList);
  void SetBankText(const std::string& text);
  // White when valid, red when not.
  void SetKitName(const std::string& name, bool valid);
  // The pack's icon, or none (then the previous icon goes too).
  void SetKitIcon(const AFilesystem& filesystem);
  void SetPositionText(const std::string& bar, const std::string& beat);
  void SetTotalsText(const std::string& bars, const std::string& beats);
  // The bar-and-beat row's outer edges, inside the areas drawn in this paint.
  void DrawRowEdges(ALcdCanvas& canvas, const std::vector<ALcdRect>& drawn) const;

  AImageWidget kitIcon;
  AScreenRect kitBox;
  AScreenText kindText;
  AScreenText kitName;
  AScreenRect bankBox;
  AScreenText bankLabel;
  AScreenText bankNumber;
  AScreenText barLabel;
  AScreenText beatLabel;
  AScreenRect barBox;
  AScreenText totalBars;
  AScreenText barCounter;
  AScreenRect beatBox;
  AScreenText beatCounter;
  AScreenText beatsPerBar;
};

class APatternScreen : public AScreen, public AScreenHeaderMixin {
 public:
  static constexpr const char* kModeIcon = "PatternMode";

  APatternScreen();

  void Paint(ALcdCanvas& canvas) override = 0;
  void SelectField(int index) override = 0;

  virtual void SetName(const std::string& text) = 0;
  // The bank index + 1 in decimal.
  virtual void SetBankText(const std::string& text) = 0;
  // The tempo with two decimals; the flag (an external MIDI clock) is not shown.
  virtual void SetTempoText(const std::string& text, bool externalClock) = 0;
  // Track number 1..16, the kit name (valid: white, else red), kind 0 kit, 1 instrument, 2 external,
  // and the kit file's pack, whose icon shows beside the kit.
  virtual void SetTrackInfo(const std::string& track, const std::string& kitName, bool kitNameValid, int kind,
                            const AFilesystem& kitFilesystem) = 0;
  // 0 "Kit", 1 "Inst", 2 "Ext"; another kind leaves the text.
  virtual void SetKindText(int kind) = 0;
  // The big counters: bar "%0.3d", beat "%.2d".
  virtual void SetPositionText(const std::string& bar, const std::string& beat) = 0;
  // The small counters: pattern length in bars and beats per bar.
  virtual void SetTotalsText(const std::string& bars, const std::string& beats) = 0;
  // On: the soft keys deselected and the field the only one selected; off: the field deselected.
  virtual void SelectNameField(bool on) = 0;
  virtual void SelectTrackField(bool on) = 0;
  virtual void SelectKitField(bool on) = 0;
  virtual void SelectTempoField(bool on) = 0;
  virtual void SelectKindField(bool on) = 0;

 protected:
  // The text of a kind, or null for a kind without one.
  static const char* KindText(int kind);
};

// Opaque or not, fill colour, bevel, text colour and font height: the settings of the pattern pages' tables.
void StylePatternText(AScreenText& text, bool opaque, int fill, bool bevel, int textColour, int fontHeight);
