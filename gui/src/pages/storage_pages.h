// Pages around the scope's irreversible and terminal actions: formatting
// the Media partition, the factory reset, the automatic power-off on a flat
// battery or low temperature, standby and the ballistic tip. Format and
// reset are carried out by sightd's lifecycle coordinator: these pages stop
// recording, ask for a save of everything, send the request and wait for
// the lifecycle report. Their init functions are in pages.h.
#pragma once

#include <stdint.h>

#include "awtk.h"
