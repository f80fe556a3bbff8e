// What the sample mode's document and the engine's samples need from the firmware: the system
// settings behind ASampleSettings, the LCD progress screen behind the engine's progress hook, and
// the LCD alert behind the engine's word about a damaged sample file.
#pragma once

// Installs all three; called once by the firmware's start-up, after the system settings exist.
void InstallSampleServices();
// Takes them away again (the firmware's shut-down, before the settings go).
void RemoveSampleServices();

// The alerts alone (a test that brings its own settings): a damaged sample file is told in an alert
// with an "OK" key, from whichever thread loads it. A text already on the LCD is not shown again
// until that alert is dismissed: a file decoded twice in one go (a load and the reload after it, one
// file on several layers of a kit) is told once.
void InstallSampleAlerts();
void RemoveSampleAlerts();
