#pragma once

#include <optional>

// True on desktop operating systems (Windows, macOS, Linux), false on phones.
bool isDesktopPlatform();

// Tests run the phone paths on a desktop machine by overriding the answer; nullopt restores it.
void overrideDesktopPlatform(std::optional<bool> desktop);
