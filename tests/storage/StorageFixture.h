// A fresh storage world for one test: HOME, install folder and factory pack in a temporary
// folder, and a file manager that the test starts when it needs one.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"
#include "support/TestSupport.h"

namespace StorageTesting {

namespace fs = std::filesystem;

class StorageTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so temp_ exists before the three environment settings
  // take their paths from it: HOME becomes temp/home, XDG_CONFIG_HOME temp/home/.config and
  // TAMBORO_INSTALL_DIR temp/install.
  StorageTest()
      : home_("HOME", (temp_ / "home").string()),
        xdgConfig_("XDG_CONFIG_HOME", (temp_ / "home/.config").string()),
        install_("TAMBORO_INSTALL_DIR", (temp_ / "install").string()) {
    fs::create_directories(temp_ / "home");
    // The install folder holds a factory pack (identity kFactoryId, name "Factory") before any
    // test starts a manager.
    MakePack(FactoryRoot(), AFilesystem::kFactoryId, "Factory");
  }
  // The destructor body runs before the members are destroyed, so the manager is dropped while the
  // environment settings and the temporary folder still exist. The next test's StartManager then
  // begins with no earlier instance.
  ~StorageTest() override { AHardwareFileManager::SetInstance(nullptr); }

  fs::path Temp() const { return temp_.path(); }
  fs::path InstallFolder() const { return temp_ / "install"; }
  fs::path FactoryRoot() const { return temp_ / "install/data"; }
  fs::path ProductDocuments() const { return temp_ / "home/Documents/Morvane/Virtual Tamboro"; }
  fs::path DefaultUserRoot() const { return ProductDocuments() / "data"; }

  // Replaces any earlier instance. The reference points into the singleton and stays valid until
  // SetInstance is called again or the test ends.
  AHardwareFileManager& StartManager() {
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
    return *AHardwareFileManager::Instance();
  }

  // A folder that carries a pack identity (the hidden identity file, as the device writes it).
  static AFilesystem MakePack(const fs::path& root, const std::string& id, const std::string& name) {
    fs::create_directories(root);
    const AFilesystem pack(id, name, std::string());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void. A failed write marks the test failed, but the pack is still returned.
    EXPECT_TRUE(WriteFilesystemIdentity(pack, root.string()));
    return pack;
  }

  // The pack ids come out in the table's iteration order, so a test can compare the mount order.
  static std::vector<std::string> Ids(const AHardwareFileManager::MountTable& table) {
    std::vector<std::string> ids;
    for (const auto& pack : table) ids.push_back(pack.GetFilesystemId());
    return ids;
  }

 private:
  TestSupport::TempDir temp_;
  TestSupport::ScopedEnv home_;
  TestSupport::ScopedEnv xdgConfig_;
  TestSupport::ScopedEnv install_;
};

// Records the storage's announcements: 2520 (path texts) and 2523 (pack names).
class AnnouncementRecorder : public AListener {
 public:
  // HandleMessage treats every message that is not kMessagePathChanged as a filesystem message, so
  // only these two ids may be registered.
  AnnouncementRecorder() {
    ANotificationCenter::AddListener(kMessagePathChanged, this);
    ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
  }
  ~AnnouncementRecorder() override { ANotificationCenter::RemoveListenerEverywhere(this); }

  void HandleMessage(const ANotification& notification) override {
    // Announcements may arrive on a thread other than the test's, so both lists are changed and
    // read only under mutex_.
    std::lock_guard lock(mutex_);
    if (notification.messageId == kMessagePathChanged)
      paths_.push_back(notification.envelope.GetMessageAs<AStringMessage>().GetText());
    else
      packs_.push_back(notification.envelope.GetMessageAs<AFilesystemMessage>().GetFilesystem().GetFilesystemName());
  }

  // Returns a copy taken under the lock, so the caller can inspect it while more announcements
  // arrive.
  std::vector<std::string> Paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  std::vector<std::string> Packs() const {
    std::lock_guard lock(mutex_);
    return packs_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    paths_.clear();
    packs_.clear();
  }

 private:
  // It is mutable so the const getters can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  std::vector<std::string> packs_;
};

}  // namespace StorageTesting
