// The kit documents as the editable-document flows reach them: read, written, copied and given
// up through their reference count, on real packs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "documents/ADrumkit.h"
#include "documents/DocumentsTestSupport.h"
#include "engine/sound/ARefCountedObject.h"
#include "modes/sound/AKitEditableTraits.h"

// The flows compile whole for kits.
template class AEditableObjectController<ADrumkit>;

namespace {

namespace fs = std::filesystem;
using Traits = AEditableObjectTraits<ADrumkit>;
using KitHolder = std::unique_ptr<ADrumkit, SoundCore::AReleaseReference>;

class KitDocumentTraits : public DocumentTesting::PackTest {};

TEST_F(KitDocumentTraits, AKitIsReadWrittenUnderItsExtensionAndAFailedReadKeepsIt) {
  const AHardwareFile file = OnCard("drumkits\\Mine.qddk");
  ASSERT_TRUE(ADrumkit::WriteBlankKitFile(file));

  KitHolder kit(Traits::New(OnCard("drumkits\\Mine")));
  ASSERT_TRUE(kit);
  EXPECT_EQ(Traits::GetFile(*kit), file);
  ASSERT_TRUE(Traits::Load(*kit, file));
  EXPECT_EQ(kit->GetName(), "--New-Kit--");
  EXPECT_EQ(kit->GetInstrumentList()->get_size(), 32);

  // A file that is not there leaves the kit as it was, file included.
  EXPECT_FALSE(Traits::Load(*kit, OnCard("drumkits\\Gone.qddk")));
  EXPECT_EQ(Traits::GetFile(*kit), file);
  EXPECT_EQ(kit->GetInstrumentList()->get_size(), 32);

  Traits::SetWritable(*kit, true);
  Traits::SetFile(*kit, OnCard("drumkits\\Other.txt"));
  EXPECT_EQ(Traits::GetFile(*kit), OnCard("drumkits\\Other.qddk"));
  ASSERT_TRUE(Traits::Save(*kit));
  EXPECT_TRUE(fs::exists(OnDisk(CardRoot(), "drumkits\\Other.qddk")));
  KitHolder reread(ADrumkit::Load(OnCard("drumkits\\Other.qddk"), 0, nullptr, nullptr, nullptr));
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->GetAuthor(), kit->GetAuthor());
  EXPECT_TRUE(reread->IsWritable());
}

TEST_F(KitDocumentTraits, TheFlowsGiveTheirReferenceUpAndLeaveOtherHoldersTheKit) {
  KitHolder kit(Traits::New(OnCard("drumkits\\Shared.qddk")));
  ASSERT_TRUE(kit);
  // A pattern track holds the kit as well as a flow.
  kit->AddRef();
  EXPECT_EQ(kit->GetRefCount(), 2);
  Traits::Dispose(kit.get());
  EXPECT_EQ(kit->GetRefCount(), 1);
  // The kit keeps no unsaved state of its own: its controller answers for it.
  EXPECT_FALSE(Traits::NeedsSave(*kit));
}

}  // namespace
