// The image registry: every named icon is stored at its size, and references share and keep images.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>

#include "lcd/AImageRegistry.h"
#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdImage.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

// The pixel size expected for one registry name.
struct NamedSize {
  const char* name;
  int width;
  int height;
};

// The registry's complete contents. The first test requires the stored count to equal this table's
// length, so an icon added to the registry needs a row here. Some names differ only in case or
// spelling ("user" and "User", "song mode" and "SongMode") and have different sizes.
const NamedSize kIcons[] = {
    {"test", 68, 35},        {"ashiko", 29, 22},
    {"bass", 29, 22},        {"beatbox", 29, 22},
    {"bells", 29, 22},       {"bongos", 29, 22},
    {"brass", 29, 22},       {"cabasa", 29, 22},
    {"cajon", 29, 22},       {"cascara", 29, 22},
    {"chimes", 29, 22},      {"choir", 29, 22},
    {"claps", 29, 22},       {"congas", 29, 22},
    {"cuicas", 29, 22},      {"cymbals", 29, 22},
    {"dumbeck", 29, 22},     {"export", 29, 22},
    {"frame", 29, 22},       {"guitar", 29, 22},
    {"hats", 29, 22},        {"hits", 29, 22},
    {"horns", 29, 22},       {"kicks", 29, 22},
    {"misc", 29, 22},        {"organs", 29, 22},
    {"perc", 29, 22},        {"pianos", 29, 22},
    {"shakers", 29, 22},     {"snares", 29, 22},
    {"stabs", 29, 22},       {"strings", 29, 22},
    {"synth", 29, 22},       {"tabla", 29, 22},
    {"tamb", 29, 22},        {"timables", 29, 22},
    {"toms", 29, 22},        {"udus", 29, 22},
    {"user", 29, 22},        {"vox", 29, 22},
    {"fx mode", 17, 17},     {"instrument mode", 17, 15},
    {"kit mode", 17, 15},    {"pattern mode", 18, 16},
    {"sample mode", 17, 16}, {"settings mode", 17, 15},
    {"song mode", 16, 15},   {"top arrow", 5, 5},
    {"full battery", 5, 16}, {"75 battery", 5, 16},
    {"half battery", 5, 16}, {"low battery", 5, 16},
    {"User", 15, 16},        {"Factory", 15, 16},
    {"SD1", 15, 16},         {"SD2", 15, 16},
    {"EffectsMode", 17, 17}, {"InstrumentMode", 17, 15},
    {"KitMode", 17, 15},     {"PatternMode", 18, 16},
    {"SampleMode", 17, 16},  {"SongMode", 18, 16},
};

// Counts any pixel with non-zero alpha, partly transparent ones included.
int OpaquePixels(const juce::Image& image) {
  int count = 0;
  for (int y = 0; y < image.getHeight(); ++y)
    for (int x = 0; x < image.getWidth(); ++x)
      if (image.getPixelAt(x, y).getAlpha() > 0) ++count;
  return count;
}

// The image cache runs a timer, so the JUCE message system is up for these tests.
class ImageRegistryTest : public ::testing::Test {
 protected:
  // Declared before the registry, so JUCE is initialised before the registry is constructed and
  // shut down only after it is destroyed.
  juce::ScopedJuceInitialiser_GUI juce;
  AImageRegistry registry;
};

}  // namespace

// The registry holds exactly the table's names. For each one the decoded image has the listed size
// and shows more than a tenth of its area: a 29 x 22 icon needs more than 638 / 10 = 63 visible
// pixels. An ALcdImage made from the name reports the same size.
TEST_F(ImageRegistryTest, HoldsEveryNamedIconAtItsSizeAndNothingElse) {
  EXPECT_EQ(AImageRegistry::Instance(), &registry);
  EXPECT_EQ(registry.GetStoredImages().size(), std::size(kIcons));
  for (const NamedSize& icon : kIcons) {
    SCOPED_TRACE(icon.name);
    const juce::Image image = registry.GetImage(icon.name);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), icon.width);
    EXPECT_EQ(image.getHeight(), icon.height);
    EXPECT_GT(OpaquePixels(image), icon.width * icon.height / 10) << "the icon shows something";
    EXPECT_EQ(ALcdImage(icon.name).GetSize(), (ALcdSize{icon.width, icon.height}));
  }
}

