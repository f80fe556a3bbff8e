#pragma once

class ADrumkit;

// The Kit and Instrument modes live in the sound modes' library, which builds on this one. The
// pattern controller hands a track's kit to such a child through this seam
// (`dynamic_cast<AKitChildLink*>` on the child it is attaching).
class AKitChildLink {
 public:
  // The child takes its own reference on the kit; the caller keeps its own.
  virtual void SetDrumkit(ADrumkit* kit) = 0;

 protected:
  ~AKitChildLink() = default;
};
