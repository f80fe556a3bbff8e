// Connects the firmware's engine links to the engine facade, for the program (tests of the firmware
// leave them empty and run without an engine).
#pragma once

#include "firmware/AFirmwareLinks.h"

// Fills every engine entry of the links with the matching Core:: call, and lets the engine be built
// again when an earlier firmware destroyed it.
void ConnectEngineFacade(AFirmwareLinks& links);
