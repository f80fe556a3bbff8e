// The base of everything drawn on the LCD, screens included, and the plain box AScreenRect.
//
// Design note
// - A widget is a rectangle in absolute LCD pixels with an id (what a tap on it reports),
//   a few flags, five palette colours, a parent and children. Children are not owned: they
//   are, as a rule, members of the same screen, which decides the drawing order.
// - Dirty from construction until a derived widget's Draw clears it; every invalidation
//   sets it again and announces the rectangle with message 2202 (ARectMessage), on the
//   invalidating thread, so the LCD component repaints that area.
// - Threads: setters run on the firmware thread (progress and status widgets also on the
//   thread that broadcasts to them), Draw on the GUI thread inside the LCD paint (firmware LCD
//   lock and screen-stack lock held). Every setter that changes what Draw or HitTest reads
//   holds the LCD lock (ALcdLock.h) while it changes it, and its 2202 notice goes out once the
//   lock is given back. Invalidate itself takes no lock: the screen stack calls it under its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdGeometry.h"

class AScreenWidget {
 public:
  static constexpr int kDefaultBorderColour = LcdColour::kNavy;
  static constexpr int kDefaultSelectionColour = LcdColour::kWhite;
  static constexpr int kDefaultDragRange = 300;
  static constexpr int kBevelLightColour = LcdColour::kMidBlue;
  static constexpr int kBevelDarkColour = LcdColour::kBlack;

  // Adds itself to the parent's children (when given) and starts dirty.
  AScreenWidget(const ALcdRect& bounds, AScreenWidget* parent, int colour, int fillColour, int textColour);
  AScreenWidget(const AScreenWidget&) = delete;
  AScreenWidget& operator=(const AScreenWidget&) = delete;
  // Leaves the parent's children and orphans its own children; deletes nothing.
  virtual ~AScreenWidget();

  // Stores the rectangle, tells the children, invalidates.
  virtual void SetBounds(const ALcdRect& bounds);
  // Background, border, bevel and selection frame when dirty; leaves the dirty flag set
  // (a derived widget clears it once it has drawn itself). Draws no children.
  virtual void Draw(ALcdCanvas& canvas);
  // Sets dirty and announces the bounds with 2202 (held back while this thread holds the LCD lock).
  virtual void Invalidate();
  virtual void SetSelected(bool selected);
  // The deepest widget under the point (children asked in order), or null. A point is
  // inside when x < px <= x + w and y < py <= y + h.
  virtual AScreenWidget* HitTest(ALcdPoint point);
  virtual bool UsesOwnDragRange() const { return false; }
  virtual int GetDragRange() const { return kDefaultDragRange; }
  virtual bool WantsMouse() const { return false; }
  // Points are relative to the widget's top-left corner; true when handled.
  virtual bool MouseDrag(ALcdPoint point);
  virtual bool MouseDown(ALcdPoint point);
  virtual bool MouseUp(ALcdPoint point);
  virtual void ParentBoundsChanged() {}

  // Setters that invalidate.
  void SetColour(int index);
  void SetFillColour(int index);
  void SetBorderColour(int index);
  void SetSelectionColour(int index);
  void SetTextColour(int index);
  void SetBevel(bool bevel);
  void SetHitTestable(bool hitTestable);

  // Setters that do not invalidate.
  void SetId(std::int32_t id);
  void SetBorder(bool border, int thickness);
  void SetOpaque(bool opaque);
  void SetEnabled(bool enabled);
  void SetParent(AScreenWidget* parent) { parent_ = parent; }

  std::int32_t GetId() const { return id_; }
  const ALcdRect& GetBounds() const { return bounds_; }
  int GetColour() const { return colour_; }
  int GetFillColour() const { return fillColour_; }
  int GetBorderColour() const { return borderColour_; }
  int GetSelectionColour() const { return selectionColour_; }
  int GetTextColour() const { return textColour_; }
  int GetBorderThickness() const { return borderThickness_; }
  bool HasBorder() const { return border_; }
  bool HasBevel() const { return bevel_; }
  bool IsOpaque() const { return opaque_; }
  bool IsEnabled() const { return enabled_; }
  bool IsSelected() const { return selected_; }
  bool IsHitTestable() const { return hitTestable_; }
  bool IsDirty() const { return dirty_.load(std::memory_order_acquire); }
  AScreenWidget* GetParent() const { return parent_; }
  const std::vector<AScreenWidget*>& GetChildren() const { return children_; }

  // Colour, fill colour and text colour into the canvas drawing state.
  void ApplyColours(ALcdCanvas& canvas) const;
  // Appends the child (adding the last child again changes nothing) and becomes its parent.
  void AddChild(AScreenWidget* child);
  // Removes the first entry of the child.
  void RemoveChild(AScreenWidget* child);
  // This widget or the first match, depth first; null when none.
  AScreenWidget* FindWidgetById(std::int32_t id);
  // Invalidates this widget and then every child, recursively.
  void InvalidateTree();
  // Draws the widget as if it and its children were dirty, without announcing anything: a page draws
  // again what lies over an area that it has just drawn again itself. Paint only.
  void Repaint(ALcdCanvas& canvas);
  // Bounds, opaque flag, colours, border, bevel and finally the id; enabled, selected,
  // hit-testable, parent and children stay.
  void CopyAppearance(const AScreenWidget& other);

 protected:
  void SetDirty(bool dirty) { dirty_.store(dirty, std::memory_order_release); }
  // Dirty, with every child, and nothing announced.
  void MarkTreeDirty();

 private:
  ALcdRect bounds_;
  std::int32_t id_ = kNoWidgetId;
  std::atomic<bool> dirty_{true};
  bool opaque_ = false;
  bool enabled_ = true;
  bool selected_ = false;
  bool border_ = false;
  int borderThickness_ = 1;
  bool bevel_ = false;
  int colour_ = kDefaultBorderColour;
  int fillColour_ = LcdColour::kBlack;
  int borderColour_ = kDefaultBorderColour;
  int selectionColour_ = kDefaultSelectionColour;
  int textColour_ = LcdColour::kWhite;
  AScreenWidget* parent_ = nullptr;
  std::vector<AScreenWidget*> children_;
  bool hitTestable_ = true;
};

// A plain box or frame that pages place behind groups of widgets; always opaque once drawn.
class AScreenRect : public AScreenWidget {
 public:
  AScreenRect(const ALcdRect& bounds, AScreenWidget* parent, int fillColour);
  // Draws only when dirty, then is clean.
  void Draw(ALcdCanvas& canvas) override;
};
