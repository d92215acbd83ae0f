/*
 * tskelvar.h - the plug-in's whole contract with its host.
 *
 * A host VPN client loads the tskelvar plug-in into its service process and
 * drives it through the ten functions below. The plug-in passes each call to
 * the protection core synchronously, on the caller's thread, and reports the
 * core's events back through the four host functions registered at VornInit.
 *
 * Conventions
 *   - Every function uses the C calling convention and returns a VornError.
 *   - Text parameters are NUL-terminated narrow strings; each parameter says
 *     its encoding. No byte outside a text and its NUL is read. Text handed
 *     to a host function is NUL-terminated UTF-8, owned by the plug-in and
 *     valid only until the host function returns.
 *   - No function throws, and none keeps a pointer it was given beyond the
 *     call, except the context pointer and host functions of VornInit.
 *   - Memory running out inside the plug-in or the core answers
 *     VornOutOfMemory: the plug-in's own, or the core's own 4, which passes
 *     through unchanged as every code of the core's does. Any other failure
 *     raised inside either answers VornFailure. What was done before the
 *     failure stays done.
 *   - A NULL text pointer is read as empty text.
 *   - The host calls VornInit first and VornUninit last, each while no other
 *     function of the plug-in runs and never from inside a host function;
 *     the others may be called from any thread between them, and from inside
 *     host functions as "Calling back" below allows. VornSwgPidUpdate takes
 *     no lock and reaches nothing: it may be called at any time, from any
 *     thread, also from inside any host function.
 *   - A function that needs the core, called before VornInit or after
 *     VornUninit, answers VornFailure and does nothing.
 *   - Unloading the library releases what a running cycle holds, the
 *     callback object first, without shutting the core down: call
 *     VornUninit before unloading to stop the core in order.
 *   - No function but VornSwgPidUpdate may be called from DllMain or from a
 *     library constructor.
 *
 * Loading
 *   tskelvar.dll needs the DLLs that "Shipping on Windows" below lists in its
 *   own folder, and must match the host's bitness. Load it by full path with
 *   LoadLibraryExW(path, NULL,
 *   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32), so that
 *   its dependencies are found beside it and never in the current folder.
 *   Elsewhere, dlopen libtskelvar.so by path; it finds libtskelvarcore.so
 *   beside itself. The pointer types at the end of this header let a host
 *   resolve the ten functions with GetProcAddress or dlsym.
 *
 * Shipping on Windows
 *   A 64-bit host ships the core's tskelvarcore.dll (from the core's maker;
 *   the try kit's stand-in never ships) beside tskelvar.dll, and nothing
 *   else. A 32-bit host ships the core and the compiler runtime the two
 *   share, libgcc_s_dw2-1.dll, libstdc++-6.dll and libwinpthread-1.dll, all
 *   beside tskelvar.dll: through that one runtime a failure inside the core
 *   reaches the plug-in, which answers it with a result code. The 32-bit
 *   DLLs take whatever copies of those three the process has loaded
 *   already; the host guide says what that means.
 *
 * This header is plain C99 and also compiles as C++.
 */
#ifndef TSKELVAR_TSKELVAR_H
#define TSKELVAR_TSKELVAR_H

#include <stdbool.h>
#include <stdint.h>

/* TSKELVAR_VERSION_MAJOR, _MINOR, _PATCH and TSKELVAR_VERSION_STRING. */
#include "tskelvar/version.h"

#if defined(_WIN32)
#define TSKELVAR_CALL __cdecl
#if defined(TSKELVAR_BUILDING_PLUGIN)
#define TSKELVAR_EXPORT __declspec(dllexport)
#else
#define TSKELVAR_EXPORT __declspec(dllimport)
#endif
#else
#define TSKELVAR_CALL
#define TSKELVAR_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------ */

/*
 * The result of every function and of the host's swgConfigChanged. It shares
 * its numbering with the core's result codes: any number not named here is a
 * core code, passed through unchanged.
 */
typedef int32_t VornError;

enum {
  VornSuccess = 0,            /* success */
  VornFailure = 1,            /* general failure; also: no core (not initialised) */
  VornInvalidArgument = 3,    /* an argument was rejected */
  VornOutOfMemory = 4,        /* memory ran out inside the plug-in or the core */
  VornAlreadyInitialized = 6, /* VornInit while already initialised; also the core's */
  VornBufferTooSmall = -1     /* VornGetWorkingDir: no buffer, or too small */
};

/* ---- Web-gateway run state --------------------------------------------- */

/*
 * The web gateway's run state, the transition that led to it and its error.
 * The numbers are the host's own; the plug-in hands them to the core
 * unchanged. Run state 1 means the web gateway runs: the plug-in then
 * reports it as enabled.
 */
typedef int32_t SWGRunState;
typedef int32_t SWGRunStateTransition;
typedef int32_t SWGRunStateError;

/* ---- Host functions ---------------------------------------------------- */

