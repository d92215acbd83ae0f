/*
 * Links the plug-in rather than loading it: for this to build and run, the
 * package's include path, library and run-time search path must all be right.
 */
#include <stdio.h>
#include <string.h>

#include "tskelvar/tskelvar.h"

static int failures = 0;

static void expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

int main(void) {
  /* Each pointer type holds its export exactly. */
  const VornInitFn init = VornInit;
  const VornUninitFn uninit = VornUninit;
  const VornStartFn start = VornStart;
  const VornSwgPidUpdateFn pidUpdate = VornSwgPidUpdate;

#ifdef CONSUMER_EXPECTED_VERSION
  expect(strcmp(CONSUMER_EXPECTED_VERSION, TSKELVAR_VERSION_STRING) == 0,
         "the header's version is not the package's");
#endif
  expect(pidUpdate("1234") == VornSuccess, "VornSwgPidUpdate did not answer 0");
  expect(start() == VornFailure, "VornStart before VornInit did not answer 1");
  expect(init(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == VornSuccess,
         "VornInit did not answer 0");
  expect(init(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == VornAlreadyInitialized,
         "a second VornInit did not answer 6");
  expect(uninit() == VornSuccess, "VornUninit did not answer 0");
  if (failures == 0) printf("consumer: tskelvar %s linked and run\n", TSKELVAR_VERSION_STRING);
  return failures == 0 ? 0 : 1;
}