// "user" and "User" are separate entries with different sizes, while "USER" and the empty name
// find nothing.
TEST_F(ImageRegistryTest, NamesAreCaseSensitive) {
  const juce::Image category = registry.GetImage("user");
  const juce::Image storage = registry.GetImage("User");
  EXPECT_EQ(category.getBounds(), juce::Rectangle<int>(0, 0, 29, 22));
  EXPECT_EQ(storage.getBounds(), juce::Rectangle<int>(0, 0, 15, 16));
  EXPECT_FALSE(registry.GetImage("USER").isValid());
  EXPECT_FALSE(registry.GetImage("").isValid());
}

// An unknown name still counts as a registry reference and keeps its name, but it has no image and
// a 0 x 0 size.
TEST_F(ImageRegistryTest, AnUnknownNameGivesARegistryReferenceWithoutImage) {
  const ALcdImage missing("no such icon");
  EXPECT_FALSE(missing.GetImage().isValid());
  EXPECT_EQ(missing.GetSize(), (ALcdSize{0, 0}));
  EXPECT_TRUE(missing.IsFromRegistry());
  EXPECT_EQ(missing.GetName(), "no such icon");
}

// Both references point at the same pixel data, so the image is decoded once. After the first
// reference is destroyed, the second can still draw: more than half of the icon's 29 x 22 = 638
// pixels' worth of canvas, 319 pixels, ends up non-black.
TEST_F(ImageRegistryTest, ReferencesToOneNameShareOneImageAndOutliveEachOther) {
  auto first = std::make_unique<ALcdImage>("kicks");
  const ALcdImage second("kicks");
  EXPECT_EQ(first->GetImage().getPixelData(), second.GetImage().getPixelData()) << "decoded once";

  first.reset();
  ASSERT_TRUE(second.GetImage().isValid());
  ALcdCanvas canvas;
  canvas.DrawImageAt(second, {10, 10});
  EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack)), 29 * 22 / 2);
}

// Setting the name it already has keeps the same pixel data; only a different name swaps the
// image.
TEST_F(ImageRegistryTest, ResettingTheSameNameKeepsTheImageThroughout) {
  ALcdImage reference("snares");
  const juce::ImagePixelData* before = reference.GetImage().getPixelData();
  reference.SetName("snares");
  EXPECT_EQ(reference.GetImage().getPixelData(), before);
  reference.SetName("toms");
  EXPECT_NE(reference.GetImage().getPixelData(), before);
  EXPECT_EQ(reference.GetName(), "toms");
}

// Three kinds of source are assigned in turn: an empty reference, a registry reference and a
// loaded image. Copy construction and self-assignment must both keep the loaded image's 7 x 3
// size.
TEST_F(ImageRegistryTest, AssignmentFollowsTheKindOfTheOtherReference) {
  ALcdImage target("hats");

  target = ALcdImage();
  EXPECT_TRUE(target.GetImage().isValid()) << "a reference without image leaves the target as it was";
  EXPECT_EQ(target.GetName(), "hats");

  target = ALcdImage("claps");
  EXPECT_TRUE(target.IsFromRegistry());
  EXPECT_EQ(target.GetName(), "claps");
  EXPECT_EQ(target.GetSize(), (ALcdSize{29, 22}));

  juce::Image loaded(juce::Image::ARGB, 7, 3, true);
  target = ALcdImage(loaded);
  EXPECT_FALSE(target.IsFromRegistry());
  EXPECT_EQ(target.GetSize(), (ALcdSize{7, 3}));
  EXPECT_EQ(target.GetName(), "claps") << "only a registry reference copies the name";

  const ALcdImage copy(target);
  EXPECT_EQ(copy.GetSize(), (ALcdSize{7, 3}));

  target = target;
  EXPECT_EQ(target.GetSize(), (ALcdSize{7, 3}));
}

// No fixture here: Instance is null before the registry's scope opens and after it closes. An
// image requested by name once the registry is gone has nothing to load from.
TEST(ImageRegistryLifetime, InstanceIsTheLiveRegistryOnly) {
  juce::ScopedJuceInitialiser_GUI juce;
  EXPECT_EQ(AImageRegistry::Instance(), nullptr);
  {
    AImageRegistry registry;
    EXPECT_EQ(AImageRegistry::Instance(), &registry);
  }
  EXPECT_EQ(AImageRegistry::Instance(), nullptr);
  EXPECT_FALSE(ALcdImage("kicks").GetImage().isValid()) << "no registry, no image";
}
