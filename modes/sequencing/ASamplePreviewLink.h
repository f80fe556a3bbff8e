#pragma once

#include "engine/sound/Instrument.h"

// The Sample mode lives in the sound modes' library, which builds on this one. A browse child
// over it auditions the chosen file through this seam (`dynamic_cast<ASamplePreviewLink*>` on its
// parent); any other parent has no preview.
class ASamplePreviewLink {
 public:
  // The instrument the sample mode auditions through (its envelope, gain and sends); the browse
  // child plays a copy of it with the browsed sample as its only layer. Empty for none.
  virtual SoundCore::InstrumentPtr GetPreviewInstrument() const = 0;

 protected:
  ~ASamplePreviewLink() = default;
};
