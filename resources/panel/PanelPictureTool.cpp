// Paints the front panel's pictures and writes them as PNG files into the folder given:
//   tamboro_panel_picture_tool <output folder> <Liberation Sans Bold .ttf>
// or the factory skins (the whole panel's pictures, 1012 x 750) into a pack's skins folder:
//   tamboro_panel_picture_tool --skins <skins folder> <Liberation Sans Bold .ttf>
// The build embeds them (see CMakeLists.txt). Each picture has the size and role the panel's layout
// relies on; pads keep alpha 0 outside their shape because their hit test reads it.
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

enum class State { kNormal, kPressed, kLit, kOver };

juce::Typeface::Ptr gTypeface;

juce::Font LabelFont(float height) {
  if (gTypeface != nullptr) return juce::Font(gTypeface).withHeight(height);
  return juce::Font(height, juce::Font::bold);
}

// The lower pads are 101 high; the upper ones are taller and show only their top 85 or so.
constexpr int kLowerPadHeight = 101;
constexpr float kUpperPadHidden = 32.0f;
// The Jamm key sits at (901, 401): Mute/Solo end at x 915, the bank keys begin at x 944.
const juce::Rectangle<float> kJammKeyArea(14.0f, 0.0f, 29.0f, 42.0f);

int gWritten = 0;
bool gFailed = false;

void Write(const juce::File& folder, const std::string& name, int width, int height,
           const std::function<void(juce::Graphics&, juce::Rectangle<float>)>& paint) {
  juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
  {
    juce::Graphics g(image);
    paint(g, image.getBounds().toFloat());
  }
  const juce::File file = folder.getChildFile(juce::String(name) + ".png");
  file.deleteFile();
  juce::FileOutputStream out(file);
  juce::PNGImageFormat png;
  if (!out.openedOk() || !png.writeImageToStream(image, out)) {
    std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
    gFailed = true;
    return;
  }
  ++gWritten;
}

const char* Suffix(State s) {
  switch (s) {
    case State::kNormal:
      return "normal";
    case State::kPressed:
      return "pressed";
    case State::kLit:
      return "lit";
    case State::kOver:
      return "over";
  }
  return "normal";
}

// A rubber pad: a rounded key with a soft top light; lit pads glow red. Outside the shape alpha is 0.
// The upper pads' lower part lies under the lower pads: their note goes above it.
void PaintPad(juce::Graphics& g, juce::Rectangle<float> r, State s, const juce::String& note,
              float hiddenBelow) {
  const auto shape = r.reduced(4.0f, 4.0f).withTrimmedBottom(s == State::kPressed ? 0.0f : 2.0f);
  juce::Colour top = juce::Colour(0xFF5A5D66), bottom = juce::Colour(0xFF2C2E35);
  if (s == State::kPressed) std::swap(top, bottom);
  if (s == State::kLit) {
    top = juce::Colour(0xFFFF6A3D);
    bottom = juce::Colour(0xFFB8261A);
  }
  g.setGradientFill(
      juce::ColourGradient(top, shape.getX(), shape.getY(), bottom, shape.getX(), shape.getBottom(), false));
  g.fillRoundedRectangle(shape, 12.0f);
  g.setColour(juce::Colours::black.withAlpha(0.8f));
  g.drawRoundedRectangle(shape, 12.0f, 2.0f);
  g.setColour(juce::Colours::white.withAlpha(s == State::kLit ? 0.35f : 0.12f));
  g.fillRoundedRectangle(shape.reduced(8.0f).withHeight(shape.getHeight() * 0.3f), 8.0f);
  g.setColour(s == State::kLit ? juce::Colours::white : juce::Colour(0xFFB0B4C0));
  g.setFont(LabelFont(13.0f));
  g.drawText(note, shape.withTrimmedBottom(hiddenBelow).reduced(6.0f).toNearestInt(),
             juce::Justification::bottomRight, false);
}

// A labelled key with its light: a dark key with an LED strip that glows amber when lit.
void PaintKey(juce::Graphics& g, juce::Rectangle<float> r, State s, const juce::String& label,
              float largestFont = 13.0f) {
  const auto key = r.reduced(2.0f);
  g.setColour(juce::Colour(s == State::kPressed ? 0xFF1C1D22 : 0xFF2E3038));
  g.fillRoundedRectangle(key, 5.0f);
  g.setColour(juce::Colours::black);
  g.drawRoundedRectangle(key, 5.0f, 1.5f);
  const auto led = key.withTrimmedTop(4.0f).withHeight(4.0f).reduced(key.getWidth() * 0.3f, 0.0f);
  g.setColour(s == State::kLit ? juce::Colour(0xFFFFB020) : juce::Colour(0xFF4A3A20));
  g.fillRoundedRectangle(led, 2.0f);
  g.setColour(juce::Colour(0xFFE6E8EE));
  g.setFont(LabelFont(juce::jmin(largestFont, key.getHeight() * 0.4f)));
  g.drawText(label, key.withTrimmedTop(8.0f).toNearestInt(), juce::Justification::centred, true);
}

