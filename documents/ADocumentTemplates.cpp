// The "New" templates, written with the documents' own writers.
#include "documents/ADocumentTemplates.h"

#include "documents/ADrumkit.h"
#include "documents/AEffectPreset.h"
#include "documents/APattern.h"
#include "documents/ASong.h"

bool WriteDocumentTemplate(ATemplateKind kind, const AHardwareFile& file) {
  switch (kind) {
    case ATemplateKind::Song: {
      ASong song(file);
      song.SetWritable(false);
      return song.Save(true);
    }
    case ATemplateKind::Pattern: {
      // An empty pattern given the file, not one made for reading it: that one is never written.
      APattern pattern;
      pattern.SetFile(file, false);
      return pattern.Save(false);
    }
    case ATemplateKind::Kit:
    case ATemplateKind::Instrument:
      return ADrumkit::WriteBlankKitFile(file);
    case ATemplateKind::EffectPreset:
      return AEffectPreset::WriteBlankPresetFile(file, file.GetEffectBus());
  }
  return false;
}

void InstallDocumentTemplates() { SetTemplateWriter(&WriteDocumentTemplate); }
