// The templates that every "New" starts from: an empty song, an empty pattern, a blank kit, a blank
// instrument and a blank effect preset per bus, all on the Factory pack.
//
// Design note
// - A template is written the first time something asks for it and finds it missing; nothing is
//   written at start-up. The build ships every template in the factory pack (the install folder
//   may be read-only), so on a normal installation nothing is ever written here.
// - The documents that know how to write a template sit above the storage: they install one
//   writer for the process (the firmware at start-up, the factory tool, tests). Without a writer a
//   missing template stays missing and a later load of it fails as any missing file does.
// - A template that cannot be written is not reported. When the Factory pack is not mounted the
//   existence test fails and asking for the file's full path throws "Missing pack: Factory (...)"
//   to the caller.
// - Any thread may ask; the writer is one atomic word.
#pragma once

#include "storage/AHardwareFile.h"

enum class ATemplateKind { Song, Kit, Instrument, Pattern, EffectPreset };

// Writes the template of the kind to the file; false when it could not be written.
using ATemplateWriter = bool (*)(ATemplateKind kind, const AHardwareFile& file);

// The writer for the process; null removes it.
void SetTemplateWriter(ATemplateWriter writer);
ATemplateWriter GetTemplateWriter();

// The file itself, written first with the writer when it does not exist.
AHardwareFile ProvideTemplate(ATemplateKind kind, const AHardwareFile& file);
