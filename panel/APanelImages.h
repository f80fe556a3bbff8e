// The panel's embedded pictures, by name ("pad0_normal", "volume_knob"...), decoded once through the
// framework's image cache. An unknown name gives an invalid image.
#pragma once

#include <juce_graphics/juce_graphics.h>

juce::Image PanelImage(const juce::String& name);
