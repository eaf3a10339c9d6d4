// The files persistence finds at boot that a crash or a peer may have left
// in any state: the factory reset's manifest and the access-point files.
// The first input byte picks which. A manifest read as valid names a safe
// staging folder and a phase the reset knows, and reads back the same once
// written again; an access-point file patched
// with a name and passphrase reads back as exactly those, and patching
// again changes nothing.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_sightd.h"
#include "fuzz_support.h"
#include "vesk_persist_internal.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    fuzz_sandbox();
    fuzz_quiet_stdout();
    fuzz_settings_store_start();
    return 0;
}

static void manifest(const uint8_t *data, size_t size)
{
    fuzz_write_file(g_vesk_persist.paths.manifest, data, size);
    vesk_reset_manifest m;
    if (vesk_reset_manifest_read(&m) != 0) return;
    if (m.phase < 0 || m.phase > 3) abort();
    if (m.staging[0] == '\0' || strchr(m.staging, '/') != NULL || strstr(m.staging, "..") != NULL) abort();
    /* Written as the reset writes it, it reads back the same. */
    vesk_reset_manifest again;
    if (vesk_reset_manifest_write("fuzz", &m) != 0 || vesk_reset_manifest_read(&again) != 0) abort();
    if (strcmp(m.staging, again.staging) != 0 || strcmp(m.ssid_hex, again.ssid_hex) != 0 || m.epoch != again.epoch ||
        m.phase != again.phase || m.from_upper != again.from_upper || m.format_media != again.format_media ||
        memcmp(m.payload, again.payload, sizeof m.payload) != 0)
        abort();
}

/* A printable value of up to 63 characters taken from the input's head. */
static std::string value_from(const uint8_t *&data, size_t &size)
{
    std::string v;
    size_t n = size > 0 ? data[0] % 64 : 0;
    if (size > 0) {
        data++;
        size--;
    }
    for (; n > 0 && size > 0; n--, data++, size--) v += (char)(0x21 + data[0] % 0x5E);
    return v;
}

static void access_point(const uint8_t *data, size_t size)
{
    const std::string ssid = value_from(data, size), pass = value_from(data, size);
    vesk_wifi_cache seen;
    vesk_wifi_read_text((const char *)data, size, &seen);
    char *once = NULL, *twice = NULL;
    size_t n1 = 0, n2 = 0;
    if (vesk_wifi_patch((const char *)data, size, ssid.c_str(), pass.c_str(), &once, &n1) != 0) abort();
    vesk_wifi_cache back;
    vesk_wifi_read_text(once, n1, &back);
    if (ssid != back.ssid || pass != back.password) abort();
    if (vesk_wifi_patch(once, n1, ssid.c_str(), pass.c_str(), &twice, &n2) != 0) abort();
    if (n1 != n2 || memcmp(once, twice, n1) != 0) abort();
    free(once);
    free(twice);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    if (data[0] & 1)
        manifest(data + 1, size - 1);
    else
        access_point(data + 1, size - 1);
    return 0;
}
