// The LCD lock and the dirty-rectangle notices held back while a thread holds it.
#include "lcd/ALcdLock.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"

namespace {

struct HeldNotices {
  int depth = 0;
  std::vector<ALcdRect> rects;
};

thread_local HeldNotices t_held;

void Broadcast(const ALcdRect& r) {
  ANotificationCenter::Broadcast(kMessageLcdRectDirty, new ARectMessage(r.x, r.y, r.width, r.height));
}

}  // namespace

std::recursive_mutex& ALcdLock::Mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

ALcdNoticeScope::ALcdNoticeScope() { ++t_held.depth; }

ALcdNoticeScope::~ALcdNoticeScope() {
  if (--t_held.depth > 0) return;
  // A listener may change widgets again: those notices go out at once, the scope being over.
  std::vector<ALcdRect> rects = std::move(t_held.rects);
  t_held.rects.clear();
  for (const ALcdRect& r : rects) {
    try {
      Broadcast(r);
    } catch (const std::exception& e) {
      ALog::Err(std::string("LCD dirty-rectangle notice: ") + e.what());
    } catch (...) {
      ALog::Err("LCD dirty-rectangle notice failed.");
    }
  }
}

void ALcdNoticeScope::Announce(const ALcdRect& rect) {
  if (t_held.depth == 0) {
    Broadcast(rect);
    return;
  }
  if (std::find(t_held.rects.begin(), t_held.rects.end(), rect) == t_held.rects.end())
    t_held.rects.push_back(rect);
}
