// The engine object's export and live-recording operations, until the disk writer exists.
//
// The disk writer that renders exports and records the output is not part of this build yet.
// Until it is, asking for an export tells the user so instead of playing as if it wrote a file.
#include <string>

#include "core/AEnvelope.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"

namespace SoundCore {
namespace {
constexpr const char* kNoExport = "Exporting and recording audio is not available in this version.";
}  // namespace

void Engine::startExportSong(const std::string& fileName, int /*frameLimit*/, bool offline,
                             int /*channelMode*/, int /*bitDepth*/) {
  offlineExport = offline;
  ALog::Out(std::string(kNoExport) + " (\"" + fileName + "\" was not written)");
  EventQueue::Instance()->PushEvent(EVENT_ERROR, AEnvelope(new AErrorMessage(kNoExport)));
}

void Engine::beginExportWriting() {}

void Engine::stopExportSong() { exporting = false; }

long Engine::getExportProgress() const { return 0; }

}  // namespace SoundCore