/*
 * Each host function receives, first, the context pointer given to VornInit,
 * unchanged. Any of the four may be NULL at VornInit; the reports that would
 * use a NULL function are then not sent, and the core is answered 1 in the
 * place of a NULL changeDnsRedirection or swgConfigChanged. The context and
 * the host functions are kept from VornInit, whatever it answers, until
 * VornUninit returns: host functions may run during VornInit and VornUninit
 * and never after VornUninit has returned.
 *
 * A host function runs on the thread of the event that caused it: a thread
 * of the core's, or the host's own for the report that
 * VornSwgRunStateChanged(1) sends. Nothing is queued, repeated or held
 * back: an event that is reported brings one call at once, also when
 * nothing changed. Calls of protectionStateChanged never run on two threads
 * at once (on one thread they may nest, below), calls of
 * changeDnsRedirection or of swgConfigChanged never overlap, and calls of
 * upgradeDetailsChanged may. A host function returns normally (no C++
 * exception, no longjmp out of it) and promptly: three of them run under a
 * lock of the plug-in. A host function loads and unloads no library
 * (LoadLibrary, FreeLibrary, dlopen, dlclose), and the host does not unload
 * the plug-in while it holds a lock that its host functions take: an unload
 * of the plug-in without VornUninit waits, under the system's loader lock,
 * for a host function that is running on a core's thread.
 *
 * A document is JSON on one line, beginning with "version": 1; the host
 * guide lists each document's keys and spacing. A document is always whole. When memory runs out while the plug-in builds
 * or writes one, the host function is not called: the report or the upgrade
 * details are dropped, and the core is answered 1 for a redirection request
 * and 4 for a web-gateway exchange.
 *
 * Calling back. protectionStateChanged runs under the lock that keeps
 * reports in order, changeDnsRedirection under the one that keeps
 * redirection requests in order, swgConfigChanged under the one that keeps
 * web-gateway exchanges apart; upgradeDetailsChanged runs under none.
 *   - From inside protectionStateChanged or upgradeDetailsChanged the host
 *     may call any function but VornInit and VornUninit, also one that makes
 *     the core ask for a redirection or a web-gateway exchange on the same
 *     thread.
 *   - From inside changeDnsRedirection or swgConfigChanged it must call none
 *     but VornSwgPidUpdate: a report on another thread may be waiting for
 *     that lock while holding its own, and the two threads would wait on
 *     each other forever.
 * Locks are then always taken in one order, the reports' lock first, so no
 * two threads can wait on each other.
 *
 * Nesting. The locks are recursive, so a host function can run again on the
 * same thread before it returns. VornSwgRunStateChanged(1) called from
 * inside protectionStateChanged sends the next report nested inside it; any
 * other function that reaches the core, called from inside
 * protectionStateChanged or upgradeDetailsChanged, runs nested whatever host
 * function the core's events bring on that thread. changeDnsRedirection and
 * swgConfigChanged never nest inside themselves. A host must not request a
 * report from inside every report: VornSwgRunStateChanged(1) from each
 * protectionStateChanged recurses until the stack overflows.
 */

/*
 * The DNS redirection request: a JSON document describing both address
 * families and the processes to leave out. The host answers 0 when the
 * redirection is in place as asked, and a non-zero code of the VornError
 * numbering when it is not (1, or 4 when memory ran out); the answer goes to
 * the core unchanged. A request for an address family other than 2 (IPv4)
 * and 23 (IPv6) is not sent, and the core is answered 1.
 */
typedef int(TSKELVAR_CALL* VornChangeDnsRedirectionFn)(void* context, const char* json);

/* The protection report: a JSON document with the whole protection picture. */
typedef void(TSKELVAR_CALL* VornProtectionStateChangedFn)(void* context, const char* json);

/* The upgrade details: a JSON document with where and when to upgrade. */
typedef void(TSKELVAR_CALL* VornUpgradeDetailsChangedFn)(void* context, const char* json);

/*
 * The web-gateway configuration, as separate parameters (every text is
 * UTF-8, an absent one is empty; every bool is one byte, 0 or 1). The two
 * back-off reasons are texts such as "none" or "noNetwork". Before the call
 * the plug-in sets the four results to 0; what the host leaves in them goes
 * to the core with its result, whatever that result is. The four pointers
 * are the plug-in's, valid until the call returns. The host answers
 * VornSuccess when the web gateway took the configuration. The call is never
 * made without an organisation id and a device id: the core is answered 3
 * (VornInvalidArgument) instead.
 */
typedef VornError(TSKELVAR_CALL* VornSwgConfigChangedFn)(
    void* context, const char* orgId, const char* deviceId, const char* adUserId,
    const char* adUserUPN, const char* adUserSAM, const char* swgCommonConfig,
    const char* swgOrgConfig, const char* swgConfig, bool tesselTnd, bool dns4Backoff,
    const char* dns4BackoffReason, bool dns6Backoff, const char* dns6BackoffReason,
    const char* customerNetworkProbeDomain, bool customerNetworkProbeRecurses, SWGRunState* o_rs,
    SWGRunStateTransition* o_rst, SWGRunStateError* o_rse, int* o_sendMessageResult);

