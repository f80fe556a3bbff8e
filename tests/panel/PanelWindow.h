// A test window around the front-panel view, as the program's main window holds it: a document
// window with the panel's title bar, the view as content, the command manager with the view's keys.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "core/ALedManager.h"
#include "panel/AFileTreeDragSource.h"
#include "panel/APanelLookAndFeels.h"
#include "panel/ATamboroView.h"
#include "tests/panel/PanelTestSupport.h"

namespace PanelTest {

class PanelWindow {
 public:
  // `prepare` sets the firmware's answers before the view is made (what a start leaves behind).
  explicit PanelWindow(const std::function<void(RecordingFirmware&)>& prepare = {}) {
    ALedManager::SetInstance(std::make_unique<ALedManager>());
    if (prepare) prepare(firmware);
    view = std::make_unique<ATamboroView>(firmware);
    window = std::make_unique<juce::DocumentWindow>(
        "Tamboro Virtual", juce::Colours::black,
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton);
    window->setLookAndFeel(&titleBarLook);
    window->setUsingNativeTitleBar(false);
    window->setTitleBarHeight(17);
    window->setContentNonOwned(view.get(), true);
    commands.registerAllCommandsForTarget(view.get());
    commands.setFirstCommandTarget(view.get());
    window->addKeyListener(commands.getKeyMappings());
    window->setTopLeftPosition(0, 0);
    window->setVisible(true);
    window->toFront(true);
    PumpUntil([&] { return view->isShowing(); }, 3000);
    firmware.Take();  // what construction posted (the start mode, the master level)
  }
  ~PanelWindow() {
    window->removeKeyListener(commands.getKeyMappings());
    window->clearContentComponent();
    window->setLookAndFeel(nullptr);
    window.reset();
    view.reset();
    ALedManager::SetInstance(nullptr);
    PumpFor(10);
  }

  // A point of a child in screen coordinates.
  juce::Point<int> OnScreen(juce::Component& child, juce::Point<int> local) const {
    return child.localPointToGlobal(local);
  }
  juce::Image Picture() { return Snapshot(*view); }

  RecordingFirmware firmware;
  ATitleBarLookAndFeel titleBarLook;
  std::unique_ptr<ATamboroView> view;
  std::unique_ptr<juce::DocumentWindow> window;
  juce::ApplicationCommandManager commands;
};

// A stand-in for the file tree: a component that says which file is selected.
class FakeTree : public juce::Component, public AFileTreeDragSource {
 public:
  bool GetSelectedFile(std::string& path, bool& isDirectory) const override {
    path = selected;
    isDirectory = directory;
    return !selected.empty();
  }
  std::string selected;
  bool directory = false;
};

// Finds a child by name (and class), depth first.
template <class T = juce::Component>
T* FindChild(juce::Component& parent, const juce::String& name) {
  for (juce::Component* c : parent.getChildren()) {
    if (c->getName() == name)
      if (auto* t = dynamic_cast<T*>(c)) return t;
    if (T* found = FindChild<T>(*c, name)) return found;
  }
  return nullptr;
}

}  // namespace PanelTest
