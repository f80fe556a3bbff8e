#pragma once

class AModeController;

// Export mode is entered from the current controller. When that is a page over another mode's
// document (Jamm over Pattern mode), the page hands over the controller that owns the document
// through this seam (`dynamic_cast<AExportRequesterLink*>` on the export child it is attaching).
class AExportRequesterLink {
 public:
  // modeId is the requester's own mode (0 song, 1 pattern).
  virtual void SetRequester(int modeId, AModeController* requester) = 0;

 protected:
  ~AExportRequesterLink() = default;
};