/* ---- Exports ----------------------------------------------------------- */

/*
 * Starts a cycle: creates the core and hands it the four texts (thread ANSI
 * code page, so a character it lacks cannot reach the core; libraryPath is
 * not read and may be NULL) and the host functions. Returns the core's result;
 * VornAlreadyInitialized when a cycle is running (nothing is read or changed
 * then); VornOutOfMemory. Whatever the result, the cycle runs until
 * VornUninit.
 */
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornInit(
    const char* binarydir, const char* libraryPath, const char* workingdir,
    const char* tesselVersion, const char* tesselDeviceId, void* context,
    VornChangeDnsRedirectionFn changeDnsRedirection,
    VornProtectionStateChangedFn protectionStateChanged,
    VornUpgradeDetailsChangedFn upgradeDetailsChanged, VornSwgConfigChangedFn swgConfigChanged);

/*
 * Ends the cycle: shuts the core down (events raised meanwhile still reach
 * the host), then releases it. Returns the core's result. The plug-in is
 * ready for a new VornInit afterwards, whatever the result.
 */
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornUninit(void);

/* Start and stop protection. Return the core's result. */
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornStart(void);
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornStop(void);

/*
 * Copies the core's working directory (process ANSI code page, characters it
 * lacks substituted; empty when the core has none) with its NUL into o_buf,
 * which holds bufsize bytes. Returns VornSuccess, or VornBufferTooSmall with
 * o_buf untouched when o_buf is NULL or too small; the text is never
 * truncated and the size it needs is not told, so retry with a larger
 * buffer. The core is asked on every call. 131072 bytes always suffice: a
 * Windows path has at most 32767 UTF-16 units, each at most 3 bytes in the
 * ANSI code page, and the NUL.
 */
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornGetWorkingDir(char* o_buf, uint32_t bufsize);

/*
 * Hand the core the host's JSON description of the VPN state, or of the
 * upgrade state (UTF-8, passed on unread). Return the core's result.
 */
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornVpnStateChanged(const char* jsonStateDescription);
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornUpgradeStateChanged(const char* jsonStateDescription);

/*
 * Tells the core the web gateway's new run state. With rs 1 the plug-in
 * first reports the web gateway as enabled (protectionStateChanged, on this
 * thread). Returns the core's result. Every run state reaches the core while
 * a cycle runs, also after VornInit answered VornOutOfMemory; the report for
 * rs 1 is then skipped if VornInit could not set reporting up.
 */
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornSwgRunStateChanged(SWGRunState rs,
                                                               SWGRunStateTransition rst,
                                                               SWGRunStateError rse,
                                                               int32_t messagingResult);

/* Accepted for compatibility: pid is not read. Always VornSuccess. */
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornSwgPidUpdate(const char* pid);

/* Tells the core that DNS redirection was disrupted. Returns its result. */
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornHandleRavelDisruption(void);

/* ---- Pointer types of the exports -------------------------------------- */

/*
 * One type per export, for a host that loads the plug-in at run time:
 *   VornInitFn init = (VornInitFn)GetProcAddress(plugin, "VornInit");
 */
typedef VornError(TSKELVAR_CALL* VornInitFn)(const char* binarydir, const char* libraryPath,
                                             const char* workingdir, const char* tesselVersion,
                                             const char* tesselDeviceId, void* context,
                                             VornChangeDnsRedirectionFn changeDnsRedirection,
                                             VornProtectionStateChangedFn protectionStateChanged,
                                             VornUpgradeDetailsChangedFn upgradeDetailsChanged,
                                             VornSwgConfigChangedFn swgConfigChanged);
typedef VornError(TSKELVAR_CALL* VornUninitFn)(void);
typedef VornError(TSKELVAR_CALL* VornStartFn)(void);
typedef VornError(TSKELVAR_CALL* VornStopFn)(void);
typedef VornError(TSKELVAR_CALL* VornGetWorkingDirFn)(char* o_buf, uint32_t bufsize);
typedef VornError(TSKELVAR_CALL* VornVpnStateChangedFn)(const char* jsonStateDescription);
typedef VornError(TSKELVAR_CALL* VornUpgradeStateChangedFn)(const char* jsonStateDescription);
typedef VornError(TSKELVAR_CALL* VornSwgRunStateChangedFn)(SWGRunState rs,
                                                           SWGRunStateTransition rst,
                                                           SWGRunStateError rse,
                                                           int32_t messagingResult);
typedef VornError(TSKELVAR_CALL* VornSwgPidUpdateFn)(const char* pid);
typedef VornError(TSKELVAR_CALL* VornHandleRavelDisruptionFn)(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TSKELVAR_TSKELVAR_H */
