/*
 * Splits one fuzz input into a byte that picks a handler and a frame, after setup has started the
 * sandbox and the settings store.
 */
#include "fuzz_handler_frame.h"

#include "fuzz_sightd.h"
#include "fuzz_support.h"

void fuzz_handler_frame_setup(void)
{
    fuzz_sightd_setup();
    fuzz_settings_store_start();
}

void fuzz_handler_frame_take(const uint8_t *data, size_t size, fuzz_handler_frame *out)
{
    fuzz_reader in(data, size);
    out->target = in.byte();
    out->size = fuzz_frame(in, out->bytes);
}
