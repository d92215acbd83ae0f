// Marks the symbols that the core library shares with its users.
#pragma once

#if defined(_WIN32)
#if defined(TSKELVAR_BUILDING_CORE)
#define TSKELVAR_CORE_API __declspec(dllexport)
#else
#define TSKELVAR_CORE_API __declspec(dllimport)
#endif
#else
#define TSKELVAR_CORE_API __attribute__((visibility("default")))
#endif
