/*
 * example_host.c - a complete host of the tskelvar plug-in, in plain C99.
 *
 *   tskelvar-example-host PATH-OF-THE-PLUG-IN
 *
 * It loads the plug-in by path, resolves the ten exports through the header's
 * pointer types, registers its four host functions and runs one cycle:
 * VornInit, VornStart, VornGetWorkingDir, VornVpnStateChanged,
 * VornSwgRunStateChanged, VornStop and VornUninit. Then it unloads the
 * plug-in and prints what its host functions kept. It exits 0 when every
 * call succeeded and the protection report arrived, 1 otherwise, 2 for a bad
 * command line.
 *
 * Host functions run on the core's threads, several at a time: they copy what
 * they keep under the host's own lock and return promptly. The plug-in's text
 * lives only until the host function returns.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tskelvar/tskelvar.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#endif

/* ---- Loading the plug-in --------------------------------------------- */

#if defined(_WIN32)

typedef HMODULE plugin_library;

static plugin_library load_plugin(const char* path) {
  wchar_t wide[MAX_PATH];
  wchar_t full[MAX_PATH];
  DWORD length;
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return NULL;
  length = GetFullPathNameW(wide, MAX_PATH, full, NULL);
  if (length == 0 || length >= MAX_PATH) return NULL;
  /* tskelvarcore.dll is found in the plug-in's own folder, system DLLs in
     System32, and nothing in the current folder or on PATH. The flag
     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a full path. */
  return LoadLibraryExW(full, NULL,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

static void print_load_error(const char* path) {
  fprintf(stderr, "cannot load %s: error %lu\n", path, (unsigned long)GetLastError());
}

static void unload_plugin(plugin_library library) { FreeLibrary(library); }

typedef void (*any_function)(void);

static any_function find_export(plugin_library library, const char* name) {
  return (any_function)GetProcAddress(library, name);
}

#else

typedef void* plugin_library;

static plugin_library load_plugin(const char* path) {
  /* A path with a slash is opened as it is, never searched for; the plug-in
     finds libtskelvarcore.so beside itself. */
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

static void print_load_error(const char* path) {
  /* Loading happens before the host starts threads of its own. */
  fprintf(stderr, "cannot load %s: %s\n", path, dlerror()); /* NOLINT(concurrency-mt-unsafe) */
}

static void unload_plugin(plugin_library library) { dlclose(library); }

typedef void (*any_function)(void);

static any_function find_export(plugin_library library, const char* name) {
  /* dlsym answers an object pointer; copy it into a function pointer. */
  void* address = dlsym(library, name);
  any_function function;
  memcpy(&function, &address, sizeof function);
  return function;
}

#endif

/* The ten exports, each through its pointer type from tskelvar.h. */
typedef struct plugin_exports {
  VornInitFn VornInit;
  VornUninitFn VornUninit;
  VornStartFn VornStart;
  VornStopFn VornStop;
  VornGetWorkingDirFn VornGetWorkingDir;
  VornVpnStateChangedFn VornVpnStateChanged;
  VornUpgradeStateChangedFn VornUpgradeStateChanged;
  VornSwgRunStateChangedFn VornSwgRunStateChanged;
  VornSwgPidUpdateFn VornSwgPidUpdate;
  VornHandleRavelDisruptionFn VornHandleRavelDisruption;
} plugin_exports;

/* Resolves every export; 0 when the library lacks one. */
static int resolve_exports(plugin_library library, plugin_exports* vorn) {
#define RESOLVE(name) ((vorn->name = (name##Fn)find_export(library, #name)) != NULL)
  return RESOLVE(VornInit) && RESOLVE(VornUninit) && RESOLVE(VornStart) && RESOLVE(VornStop) &&
         RESOLVE(VornGetWorkingDir) && RESOLVE(VornVpnStateChanged) &&
         RESOLVE(VornUpgradeStateChanged) && RESOLVE(VornSwgRunStateChanged) &&
         RESOLVE(VornSwgPidUpdate) && RESOLVE(VornHandleRavelDisruption);
#undef RESOLVE
}

/* ---- The host's state and its lock ------------------------------------ */

#if defined(_WIN32)
static SRWLOCK host_mutex = SRWLOCK_INIT;
static void host_lock(void) { AcquireSRWLockExclusive(&host_mutex); }
static void host_unlock(void) { ReleaseSRWLockExclusive(&host_mutex); }
#else
static pthread_mutex_t host_mutex = PTHREAD_MUTEX_INITIALIZER;
static void host_lock(void) { pthread_mutex_lock(&host_mutex); }
static void host_unlock(void) { pthread_mutex_unlock(&host_mutex); }
#endif

/* What the host keeps from its host functions: copies, owned by the host. */
typedef struct host_state {
  char* protection_report;
  char* redirection_request;
  char* upgrade_details;
  char* swg_org_id;
} host_state;

/* Replaces *kept with a copy of text. Out of memory, the older copy stays. */
static void keep(char** kept, const char* text) {
  const size_t size = strlen(text) + 1;
  char* copy = malloc(size);
  if (copy == NULL) return;
  memcpy(copy, text, size);
  host_lock();
  free(*kept);
  *kept = copy;
  host_unlock();
}

/* ---- The four host functions ------------------------------------------ */

static void TSKELVAR_CALL on_protection_state_changed(void* context, const char* json) {
  host_state* host = context;
  keep(&host->protection_report, json);
}

/* Runs under the plug-in's redirection lock: it must call no export. */
static int TSKELVAR_CALL on_change_dns_redirection(void* context, const char* json) {
  host_state* host = context;
  keep(&host->redirection_request, json);
  return VornSuccess; /* a real host answers how applying the request went */
}

static void TSKELVAR_CALL on_upgrade_details_changed(void* context, const char* json) {
  host_state* host = context;
  keep(&host->upgrade_details, json);
}

/* Runs under the plug-in's web-gateway lock: it must call no export. */
static VornError TSKELVAR_CALL on_swg_config_changed(
    void* context, const char* orgId, const char* deviceId, const char* adUserId,
    const char* adUserUPN, const char* adUserSAM, const char* swgCommonConfig,
    const char* swgOrgConfig, const char* swgConfig, bool tesselTnd, bool dns4Backoff,
    const char* dns4BackoffReason, bool dns6Backoff, const char* dns6BackoffReason,
    const char* customerNetworkProbeDomain, bool customerNetworkProbeRecurses, SWGRunState* o_rs,
    SWGRunStateTransition* o_rst, SWGRunStateError* o_rse, int* o_sendMessageResult) {
  host_state* host = context;
  /* A real host configures its web gateway from these. */
  (void)deviceId, (void)adUserId, (void)adUserUPN, (void)adUserSAM, (void)swgCommonConfig;
  (void)swgOrgConfig, (void)swgConfig, (void)tesselTnd, (void)dns4Backoff;
  (void)dns4BackoffReason, (void)dns6Backoff, (void)dns6BackoffReason;
  (void)customerNetworkProbeDomain, (void)customerNetworkProbeRecurses;
  keep(&host->swg_org_id, orgId);
  *o_rs = 1; /* the web gateway runs */
  *o_rst = 0;
  *o_rse = 0;
  *o_sendMessageResult = 0;
  return VornSuccess;
}

/* ---- The cycle --------------------------------------------------------- */

/* Large enough for any folder the system can name: 32,767 UTF-16 units, at
   most 3 bytes each in the ANSI code page, and the NUL. */
#define LARGEST_WORKING_DIR_SIZE 131072u

/* The core's working directory in a buffer for the caller to free; NULL when
   it cannot be had. -1 means the buffer was too small: try a larger one. */
static char* working_directory(VornGetWorkingDirFn get_working_dir) {
  uint32_t size;
  for (size = 256; size <= LARGEST_WORKING_DIR_SIZE; size *= 2) {
    char* buffer = malloc(size);
    VornError result;
    if (buffer == NULL) return NULL;
    result = get_working_dir(buffer, size);
    if (result == VornSuccess) return buffer;
    free(buffer);
    if (result != VornBufferTooSmall) return NULL;
  }
  return NULL;
}

static int failures = 0;

/* Prints one export's result; anything but VornSuccess counts as a failure. */
static void check(const char* name, VornError result) {
  printf("%s -> %d\n", name, (int)result);
  if (result != VornSuccess) ++failures;
}

static void print_kept(const char* name, char* text) {
  if (text != NULL) printf("%s: %s\n", name, text);
  free(text);
}

int main(int argc, char** argv) {
  host_state host = {NULL, NULL, NULL, NULL};
  plugin_exports vorn;
  plugin_library library;
  char* directory;

  if (argc != 2) {
    fprintf(stderr, "usage: tskelvar-example-host PATH-OF-THE-PLUG-IN\n");
    return 2;
  }
  printf("built with tskelvar.h %s\n", TSKELVAR_VERSION_STRING);

  library = load_plugin(argv[1]);
  if (library == NULL) {
    print_load_error(argv[1]);
    return 1;
  }
  if (!resolve_exports(library, &vorn)) {
    fprintf(stderr, "%s lacks an export of tskelvar.h\n", argv[1]);
    unload_plugin(library);
    return 1;
  }

  check("VornInit",
        vorn.VornInit("example-host/bin", NULL, "example-host/work", "1.0.0", "example-device",
                      &host, on_change_dns_redirection, on_protection_state_changed,
                      on_upgrade_details_changed, on_swg_config_changed));
  check("VornStart", vorn.VornStart());
  directory = working_directory(vorn.VornGetWorkingDir);
  printf("working directory: \"%s\"\n", directory != NULL ? directory : "(none)");
  if (directory == NULL) ++failures;
  free(directory);
  check("VornVpnStateChanged", vorn.VornVpnStateChanged("{\"connected\": true}"));
  /* Run state 1: the plug-in reports the web gateway as enabled, on this
     thread, before it tells the core. */
  check("VornSwgRunStateChanged", vorn.VornSwgRunStateChanged(1, 0, 0, 0));
  check("VornStop", vorn.VornStop());
  check("VornUninit", vorn.VornUninit());
  /* No host function runs after VornUninit has returned: what they kept is
     the host's alone now, and the plug-in may go. */
  unload_plugin(library);

  if (host.protection_report == NULL) {
    fprintf(stderr, "no protection report arrived\n");
    ++failures;
  }
  print_kept("protectionStateChanged", host.protection_report);
  print_kept("changeDnsRedirection", host.redirection_request);
  print_kept("upgradeDetailsChanged", host.upgrade_details);
  print_kept("swgConfigChanged orgId", host.swg_org_id);
  return failures == 0 ? 0 : 1;
}
