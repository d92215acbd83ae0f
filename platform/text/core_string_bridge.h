// Conversions between the core library's strings and the plug-in's text. An
// absent core string reads as empty text; a core string made here is never
// absent. Text ends at its first NUL, as it would in the core's own copies.
#pragma once

#include <string>

#include "plugin/core_api/core_string.h"

// Narrow text in the process's ANSI code page; characters it lacks are substituted.
std::string managedToSystem(const Core::String& managedString);
std::u16string managedToUni(const Core::String& managedString);
std::string managedToUtf8(const Core::String& managedString);
Core::String toManaged(const std::u16string& val);
Core::String utf8ToManaged(const std::string& val);