// A flat function key without a light.
void PaintFlatKey(juce::Graphics& g, juce::Rectangle<float> r, State s, const juce::String& label) {
  const auto key = r.reduced(1.5f);
  g.setColour(juce::Colour(s == State::kPressed ? 0xFF15161A : s == State::kOver ? 0xFF363842 : 0xFF2A2C33));
  g.fillRoundedRectangle(key, 4.0f);
  g.setColour(juce::Colours::black);
  g.drawRoundedRectangle(key, 4.0f, 1.0f);
  g.setColour(juce::Colour(0xFFD0D3DA));
  g.setFont(LabelFont(juce::jmin(12.0f, key.getHeight() * 0.45f)));
  g.drawText(label, key.toNearestInt(), juce::Justification::centred, true);
}

// A round transport key with a symbol drawn by the caller; lit ones glow green (play) or red.
void PaintRoundKey(juce::Graphics& g, juce::Rectangle<float> r, State s, juce::Colour litColour,
                   const std::function<void(juce::Graphics&, juce::Rectangle<float>)>& symbol) {
  const float side = juce::jmin(r.getWidth(), r.getHeight()) - 6.0f;
  const auto disc = juce::Rectangle<float>(side, side).withCentre(r.getCentre());
  g.setColour(juce::Colour(s == State::kPressed ? 0xFF1A1B20 : 0xFF30323A));
  g.fillEllipse(disc);
  g.setColour(juce::Colours::black);
  g.drawEllipse(disc, 2.0f);
  g.setColour(s == State::kLit ? litColour : juce::Colour(0xFFB8BCC6));
  symbol(g, disc.reduced(side * 0.3f));
}

void Triangle(juce::Graphics& g, juce::Rectangle<float> b, bool right) {
  juce::Path p;
  if (right)
    p.addTriangle(b.getX(), b.getY(), b.getX(), b.getBottom(), b.getRight(), b.getCentreY());
  else
    p.addTriangle(b.getRight(), b.getY(), b.getRight(), b.getBottom(), b.getX(), b.getCentreY());
  g.fillPath(p);
}

