// The texts that both About displays show: the About box of the window and the About page of the LCD.
//
// Each text is built on its first request and kept until the program ends; every call returns the
// same pointer. The first build is guarded, so the GUI thread and the firmware thread may ask at the
// same time. Callers copy what they keep and never free it.
#pragma once

// "Version " and the product version, at most 255 characters.
const char* GetVersionText();
// The credits: the maker and the teams, then "Tamboro Virtual" with the framework and the plug-in
// packages it uses. Lines end with carriage returns.
const char* GetCreditsText();
// The address of the maker's web site.
const char* GetMakerWebAddress();
// The line that names the maker under the version.
const char* GetMakerLine();
