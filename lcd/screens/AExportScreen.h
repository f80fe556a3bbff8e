// The export page: what is exported, the item being written and the progress of the export.
//
// Design note
// - The export mode controller sets the source name, the item and the progress; the page only shows.
// - The item band is transparent until the first item is set: the progress box shows through it.
// - Built and changed on the firmware thread (the setters hold the LCD lock); painted on the GUI thread.
#pragma once

#include <string>

#include "lcd/AScreen.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenText.h"

class AExportScreen : public AScreen, public AScreenHeaderMixin {
 public:
  static constexpr const char* kTitle = " EXPORT";
  static constexpr const char* kNoSource = "<none>";
  static constexpr const char* kProgressLabel = "Progress";

  AExportScreen();

  void SetSourceName(const std::string& text);
  // The item written at the moment; its band becomes opaque.
  void SetItemText(const std::string& text);
  void SetProgress(float fraction);

  void Paint(ALcdCanvas& canvas) override;

  const AScreenRect& GetSourceBox() const { return sourceBox_; }
  const AScreenText& GetSourceText() const { return sourceText_; }
  const AScreenRect& GetProgressBox() const { return progressBox_; }
  const AScreenText& GetItemText() const { return itemText_; }
  const AScreenText& GetProgressLabel() const { return progressLabel_; }
  const AScreenGauge& GetProgressGauge() const { return progress_; }

 private:
  AScreenRect sourceBox_;
  AScreenText sourceText_;
  AScreenRect progressBox_;
  AScreenText itemText_;
  AScreenText progressLabel_;
  AScreenGauge progress_;
};
