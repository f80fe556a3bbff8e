// The notification-center messages that carry storage types, and the storage's announcements.
//
// 2520 (kMessagePathChanged, AStringMessage): a file or pack root changed on disk.
// 2523 (kMessageFilesystemChanged, AFilesystemMessage): a pack was mounted or removed; the
// listener asks AHardwareFileManager::IsMounted which of the two happened.
// Broadcasts run synchronously on the calling thread (see ANotificationCenter).
#pragma once

#include <string>

#include "core/AEnvelope.h"
#include "core/AMessage.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"

// A document's file (message 2504).
class AFileMessage : public AMessage {
 public:
  explicit AFileMessage(AHardwareFile file) : AMessage(kMessageKindFile), file_(std::move(file)) {}
  AHardwareFile GetFile() const { return file_; }
  // "File message = " + the file's full path (its relative path while its pack is absent).
  std::string ToString() const override;

 private:
  AHardwareFile file_;
};

// A pack that was mounted or removed (message 2523).
class AFilesystemMessage : public AMessage {
 public:
  // The null pack, not mounted.
  AFilesystemMessage() : AFilesystemMessage(AFilesystem(), false) {}
  AFilesystemMessage(AFilesystem filesystem, bool mounted)
      : AMessage(kMessageKindFilesystem), filesystem_(std::move(filesystem)), mounted_(mounted) {}
  const AFilesystem& GetFilesystem() const { return filesystem_; }
  bool IsMounted() const { return mounted_; }
  // "Filesystem message = " + the pack's name.
  std::string ToString() const override { return "Filesystem message = " + filesystem_.GetFilesystemName(); }

 private:
  AFilesystem filesystem_;
  bool mounted_;
};

// The AFilesystemMessage of an envelope (2523), copied out. Throws AImplementationException
// "Envelope did not contain requested type." when the envelope holds another message or none.
AFilesystemMessage TryGetFilesystemMessage(const AEnvelope& envelope);

// Broadcasts 2520 with the pack's root, then 2523 with a copy of the pack (flag true).
void BroadcastFilesystemChange(const AFilesystem& filesystem);
