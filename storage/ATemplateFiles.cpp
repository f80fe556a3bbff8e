// Writing the "New" templates on request.
#include "storage/ATemplateFiles.h"

#include <atomic>
#include <exception>

#include "core/ALog.h"

namespace {

std::atomic<ATemplateWriter> gWriter{nullptr};

}  // namespace

void SetTemplateWriter(ATemplateWriter writer) { gWriter.store(writer, std::memory_order_release); }

ATemplateWriter GetTemplateWriter() { return gWriter.load(std::memory_order_acquire); }

AHardwareFile ProvideTemplate(ATemplateKind kind, const AHardwareFile& file) {
  if (file.Exists()) return file;
  // Writing needs the disk path: an unmounted Factory pack throws "Missing pack" from here.
  file.GetFullPath();
  const ATemplateWriter writer = GetTemplateWriter();
  if (writer == nullptr) return file;
  try {
    if (!writer(kind, file)) ALog::Err("Cannot write the template " + file.GetPath());
  } catch (const std::exception& e) {
    ALog::Err("Cannot write the template " + file.GetPath() + ": " + e.what());
  }
  return file;
}
