// The registry's name table and its decoding through the JUCE image cache.
#include "lcd/AImageRegistry.h"

#include <atomic>

#include "TamboroResources.h"

namespace {

// Holds the registry that Instance returns; atomic so any thread reads either null or a whole
// pointer.
std::atomic<AImageRegistry*> instance{nullptr};

}  // namespace

// Each entry stores only a pointer to the embedded PNG bytes and their size, never a copy, so the
// table stays small and decoding waits until GetImage. Names are case-sensitive keys: "user" is a
// category icon while "User" is a storage icon, and "kit mode" differs from "KitMode". An
// initializer-list std::map keeps the first of any repeated key, so adding a name that already
// exists would silently drop the new entry.
AImageRegistry::AImageRegistry()
    : images_{
          {"test", {TamboroResources::test_card_png, TamboroResources::test_card_pngSize}},
          {"ashiko", {TamboroResources::category_ashiko_png, TamboroResources::category_ashiko_pngSize}},
          {"bass", {TamboroResources::category_bass_png, TamboroResources::category_bass_pngSize}},
          {"beatbox", {TamboroResources::category_beatbox_png, TamboroResources::category_beatbox_pngSize}},
          {"bells", {TamboroResources::category_bells_png, TamboroResources::category_bells_pngSize}},
          {"bongos", {TamboroResources::category_bongos_png, TamboroResources::category_bongos_pngSize}},
          {"brass", {TamboroResources::category_brass_png, TamboroResources::category_brass_pngSize}},
          {"cabasa", {TamboroResources::category_cabasa_png, TamboroResources::category_cabasa_pngSize}},
          {"cajon", {TamboroResources::category_cajon_png, TamboroResources::category_cajon_pngSize}},
          {"cascara", {TamboroResources::category_cascara_png, TamboroResources::category_cascara_pngSize}},
          {"chimes", {TamboroResources::category_chimes_png, TamboroResources::category_chimes_pngSize}},
          {"choir", {TamboroResources::category_choir_png, TamboroResources::category_choir_pngSize}},
          {"claps", {TamboroResources::category_claps_png, TamboroResources::category_claps_pngSize}},
          {"congas", {TamboroResources::category_congas_png, TamboroResources::category_congas_pngSize}},
          {"cuicas", {TamboroResources::category_cuicas_png, TamboroResources::category_cuicas_pngSize}},
          {"cymbals", {TamboroResources::category_cymbals_png, TamboroResources::category_cymbals_pngSize}},
          {"dumbeck", {TamboroResources::category_dumbeck_png, TamboroResources::category_dumbeck_pngSize}},
          {"export", {TamboroResources::category_export_png, TamboroResources::category_export_pngSize}},
          {"frame", {TamboroResources::category_frame_png, TamboroResources::category_frame_pngSize}},
          {"guitar", {TamboroResources::category_guitar_png, TamboroResources::category_guitar_pngSize}},
          {"hats", {TamboroResources::category_hats_png, TamboroResources::category_hats_pngSize}},
          {"hits", {TamboroResources::category_hits_png, TamboroResources::category_hits_pngSize}},
          {"horns", {TamboroResources::category_horns_png, TamboroResources::category_horns_pngSize}},
          {"kicks", {TamboroResources::category_kicks_png, TamboroResources::category_kicks_pngSize}},
          {"misc", {TamboroResources::category_misc_png, TamboroResources::category_misc_pngSize}},
          {"organs", {TamboroResources::category_organs_png, TamboroResources::category_organs_pngSize}},
          {"perc", {TamboroResources::category_perc_png, TamboroResources::category_perc_pngSize}},
          {"pianos", {TamboroResources::category_pianos_png, TamboroResources::category_pianos_pngSize}},
          {"shakers", {TamboroResources::category_shakers_png, TamboroResources::category_shakers_pngSize}},
          {"snares", {TamboroResources::category_snares_png, TamboroResources::category_snares_pngSize}},
          {"stabs", {TamboroResources::category_stabs_png, TamboroResources::category_stabs_pngSize}},
          {"strings", {TamboroResources::category_strings_png, TamboroResources::category_strings_pngSize}},
          {"synth", {TamboroResources::category_synth_png, TamboroResources::category_synth_pngSize}},
          {"tabla", {TamboroResources::category_tabla_png, TamboroResources::category_tabla_pngSize}},
          {"tamb", {TamboroResources::category_tamb_png, TamboroResources::category_tamb_pngSize}},
          {"timables",
           {TamboroResources::category_timables_png, TamboroResources::category_timables_pngSize}},
          {"toms", {TamboroResources::category_toms_png, TamboroResources::category_toms_pngSize}},
          {"udus", {TamboroResources::category_udus_png, TamboroResources::category_udus_pngSize}},
          {"user", {TamboroResources::category_user_png, TamboroResources::category_user_pngSize}},
          {"vox", {TamboroResources::category_vox_png, TamboroResources::category_vox_pngSize}},
          {"fx mode", {TamboroResources::panel_fx_mode_png, TamboroResources::panel_fx_mode_pngSize}},
          {"instrument mode",
           {TamboroResources::panel_instrument_mode_png, TamboroResources::panel_instrument_mode_pngSize}},
          {"kit mode", {TamboroResources::panel_kit_mode_png, TamboroResources::panel_kit_mode_pngSize}},
          {"pattern mode",
           {TamboroResources::panel_pattern_mode_png, TamboroResources::panel_pattern_mode_pngSize}},
          {"sample mode",
           {TamboroResources::panel_sample_mode_png, TamboroResources::panel_sample_mode_pngSize}},
          {"settings mode",
           {TamboroResources::panel_settings_mode_png, TamboroResources::panel_settings_mode_pngSize}},
          {"song mode", {TamboroResources::panel_song_mode_png, TamboroResources::panel_song_mode_pngSize}},
          {"top arrow", {TamboroResources::top_arrow_png, TamboroResources::top_arrow_pngSize}},
          {"full battery", {TamboroResources::battery_full_png, TamboroResources::battery_full_pngSize}},
          {"75 battery", {TamboroResources::battery_75_png, TamboroResources::battery_75_pngSize}},
          {"half battery", {TamboroResources::battery_half_png, TamboroResources::battery_half_pngSize}},
          {"low battery", {TamboroResources::battery_low_png, TamboroResources::battery_low_pngSize}},
          {"User", {TamboroResources::storage_user_png, TamboroResources::storage_user_pngSize}},
          {"Factory", {TamboroResources::storage_factory_png, TamboroResources::storage_factory_pngSize}},
          {"SD1", {TamboroResources::storage_sd1_png, TamboroResources::storage_sd1_pngSize}},
          {"SD2", {TamboroResources::storage_sd2_png, TamboroResources::storage_sd2_pngSize}},
          {"EffectsMode",
           {TamboroResources::header_EffectsMode_png, TamboroResources::header_EffectsMode_pngSize}},
          {"InstrumentMode",
           {TamboroResources::header_InstrumentMode_png, TamboroResources::header_InstrumentMode_pngSize}},
          {"KitMode", {TamboroResources::header_KitMode_png, TamboroResources::header_KitMode_pngSize}},
          {"PatternMode",
           {TamboroResources::header_PatternMode_png, TamboroResources::header_PatternMode_pngSize}},
          {"SampleMode",
           {TamboroResources::header_SampleMode_png, TamboroResources::header_SampleMode_pngSize}},
          {"SongMode", {TamboroResources::header_SongMode_png, TamboroResources::header_SongMode_pngSize}},
      } {
  // This runs after the member initializer has filled the table, so a thread that gets the pointer
  // through Instance sees a complete table. A second registry constructed later would replace the
  // first here.
  instance.store(this);
}

