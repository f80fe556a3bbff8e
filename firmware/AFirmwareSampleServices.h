// What the sample mode's document and the engine's sample edits need from the firmware: the system
// settings behind ASampleSettings, and the LCD progress screen behind the engine's progress hook.
#pragma once

// Installs both; called once by the firmware's start-up, after the system settings exist.
void InstallSampleServices();
// Takes them away again (the firmware's shut-down, before the settings go).
void RemoveSampleServices();
