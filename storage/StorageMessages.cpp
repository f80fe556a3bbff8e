/*
 * Builds the texts of the storage messages and the pair of broadcasts sent on a pack change.
 */
#include "storage/StorageMessages.h"

#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"

std::string AFileMessage::ToString() const {
  try {
    return "File message = " + file_.GetFullPath();
  } catch (const AFileException&) {
    return "File message = " + file_.GetPath();
  }
}

AFilesystemMessage TryGetFilesystemMessage(const AEnvelope& envelope) {
  // The default null message is replaced only when CopyMessageAs succeeds.
  AFilesystemMessage message;
  if (!envelope.CopyMessageAs(message))
    throw AImplementationException("Envelope did not contain requested type.");
  return message;
}

void BroadcastFilesystemChange(const AFilesystem& filesystem) {
  ANotificationCenter::Broadcast(kMessagePathChanged, new AStringMessage(filesystem.GetRoot()));
  ANotificationCenter::Broadcast(kMessageFilesystemChanged, new AFilesystemMessage(filesystem, true));
}