AImageRegistry::~AImageRegistry() {
  // compare_exchange_strong needs an lvalue for the expected value because it writes back what it
  // found when the exchange fails.
  AImageRegistry* self = this;
  // This clears the pointer only when it still names this registry; if another registry took its
  // place, destroying this one leaves the newer pointer intact.
  instance.compare_exchange_strong(self, nullptr);
}

// The result is null before the constructor has run and after the destructor, so every caller has
// to test it before use.
AImageRegistry* AImageRegistry::Instance() { return instance.load(); }

// The name is taken by value, so each lookup from a string literal or temporary costs one string
// construction.
juce::Image AImageRegistry::GetImage(std::string name) const {
  const auto found = images_.find(name);
  // An unknown name returns a default-constructed juce::Image, whose isValid() is false, so
  // callers can tell a miss from a hit.
  if (found == images_.end()) return {};
  // juce::ImageCache::getFromMemory also returns an invalid image when the bytes fail to decode,
  // so a valid result is not guaranteed even for a known name.
  return juce::ImageCache::getFromMemory(found->second.data, found->second.size);
}

// juce::Image is reference-counted, so assigning an empty image drops only the caller's reference;
// the pixels stay alive while the cache or any other holder keeps one. The method reads no
// registry state and works on any image passed in.
void AImageRegistry::ReleaseImage(juce::Image& image) const { image = juce::Image(); }
