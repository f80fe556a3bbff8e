/*
 * Fills the firmware's link table with lambdas that forward each engine request (create, destroy,
 * stop, query, input monitoring) to the core facade functions.
 */
#include "core/firmware/AEngineFacadeLinks.h"

#include "engine/audio/CoreFacade.h"

void ConnectEngineFacade(AFirmwareLinks& links) {
  links.getEngine = [] { Core::GetEngine(); };
  links.destroyEngine = [] { Core::DestroyEngine(); };
  links.stopTransport = [] { return Core::Stop(); };
  links.isStopped = [] { return Core::IsStopped(); };
  links.isPlugIn = [] { return Core::IsPlugIn(); };
  links.setInputMonitoring = [](bool on) { Core::SetInputMonitoring(on); };
  links.setInputMonitorLevel = [](float level) { Core::SetInputMonitorLevel(level); };
}
