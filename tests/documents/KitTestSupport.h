// What the kit tests share: holders that give the kit's reference back, the two readers, and a
// field-by-field comparison of kits.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <tinyxml2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "documents/ADrumkit.h"
#include "engine/sound/ARefCountedObject.h"
#include "support/TestSupport.h"

namespace KitTesting {

using KitHolder = std::unique_ptr<ADrumkit, SoundCore::AReleaseReference>;

// A kit with an empty instrument list, as the reader makes it.
inline KitHolder EmptyKit() {
  // Builds, in memory, the smallest document the reader accepts: a drumkit_info root with an empty
  // instrumentList. It passes progress id 0, no callbacks and no mask.
  TiXmlElement root("drumkit_info");
  root.InsertEndChild(TiXmlElement("instrumentList"));
  // The holder's deleter is AReleaseReference, so the kit is released through its reference when
  // the holder dies.
  return KitHolder(ADrumkit::ReadXml(&root, 0, nullptr, nullptr, nullptr));
}

// The TinyXML reader on a document's text (as a kit embedded in another document is read).
inline KitHolder ReadTinyXml(const std::string& text, int progressId = 0, const bool* mask = nullptr) {
  TiXmlDocument document;
  document.Parse(text.c_str());
  // A parse failure is only a non-fatal expectation, so the reader still runs on whatever root
  // element the document has.
  EXPECT_FALSE(document.Error()) << document.ErrorDesc();
  // The progress id and the mask are passed on unchanged. Both callback arguments stay null.
  return KitHolder(ADrumkit::ReadXml(document.RootElement(), progressId, nullptr, nullptr, mask));
}

// The tinyxml2 reader on the same text.
inline KitHolder ReadTinyXml2(const std::string& text, int progressId = 0, const bool* mask = nullptr) {
  tinyxml2::XMLDocument document;
  // The same text goes through the second XML library, so both readers can be compared field by
  // field with ExpectSameKit.
  EXPECT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
  return KitHolder(ADrumkit::ReadXml(document.RootElement(), progressId, nullptr, nullptr, mask));
}

// Compares every layer setting, the sample file and that file's filesystem name. Then, only when
// both layers hold a decoded sample, it compares the sample's frames and file.
inline void ExpectSameLayer(const SoundCore::InstrumentLayer& a, const SoundCore::InstrumentLayer& b,
                            const std::string& where) {
  EXPECT_FLOAT_EQ(a.get_min(), b.get_min()) << where;
  EXPECT_FLOAT_EQ(a.get_max(), b.get_max()) << where;
  EXPECT_FLOAT_EQ(a.get_gain(), b.get_gain()) << where;
  EXPECT_FLOAT_EQ(a.get_pitch(), b.get_pitch()) << where;
  EXPECT_FLOAT_EQ(a.get_pan_l(), b.get_pan_l()) << where;
  EXPECT_FLOAT_EQ(a.get_pan_r(), b.get_pan_r()) << where;
  EXPECT_EQ(a.is_filter_active(), b.is_filter_active()) << where;
  EXPECT_FLOAT_EQ(a.get_filter_cutoff(), b.get_filter_cutoff()) << where;
  EXPECT_FLOAT_EQ(a.get_filter_resonance(), b.get_filter_resonance()) << where;
  EXPECT_EQ(a.get_sample_file(), b.get_sample_file()) << where;
  EXPECT_EQ(a.get_sample_file().GetFilesystem().GetFilesystemName(),
            b.get_sample_file().GetFilesystem().GetFilesystemName())
      << where;
  EXPECT_EQ(a.get_sample_start_frame(), b.get_sample_start_frame()) << where;
  EXPECT_EQ(a.get_sample_end_frame(), b.get_sample_end_frame()) << where;
  // An ASSERT in a void helper returns from this helper only. When just one layer has a decoded
  // sample, the sample checks are skipped instead of reading through a null pointer.
  ASSERT_EQ(a.get_sample() != nullptr, b.get_sample() != nullptr) << where << ": decoded in one only";
  if (a.get_sample() == nullptr) return;
  EXPECT_EQ(a.get_sample()->get_start_frame(), b.get_sample()->get_start_frame()) << where;
  EXPECT_EQ(a.get_sample()->get_end_frame(), b.get_sample()->get_end_frame()) << where;
  EXPECT_EQ(a.get_sample()->get_total_frames(), b.get_sample()->get_total_frames()) << where;
  EXPECT_EQ(a.get_sample()->get_file(), b.get_sample()->get_file()) << where;
}

// Compares the instrument fields, every send level below kSendCount, the four envelope values,
// then each layer slot up to kMaxLayers.
inline void ExpectSameInstrument(const SoundCore::Instrument& a, const SoundCore::Instrument& b,
                                 const std::string& where) {
  EXPECT_EQ(a.get_id(), b.get_id()) << where;
  EXPECT_EQ(a.get_name(), b.get_name()) << where;
  EXPECT_FLOAT_EQ(a.get_volume(), b.get_volume()) << where;
  EXPECT_EQ(a.is_muted(), b.is_muted()) << where;
  EXPECT_FLOAT_EQ(a.get_random_pitch_factor(), b.get_random_pitch_factor()) << where;
  EXPECT_FLOAT_EQ(a.get_gain(), b.get_gain()) << where;
  for (int send = 0; send < SoundCore::Instrument::kSendCount; ++send)
    EXPECT_FLOAT_EQ(a.get_send_level(send), b.get_send_level(send)) << where << " send " << send;
  EXPECT_FLOAT_EQ(a.get_adsr()->get_attack(), b.get_adsr()->get_attack()) << where;
  EXPECT_FLOAT_EQ(a.get_adsr()->get_decay(), b.get_adsr()->get_decay()) << where;
  EXPECT_FLOAT_EQ(a.get_adsr()->get_sustain(), b.get_adsr()->get_sustain()) << where;
  EXPECT_FLOAT_EQ(a.get_adsr()->get_release(), b.get_adsr()->get_release()) << where;
  EXPECT_EQ(a.get_trigger_mode(), b.get_trigger_mode()) << where;
  EXPECT_EQ(a.get_mute_group(), b.get_mute_group()) << where;
  EXPECT_EQ(a.get_flatten(), b.get_flatten()) << where;
  for (int i = 0; i < SoundCore::Instrument::kMaxLayers; ++i) {
    const std::string layerWhere = where + " layer " + std::to_string(i);
    // A slot that holds a layer in only one instrument ends this instrument's comparison here,
    // before the layer is read.
    ASSERT_EQ(a.has_layer(i), b.has_layer(i)) << layerWhere;
    if (a.has_layer(i)) ExpectSameLayer(*a.get_layer(i), *b.get_layer(i), layerWhere);
  }
}

// The ASSERTs on a null list and on the size stop the comparison before any instrument is fetched.
// Instruments are paired by position, so the same instruments in a different order count as
// different. Each failure is labelled with the first kit's instrument id.
inline void ExpectSameKit(const ADrumkit& a, const ADrumkit& b) {
  EXPECT_EQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.GetAuthor(), b.GetAuthor());
  EXPECT_EQ(a.GetInfo(), b.GetInfo());
  EXPECT_EQ(a.IsWritable(), b.IsWritable());
  ASSERT_NE(a.GetInstrumentList(), nullptr);
  ASSERT_NE(b.GetInstrumentList(), nullptr);
  ASSERT_EQ(a.GetInstrumentList()->get_size(), b.GetInstrumentList()->get_size());
  for (int n = 0; n < a.GetInstrumentList()->get_size(); ++n) {
    const SoundCore::InstrumentPtr x = a.GetInstrumentList()->get_nth(n);
    const SoundCore::InstrumentPtr y = b.GetInstrumentList()->get_nth(n);
    ExpectSameInstrument(*x, *y, "instrument " + x->get_id());
  }
}

}  // namespace KitTesting