void Paint(const juce::File& folder) {
  // Pads: (size of the picture), normal, pressed, lit.
  const char* notes[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "C"};
  const int padSizes[13][2] = {{100, 101}, {97, 114}, {96, 101}, {97, 114}, {96, 101}, {96, 101}, {96, 114},
                               {96, 101},  {96, 114}, {95, 101}, {97, 114}, {96, 101}, {96, 101}};
  for (int n = 0; n < 13; ++n)
    for (State s : {State::kNormal, State::kPressed, State::kLit})
      Write(folder, "pad" + std::to_string(n) + "_" + Suffix(s), padSizes[n][0], padSizes[n][1],
            [&](juce::Graphics& g, juce::Rectangle<float> r) {
              PaintPad(g, r, s, notes[n], padSizes[n][1] > kLowerPadHeight ? kUpperPadHidden : 0.0f);
            });

  // The labelled keys with lights.
  struct Key {
    const char* name;
    const char* label;
    int w, h;
  };
  const Key keys[] = {
      {"song", "Song", 69, 34},     {"pattern", "Pattern", 69, 44}, {"kit", "Kit", 69, 43},
      {"inst", "Inst", 69, 44},     {"freak", "Freak", 68, 30},     {"delay", "Delay", 68, 34},
      {"reverb", "Reverb", 68, 34}, {"bang", "Bang", 68, 35},       {"flarn", "Flarn", 68, 32},
      {"sample", "Sample", 85, 34}, {"tempo", "Tempo", 96, 35}};
  for (const Key& k : keys)
    for (State s : {State::kNormal, State::kPressed, State::kLit})
      Write(folder, std::string(k.name) + "_" + Suffix(s), k.w, k.h,
            [&](juce::Graphics& g, juce::Rectangle<float> r) { PaintKey(g, r, s, k.label); });
  // The Jamm key's place reaches over Mute/Solo on its left and the bank keys on its right: its
  // key fills only the gap between them and the rest of its picture stays transparent.
  for (State s : {State::kNormal, State::kPressed, State::kLit})
    Write(folder, std::string("jamm_") + Suffix(s), 53, 47,
          [&](juce::Graphics& g, juce::Rectangle<float>) { PaintKey(g, kJammKeyArea, s, "Jamm", 9.0f); });

  // The edit row and the other keys without lights: normal and pressed.
  const Key flat[] = {
      {"edit", "Edit", 89, 34},       {"save", "Save", 77, 34},       {"exit", "Exit", 74, 34},
      {"undo", "Undo", 74, 34},       {"insertcopy", "Copy", 74, 34}, {"delete", "Delete", 75, 34},
      {"export", "Export", 73, 34},   {"system", "System", 75, 34},   {"volume", "Volume", 75, 34},
      {"mute", "Mute", 53, 37},       {"solo", "Solo", 53, 48},       {"bankup", "Bank +", 55, 37},
      {"bankdown", "Bank -", 55, 48}, {"function", "", 47, 26}};
  for (const Key& k : flat)
    for (State s : {State::kNormal, State::kPressed})
      Write(folder, std::string(k.name) + "_" + Suffix(s), k.w, k.h,
            [&](juce::Graphics& g, juce::Rectangle<float> r) { PaintFlatKey(g, r, s, k.label); });

  // Arrows of the dials: normal, mouse-over, pressed.
  for (bool right : {false, true})
    for (State s : {State::kNormal, State::kOver, State::kPressed})
      Write(folder, std::string(right ? "arrowright_" : "arrowleft_") + Suffix(s), 22, 34,
            [&](juce::Graphics& g, juce::Rectangle<float> r) {
              PaintFlatKey(g, r, s, "");
              g.setColour(juce::Colour(0xFFD0D3DA));
              Triangle(g, r.reduced(6.0f, 11.0f), right);
            });

  // Transport keys: normal and pressed.
  const auto bar = [](juce::Graphics& g, juce::Rectangle<float> b, bool atLeft) {
    g.fillRect(atLeft ? b.withWidth(3.0f) : b.withTrimmedLeft(b.getWidth() - 3.0f));
  };
  struct Transport {
    const char* name;
    int w, h;
    std::function<void(juce::Graphics&, juce::Rectangle<float>)> symbol;
  };
  const Transport transport[] = {
      {"skipback", 71, 38,
       [&](juce::Graphics& g, juce::Rectangle<float> b) {
         bar(g, b, true);
         Triangle(g, b.withTrimmedLeft(4.0f), false);
       }},
      {"searchback", 64, 38,
       [&](juce::Graphics& g, juce::Rectangle<float> b) {
         Triangle(g, b.withWidth(b.getWidth() / 2), false);
         Triangle(g, b.withTrimmedLeft(b.getWidth() / 2), false);
       }},
      {"searchforward", 61, 38,
       [&](juce::Graphics& g, juce::Rectangle<float> b) {
         Triangle(g, b.withWidth(b.getWidth() / 2), true);
         Triangle(g, b.withTrimmedLeft(b.getWidth() / 2), true);
       }},
      {"stop", 64, 72, [](juce::Graphics& g, juce::Rectangle<float> b) { g.fillRect(b); }}};
  for (const Transport& t : transport)
    for (State s : {State::kNormal, State::kPressed})
      Write(folder, std::string(t.name) + "_" + Suffix(s), t.w, t.h,
            [&](juce::Graphics& g, juce::Rectangle<float> r) {
              PaintRoundKey(g, r, s, juce::Colours::white, t.symbol);
            });

  // Lit transport keys and the hold and roll keys: normal, pressed, lit.
  for (State s : {State::kNormal, State::kPressed, State::kLit}) {
    Write(folder, std::string("play_") + Suffix(s), 66, 72, [&](juce::Graphics& g, juce::Rectangle<float> r) {
      PaintRoundKey(g, r, s, juce::Colour(0xFF40FF60),
                    [](juce::Graphics& gg, juce::Rectangle<float> b) { Triangle(gg, b, true); });
    });
    Write(folder, std::string("record_") + Suffix(s), 71, 72,
          [&](juce::Graphics& g, juce::Rectangle<float> r) {
            PaintRoundKey(g, r, s, juce::Colour(0xFFFF3030),
                          [](juce::Graphics& gg, juce::Rectangle<float> b) { gg.fillEllipse(b); });
          });
    Write(folder, std::string("hold_") + Suffix(s), 71, 86,
          [&](juce::Graphics& g, juce::Rectangle<float> r) { PaintKey(g, r, s, "Hold"); });
    Write(folder, std::string("roll_") + Suffix(s), 71, 86,
          [&](juce::Graphics& g, juce::Rectangle<float> r) { PaintKey(g, r, s, "Roll"); });
    Write(folder, std::string("mix_") + Suffix(s), 43, 85,
          [&](juce::Graphics& g, juce::Rectangle<float> r) { PaintKey(g, r, s, ""); });
  }

  // Mode icons above the file tree.
  const Key icons[] = {{"icon_inst", "I", 40, 32},
                       {"icon_kit", "K", 40, 32},
                       {"icon_pattern", "P", 40, 32},
                       {"icon_sample", "Sa", 35, 32},
                       {"icon_song", "S", 36, 32}};
  for (const Key& k : icons)
    Write(folder, k.name, k.w, k.h, [&](juce::Graphics& g, juce::Rectangle<float> r) {
      g.setColour(juce::Colour(0xFF3A7BD5));
      g.fillRoundedRectangle(r.reduced(3.0f), 5.0f);
      g.setColour(juce::Colours::white);
      g.setFont(LabelFont(15.0f));
      g.drawText(k.label, r.toNearestInt(), juce::Justification::centred, false);
    });

  // The window's title-bar buttons: normal, mouse-over, pressed.
  struct TitleButton {
    const char* name;
    std::function<void(juce::Graphics&, juce::Rectangle<float>)> symbol;
  };
  const TitleButton title[] = {
      {"doc_minimize", [](juce::Graphics& g,
                          juce::Rectangle<float> b) { g.fillRect(b.withTrimmedTop(b.getHeight() - 2.0f)); }},
      {"doc_zoom", [](juce::Graphics& g, juce::Rectangle<float> b) { g.drawRect(b, 1.5f); }},
      {"doc_close", [](juce::Graphics& g, juce::Rectangle<float> b) {
         g.drawLine(b.getX(), b.getY(), b.getRight(), b.getBottom(), 1.5f);
         g.drawLine(b.getRight(), b.getY(), b.getX(), b.getBottom(), 1.5f);
       }}};
  for (const TitleButton& t : title)
    for (State s : {State::kNormal, State::kOver, State::kPressed})
      Write(folder, std::string(t.name) + "_" + Suffix(s), 17, 13,
            [&](juce::Graphics& g, juce::Rectangle<float> r) {
              g.setColour(juce::Colour(s == State::kPressed ? 0xFF101010
                                       : s == State::kOver  ? 0xFF505050
                                                            : 0xFF303030));
              g.fillRoundedRectangle(r.reduced(0.5f), 2.0f);
              g.setColour(juce::Colour(s == State::kOver ? 0xFFFFFFFF : 0xFFC0C0C0));
              t.symbol(g, r.reduced(5.0f, 3.5f));
            });

  // Slider knobs and the master level's track.
  Write(folder, "mod_knob", 46, 13, [](juce::Graphics& g, juce::Rectangle<float> r) {
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFE0E2E8), 0, 0, juce::Colour(0xFF70747E), 0,
                                           r.getBottom(), false));
    g.fillRoundedRectangle(r.reduced(0.5f), 3.0f);
    g.setColour(juce::Colours::black);
    g.fillRect(r.getCentreX() - 1.0f, 1.0f, 2.0f, r.getHeight() - 2.0f);
  });
  Write(folder, "volume_knob", 29, 7, [](juce::Graphics& g, juce::Rectangle<float> r) {
    g.setColour(juce::Colour(0xFFE8EAF0));
    g.fillRoundedRectangle(r, 2.0f);
    g.setColour(juce::Colours::black);
    g.fillRect(2.0f, r.getCentreY() - 0.5f, r.getWidth() - 4.0f, 1.0f);
  });
  Write(folder, "volume_track", 31, 174, [](juce::Graphics& g, juce::Rectangle<float> r) {
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFFF3030), 0, 0, juce::Colour(0xFF20C0FF), 0,
                                           r.getBottom(), false));
    g.fillRect(r.withSizeKeepingCentre(9.0f, r.getHeight()));
  });

  // The glass over the LCD: mostly transparent with a faint sheen at the top.
  Write(folder, "glossy_overlay", 598, 254, [](juce::Graphics& g, juce::Rectangle<float> r) {
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.10f), 0, 0,
                                           juce::Colours::transparentWhite, 0, r.getHeight() * 0.12f, false));
    g.fillRect(r.withHeight(r.getHeight() * 0.12f));
  });
}

