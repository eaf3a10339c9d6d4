/*
 * Keeps the GUI's copy of the laser rangefinder's state, last result and settings, filled from
 * report frames by the on_* parsers, and builds the settings and accept commands it sends back.
 * Each parser rejects a null or short frame with -1 before writing anything. Payload numbers are
 * big-endian, and a distance travels as a 16-bit metre count plus a tenths byte and is held here
 * in decimetres.
 */
#include "vesk_lrf_ui.h"

#include <stdio.h>
#include <string.h>

#include "qel_msg.h"
#include "ui_senders.h"

vesk_lrf_ui_state vesk_lrf_ui;

#define LRF_CMD_SETTINGS 8
#define LRF_CMD_ACCEPT 9

/* Frame sizes that carry every payload byte a report reads (bytes 6..7,
 * 6..21, 6..16) besides the checksum and trailer: anything shorter would
 * read those as data. */
#define LRF_STATE_MIN (8 + 3)
#define LRF_RESULT_MIN (22 + 3)
#define LRF_SETTINGS_MIN (17 + 3)

static uint16_t be16(const uint8_t *p) { return (uint16_t)((p[0] << 8) | p[1]); }

static void put_be16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

int vesk_lrf_ui_on_state(const uint8_t *frame, int length)
{
    if (frame == NULL || length < LRF_STATE_MIN) return -1;
    vesk_lrf_ui.state = frame[6];
    vesk_lrf_ui.reason = frame[7];
    return 0;
}

int vesk_lrf_ui_on_result(const uint8_t *frame, int length)
{
    if (frame == NULL || length < LRF_RESULT_MIN) return -1;
    vesk_lrf_ui.has_result = 1;
    vesk_lrf_ui.status = frame[6];
    vesk_lrf_ui.session = frame[7];
    vesk_lrf_ui.target = frame[8];
    vesk_lrf_ui.processing = frame[9];
    vesk_lrf_ui.count = frame[10];
    for (int i = 0; i < 3; i++) {
        const uint8_t *d = frame + 11 + 3 * i;
        // Each of the three readings takes 3 bytes, metres then a tenths digit: 0x04 0xD2 0x07
        // gives 1234 * 10 + 7 = 12347 dm.
        vesk_lrf_ui.dm[i] = (uint32_t)be16(d) * 10 + d[2];
    }
    // Byte 20 packs two 4-bit values, low nibble first; byte 21 holds the third whole.
    vesk_lrf_ui.nib[0] = frame[20] & 0x0F;
    vesk_lrf_ui.nib[1] = frame[20] >> 4;
    vesk_lrf_ui.nib[2] = frame[21];
    return 0;
}

void vesk_lrf_ui_show_typed(uint32_t decimetres)
{
    vesk_lrf_ui.has_result = 1;
    // A typed distance above 0 shows as one reading with status 0; a distance of 0 shows status 1
    // and no readings.
    vesk_lrf_ui.status = decimetres > 0 ? 0 : 1;
    /* As a scan reading: no target choice is opened for it. */
    vesk_lrf_ui.session = 0x01;
    vesk_lrf_ui.count = decimetres > 0 ? 1 : 0;
    vesk_lrf_ui.dm[0] = decimetres;
    vesk_lrf_ui.dm[1] = vesk_lrf_ui.dm[2] = 0;
}

int vesk_lrf_ui_on_settings(const uint8_t *frame, int length)
{
    if (frame == NULL || length < LRF_SETTINGS_MIN) return -1;
    vesk_lrf_ui.set_target = frame[6];
    vesk_lrf_ui.set_processing = frame[7];
    vesk_lrf_ui.min_m = be16(frame + 8);
    vesk_lrf_ui.max_m = be16(frame + 10);
    vesk_lrf_ui.eff_min_m = be16(frame + 12);
    vesk_lrf_ui.eff_max_m = be16(frame + 14);
    vesk_lrf_ui.config_status = frame[16];
    return 0;
}

int vesk_lrf_ui_send_settings(int key, int value)
{
    uint8_t p[4] = {(uint8_t)key, 0, 0, 0};
    // Keys 3 and 4 carry a 16-bit big-endian value and keys 1 and 2 a single byte; key 0 and any
    // other key send only the key byte.
    if (key == 3 || key == 4) {
        put_be16(p + 1, (uint16_t)value);
    } else if (key == 1 || key == 2) {
        p[1] = (uint8_t)value;
    }
    return VeskLrfHandlerToApp(MSGQ_TYPE_DISTANCE, LRF_CMD_SETTINGS, VESK_FRAME_NONE, p);
}

int vesk_lrf_ui_send_query(void) { return vesk_lrf_ui_send_settings(0, 0); }

int vesk_lrf_ui_send_accept(int index, uint32_t decimetres)
{
    uint8_t p[4];
    p[0] = (uint8_t)index;
    // The reverse of the result parse: 12347 dm is sent as 1234 and 7.
    put_be16(p + 1, (uint16_t)(decimetres / 10));
    p[3] = (uint8_t)(decimetres % 10);
    return VeskLrfHandlerToApp(MSGQ_TYPE_DISTANCE, LRF_CMD_ACCEPT, VESK_FRAME_NONE, p);
}

void vesk_lrf_ui_format_dm(uint32_t decimetres, const char *unit, char *buffer, size_t size)
{
    if (buffer == NULL || size == 0) return;
    // 12347 with unit "m" gives "1234.7 m".
    const int n = snprintf(buffer, size, "%u.%u ", decimetres / 10, decimetres % 10);
    // If the number does not fit, the truncated number stays and no unit is added.
    if (n < 0 || (size_t)n >= size) return;
    /* The unit whole or not at all: half a letter of it would be no text. */
    if (unit != NULL && strlen(unit) < size - (size_t)n) memcpy(buffer + n, unit, strlen(unit) + 1);
}
