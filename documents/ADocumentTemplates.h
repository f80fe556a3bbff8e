// The documents' writers of the "New" templates: what the program writes when a template is missing
// and what the factory tool ships, byte for byte the same.
#pragma once

#include "storage/AHardwareFile.h"
#include "storage/ATemplateFiles.h"

// Writes the template of the kind to the file: an empty song (not writable, saved with force), an
// empty pattern (saved, not writable), the blank kit text for kits and instruments, the blank preset
// of the file's effect bus. False when it could not be written.
bool WriteDocumentTemplate(ATemplateKind kind, const AHardwareFile& file);

// Makes WriteDocumentTemplate the process's template writer.
void InstallDocumentTemplates();