// The About box's picture: a dark plate with the product name; the texts go on its right half.
void PaintAbout(const juce::File& folder) {
  Write(folder, "about", 687, 463, [](juce::Graphics& g, juce::Rectangle<float> r) {
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF262A33), 0, 0, juce::Colour(0xFF0B0C10), 0,
                                           r.getBottom(), false));
    g.fillRect(r);
    g.setColour(juce::Colour(0xFFFF6A3D));
    g.setFont(LabelFont(34.0f));
    g.drawText("Tamboro", juce::Rectangle<float>(40, 150, 340, 50), juce::Justification::centredLeft, false);
    g.setColour(juce::Colour(0xFFC0C4CC));
    g.setFont(LabelFont(20.0f));
    g.drawText("Virtual", juce::Rectangle<float>(40, 200, 340, 30), juce::Justification::centredLeft, false);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillRoundedRectangle(juce::Rectangle<float>(420, 110, 240, 330), 8.0f);
  });
}

// A whole-panel skin: the plate, the LCD bezel, the slider grooves, the meter well, captions, the
// store plate and the file tree's area, where the panel's controls sit.
void PaintSkin(const juce::File& folder, const std::string& name, juce::Colour plate, juce::Colour plateBottom,
               juce::Colour caption) {
  Write(folder, name, 1012, 750, [&](juce::Graphics& g, juce::Rectangle<float> r) {
    g.setGradientFill(juce::ColourGradient(plate, 0, 0, plateBottom, 0, r.getBottom(), false));
    g.fillRect(r);
    const auto well = [&](juce::Rectangle<float> area, float corner) {
      g.setColour(juce::Colour(0xFF050507));
      g.fillRoundedRectangle(area, corner);
      g.setColour(caption.withAlpha(0.35f));
      g.drawRoundedRectangle(area, corner, 1.5f);
    };
    well({308, 18, 607, 263}, 10.0f);   // LCD bezel
    well({8, 24, 202, 602}, 6.0f);      // file tree and mode icons
    well({860, 50, 46, 188}, 4.0f);     // meter well
    g.setColour(juce::Colour(0xFF050507));
    g.fillRoundedRectangle({312, 302, 178, 8}, 4.0f);  // pitch groove
    g.fillRoundedRectangle({736, 302, 178, 8}, 4.0f);  // modulation groove
    g.setColour(caption);
    g.setFont(LabelFont(11.0f));
    // Between the sliders' knobs and the edit row below them.
    g.drawText("PITCH", juce::Rectangle<float>(302, 314, 199, 12), juce::Justification::centred, false);
    g.drawText("MOD", juce::Rectangle<float>(726, 314, 199, 12), juce::Justification::centred, false);
    g.drawText("MASTER", juce::Rectangle<float>(820, 236, 90, 12), juce::Justification::centred, false);
    g.drawText("FILES", juce::Rectangle<float>(11, 8, 196, 14), juce::Justification::centredLeft, false);
    // The store plate under the tree.
    g.setColour(caption.withAlpha(0.6f));
    g.fillRoundedRectangle({148, 630, 60, 24}, 4.0f);
    g.setColour(plateBottom);
    g.setFont(LabelFont(10.0f));
    g.drawText("STORE", juce::Rectangle<float>(148, 630, 60, 24), juce::Justification::centred, false);
    g.setColour(caption);
    g.setFont(LabelFont(22.0f));
    g.drawText("TAMBORO", juce::Rectangle<float>(20, 690, 300, 40), juce::Justification::centredLeft, false);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--skins") {
    const juce::File skins(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    if (!skins.createDirectory()) {
      std::fprintf(stderr, "cannot create %s\n", argv[2]);
      return 1;
    }
    if (argc > 3) {
      juce::MemoryBlock font;
      if (juce::File(argv[3]).loadFileAsData(font))
        gTypeface = juce::Typeface::createSystemTypefaceFor(font.getData(), font.getSize());
    }
    PaintSkin(skins, "black", juce::Colour(0xFF1C1D22), juce::Colour(0xFF0A0A0C), juce::Colour(0xFFB0B4C0));
    PaintSkin(skins, "silver", juce::Colour(0xFFB8BCC4), juce::Colour(0xFF7C8088), juce::Colour(0xFF202228));
    gTypeface = nullptr;
    return gFailed ? 1 : 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder> [font.ttf]\n", argv[0]);
    return 2;
  }
  const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
  if (!folder.createDirectory()) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  if (argc > 2) {
    juce::MemoryBlock font;
    if (juce::File(argv[2]).loadFileAsData(font))
      gTypeface = juce::Typeface::createSystemTypefaceFor(font.getData(), font.getSize());
  }
  Paint(folder);
  PaintAbout(folder);
  gTypeface = nullptr;
  if (gFailed) return 1;
  std::printf("%d panel pictures\n", gWritten);
  return 0;
}
