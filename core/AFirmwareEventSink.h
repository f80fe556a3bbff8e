// How code below the firmware object (the transport, the documents) posts firmware events.
//
// The firmware object lies above those layers, so they cannot name it. The firmware installs
// its PostEvent here at start-up; tests install a recorder. Safe from any thread: the poster
// is one atomic word.
#pragma once

#include "core/AFirmwareEvent.h"

using AFirmwareEventPoster = bool (*)(const AFirmwareEvent& event);

// Installs the poster; null removes it.
void SetFirmwareEventPoster(AFirmwareEventPoster poster);

// Posts through the installed poster; without one the event's payload is freed and false
// returned.
bool PostFirmwareEvent(const AFirmwareEvent& event);

// The LCD's navigation keys of the computer keyboard, posted as the firmware maps them: Tab a cursor
// step (back with Shift), Up and Down a data-wheel step of +1 and -1 with the key's flags. False for
// any other key (or another event type): nothing is posted.
bool PostNavigationKeyEvents(const AFirmwareEvent& keyPress);
