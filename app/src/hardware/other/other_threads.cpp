// The zoom-ring and USB-state threads of the board module.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "i2c_ms1100.h"
#include "msg_media.h"
#include "other_internal.h"
#include "qel_dev_status.h"
#include "qel_other.h"
#include "vesk_eeprom_limits.h"
#include "vesk_frame.h"
#include "vesk_log.h"
#include "vesk_msg.h"
#include "vesk_worker.h"

// Two threads share one worker: one reads the zoom ring's converter every 20 ms, maps the count to
// a magnification in hundredths and notifies the media process, the GUI bus and the scene hook;
// the other maps the USB controller's registers through /dev/mem and reports plug changes, reading
// the battery at an unplug. Each start resets its static state with the bus before creating its
// thread. Stop signals the worker, joins whichever threads were created, then closes the worker.
// Both threads hold GUI news until ui_ready is set.
#define OTHER_BUS_TIMEOUT_MS 500
#define ZOOM_PERIOD_MS 20
#define ZOOM_DEAD_BAND 100 /* counts a reading may move without news */
#define ZOOM_STEPS 350     /* the ring's span in steps */
/* The converter's counts, as the EEPROM record holds the ring's limits. */
#define ZOOM_COUNTS_MIN ((int)vesk_eeprom_zoom_min.lo)
#define ZOOM_COUNTS_MAX ((int)vesk_eeprom_zoom_max.hi)
#define ZOOM_SCENE_FROM 400 /* from x4 on the scene suits a narrow view */
#define USB_PERIOD_MS 100
#define USB_PERIOD_EARLY_MS 10
#define USB_SAMPLES 8
#define USB_SAMPLE_MS 10
#define HTTP_RESULT_USB 11
#define HTTP_RESULT_BATTERY 12

static vesk_worker other_worker = VESK_WORKER_INIT;
static pthread_t zoom_thread, usb_thread;
static int zoom_started, usb_started;

/* ---- zoom ring ----------------------------------------------------------- */

/* Rows of the ring's table: from k steps above the minimum the zoom is
 * base plus the steps beyond k, w steps to each whole magnification. */
static const struct {
    int k, base, w;
} zoom_rows[] = {
    {330, 700, 20}, {310, 600, 20}, {280, 500, 30}, {240, 400, 40}, {180, 300, 60}, {100, 200, 80}, {0, 100, 100},
};

// Orders the pair, clamps it to the converter's range and refuses any span under 350 counts, so
// each step is at least one count; 100..400 gives 300 / 350 = 0, returns -1 and leaves out
// untouched.
int vesk_zoom_limits(int min, int max, vesk_zoom_map *out)
{
    if (min > max) {
        const int t = min;
        min = max;
        max = t;
    }
    if (min < ZOOM_COUNTS_MIN) min = ZOOM_COUNTS_MIN;
    if (max > ZOOM_COUNTS_MAX) max = ZOOM_COUNTS_MAX;
    if ((max - min) / ZOOM_STEPS < 1) return -1;
    out->min = min;
    out->max = max;
    return 0;
}

int vesk_zoom_of(const vesk_zoom_map *map, int rev)
{
    // s is counts per step. With limits 0..3500, s is 10; rev 3400 passes the row k 330 (3300),
    // giving 700 + 100 * 100 / 10 / 20 = 750; rev 50 falls to the last row, giving 100 + 5 = 105;
    // rev 3500 and above gives 800.
    const int s = (map->max - map->min) / ZOOM_STEPS;
    if (rev >= map->min + ZOOM_STEPS * s) return 800;
    for (const auto &row : zoom_rows)
        if (rev >= map->min + row.k * s) return row.base + (rev - map->min - row.k * s) * 100 / s / row.w;
    // Reached only for rev below the minimum.
    return 100;
}

static struct {
    event_handle *bus;
    vesk_zoom_map map; /* the last limits that could be mapped */
    int refused_min, refused_max;
    int reported; /* a zoom went to the GUI */
    int last;
} zoom;

void vesk_zoom_reset(event_handle *bus)
{
    memset(&zoom, 0, sizeof zoom);
    zoom.bus = bus;
    zoom.map.min = ZOOM_COUNTS_MIN;
    zoom.map.max = ZOOM_COUNTS_MAX;
}

/* The limits in force: those stored now, unless the PC link stored a pair
 * that cannot be mapped; then the last good pair stays. */
static const vesk_zoom_map *zoom_map(void)
{
    const int min = vesk_dev_get(qel_dev_status.s16RangeMinScale), max = vesk_dev_get(qel_dev_status.s16RangeMaxScale);
    vesk_zoom_map map;
    if (vesk_zoom_limits(min, max, &map) == 0) {
        zoom.map = map;
    } else if (min != zoom.refused_min || max != zoom.refused_max) {
        zoom.refused_min = min;
        zoom.refused_max = max;
        vesk_log_printf(VESK_LOG_ERROR, "zoom", "ring limits %d..%d refused: span below %d counts; keeping %d..%d", min,
                        max, ZOOM_STEPS, zoom.map.min, zoom.map.max);
    }
    return &zoom.map;
}

/* AA 08 01 01 item 00 zL zH: the zoom for the media process (item F0 the
 * first one at boot, 10 a change). */
static void zoom_to_media(uint8_t item, int z)
{
    uint8_t frame[VESK_FRAME_MIN + 2];
    const uint8_t p[2] = {(uint8_t)(z & 0xFF), (uint8_t)((z >> 8) & 0xFF)};
    size_t n = vesk_frame_build(frame, sizeof frame, SUB_NOTIFIER_IR, 1, item, VESK_FRAME_FLAG_REQUEST, p, 2);
    Msgtext_App_To_Media(MSGQ_COMMAND_APP_TO_MEDIA, (uint32_t)n, frame);
}

void get_zoom_by_voltage(int raw)
{
    Qel_DevStatus *s = &qel_dev_status;
    const vesk_zoom_map *map = zoom_map();
    // The dead band is measured against the raw value last reported to the GUI, so readings within
    // 100 counts of it are dropped.
    const int diff = raw - vesk_dev_get(s->s16RangeCurrentScale);
    if (diff >= -ZOOM_DEAD_BAND && diff <= ZOOM_DEAD_BAND) return;
    // The reading is mirrored within the limits: with 0..3500, raw 100 gives rev 3400. Raw above
    // min plus max would go negative and is held at 0.
    int rev = map->min + map->max - raw;
    if (rev < 0) rev = 0;
    const int z = vesk_zoom_of(map, rev);
    // The first reading outside the dead band goes to media only, as item F0, and seeds the media
    // reference; the GUI learns of a later move.
    if (!vesk_dev_get(s->zoom_send_media)) {
        zoom_to_media(0xF0, z);
        vesk_dev_set(s->zoom_send_media, 1);
        vesk_dev_set(s->s16RangeCurrentScaleMedia, (short)rev);
        return;
    }
    // Until the GUI is ready the raw reference stays unchanged, so every reading outside the band
    // comes back here.
    if (!vesk_dev_get(s->ui_ready)) return;
    // A move that maps to the zoom already sent is not resent, and the raw reference is not
    // updated either.
    if (zoom.reported && z == zoom.last) return;
    zoom.reported = 1;
    zoom.last = z;
    vesk_dev_set(s->s16RangeCurrentScale, (short)raw);
    const uint8_t ev[5] = {SUB_NOTIFIER_RING, 1, 16, (uint8_t)(z & 0xFF), (uint8_t)((z >> 8) & 0xFF)};
    if (zoom.bus != NULL) event_broadcast_send(zoom.bus, 1, ev, sizeof ev, OTHER_BUS_TIMEOUT_MS);
    vesk_dev_set(s->zoom_send_state, 1);
    vesk_dev_set(s->zoom_current, z);
    // Media gets a change only when rev moved more than 100 counts from what it was last sent and
    // temp_one_flag is clear; the reticle update goes out first.
    const int moved = rev - vesk_dev_get(s->s16RangeCurrentScaleMedia);
    if (vesk_dev_get(s->temp_one_flag) || (moved >= -ZOOM_DEAD_BAND && moved <= ZOOM_DEAD_BAND)) return;
    updateReticlePointToMedia(zoom.bus);
    zoom_to_media(0x10, z);
    vesk_dev_set(s->s16RangeCurrentScaleMedia, (short)rev);
    const vesk_msg_hooks *hooks = vesk_msg_get_hooks();
    // With irParam[6] at 1 and the hook set, scene 4 is chosen at x4 or more in video mode 0,
    // scene 1 otherwise.
    if (vesk_dev_get(s->irParam[6]) == 1 && hooks->vesk_core_set_scene != NULL)
        hooks->vesk_core_set_scene(
            vesk_dev_get(s->zoom_current) >= ZOOM_SCENE_FROM && vesk_dev_get(s->s8VideoMode) == 0 ? 4 : 1);
}

// Stores back the ordered, clamped limits once when they can be mapped, then reads until the
// worker's tick reports a stop; a negative read is skipped.
static void *PthreadCheckHardwareVersion(void *arg)
{
    (void)arg;
    prctl(PR_SET_NAME, "zoom_ring", 0, 0, 0);
    Qel_DevStatus *s = &qel_dev_status;
    vesk_zoom_map map;
    if (vesk_zoom_limits(vesk_dev_get(s->s16RangeMinScale), vesk_dev_get(s->s16RangeMaxScale), &map) == 0) {
        vesk_dev_set(s->s16RangeMinScale, (short)map.min);
        vesk_dev_set(s->s16RangeMaxScale, (short)map.max);
    }
    vesk_adc_channel ring = {ZOOM_ADC_RAW, -1, {0}, 0, 0};
    do {
        const int raw = vesk_adc_channel_read(&ring);
        if (raw >= 0) get_zoom_by_voltage(raw);
    } while (!vesk_worker_tick(&other_worker, ZOOM_PERIOD_MS));
    vesk_adc_channel_close(&ring);
    return NULL;
}

/* ---- USB state ------------------------------------------------------------- */

enum { USB_REG_STATUS = 0, USB_REG_LINE = 2056 };
#define USB_SUPPLY_BITS 0xC0000u

static uint32_t usb_word(const volatile uint8_t *regs, size_t offset)
{
    return *(const volatile uint32_t *)(regs + offset);
}

int vesk_usb_state(const volatile uint8_t *regs, void (*sleep_ms)(int ms))
{
    // Neither supply bit set means state 0, with no sampling.
    if (!(usb_word(regs, USB_REG_STATUS) & USB_SUPPLY_BITS)) return 0;
    uint32_t samples[USB_SAMPLES];
    // Eight samples of the 14-bit field at bits 8..21 are taken 10 ms apart, about 70 ms in all;
    // without sleep_ms they run back to back.
    for (int i = 0; i < USB_SAMPLES; i++) {
        if (i > 0 && sleep_ms != NULL) sleep_ms(USB_SAMPLE_MS);
        samples[i] = (usb_word(regs, USB_REG_LINE) >> 8) & 0x3FFF;
    }
    // Equal samples 2, 4 and 6 give 1, any difference gives 2.
    return samples[2] == samples[4] && samples[4] == samples[6] ? 1 : 2;
}

static struct {
    event_handle *bus;
    int sent; /* the first state went to the GUI */
    int last;
} usb;

void vesk_usb_reset(event_handle *bus)
{
    memset(&usb, 0, sizeof usb);
    usb.bus = bus;
}

static void usb_report(int present)
{
    // present is 0 or 1 since callers pass state != 0, so states 1 and 2 both report as present.
    const uint8_t ev[4] = {SUB_NOTIFIER_VOLTAGE, (uint8_t)present, 0, 1};
    if (usb.bus != NULL) event_broadcast_send(usb.bus, 1, ev, sizeof ev, OTHER_BUS_TIMEOUT_MS);
    const uint8_t data = (uint8_t)present;
    sendResultToHTTP(HTTP_RESULT_USB, &data, 1);
}

void vesk_usb_step(int state)
{
    Qel_DevStatus *s = &qel_dev_status;
    /* Stored only when it changed: the store takes the record lock, ten
     * times a second for a cable nobody touched. */
    if (vesk_dev_get(s->usb_state_current) != state) vesk_dev_set(s->usb_state_current, state);
    if (!vesk_dev_get(s->ui_ready)) return;
    // The first state once the GUI is ready is always sent, even 0, and marks usb_send_state.
    if (!usb.sent) {
        usb.sent = 1;
        usb_report(state != 0);
        usb.last = state;
        vesk_dev_set(s->usb_send_state, 1);
        return;
    }
    // Moves between 1 and 2 are still reported; both go out as present.
    if (state == usb.last) return;
    if (state == 0) {
        /* Unplugged: the voltage without the charger, before the news. A
         * read that failed is no voltage: reported, it would show an empty
         * battery; the next good reading goes out at once instead. */
        int cv = 0;
        if (Qel_ReadBatData(&cv) == 0) {
            // The voltage goes out low byte first with a final 0; HTTP gets those two voltage
            // bytes.
            const uint8_t ev[4] = {SUB_NOTIFIER_VOLTAGE, (uint8_t)(cv & 0xFF), (uint8_t)((cv >> 8) & 0xFF), 0};
            if (usb.bus != NULL) event_broadcast_send(usb.bus, 1, ev, sizeof ev, OTHER_BUS_TIMEOUT_MS);
            sendResultToHTTP(HTTP_RESULT_BATTERY, &ev[1], 2);
            vesk_dev_set(s->voltage_now, cv);
        } else {
            vesk_log_printf(VESK_LOG_ERROR, "battery", "no reading at the unplug; the next good one is reported");
        }
        // Set even when the read failed, so the battery is read again.
        vesk_dev_set(s->battery_refresh, 1);
    }
    usb_report(state != 0);
    usb.last = state;
}

// Sampling pauses go through the shared worker rather than a plain sleep.
static void usb_sleep(int ms) { vesk_worker_sleep(&other_worker, ms); }

static void *PthreadCheckUsbState(void *arg)
{
    (void)arg;
    prctl(PR_SET_NAME, "usb_state", 0, 0, 0);
    // On a failed open or map the thread ends without any report; usb_started stays set, so stop
    // still joins it.
    int fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        printf("failed to open /dev/mem!\n");
        return NULL;
    }
    void *map = mmap(NULL, VESK_USB_REG_BYTES, PROT_READ, MAP_SHARED, fd, (off_t)VESK_USB_REG_BASE);
    if (map == MAP_FAILED) {
        printf("failed to mmap 0x%08x\n", (unsigned)VESK_USB_REG_BASE);
        close(fd);
        return NULL;
    }
    const volatile uint8_t *regs = (const volatile uint8_t *)map;
    // Polls every 10 ms before the GUI is ready, then every 100 ms.
    while (!vesk_worker_stopping(&other_worker)) {
        vesk_usb_step(vesk_usb_state(regs, usb_sleep));
        if (vesk_worker_tick(&other_worker,
                             vesk_dev_get(qel_dev_status.ui_ready) ? USB_PERIOD_MS : USB_PERIOD_EARLY_MS))
            break;
    }
    munmap(map, VESK_USB_REG_BYTES);
    close(fd);
    return NULL;
}

/* ---- start and stop ---------------------------------------------------------- */

static int other_worker_ready(void)
{
    // A worker whose wake[0] is non-negative counts as opened, so the second start reuses it.
    if (other_worker.wake[0] >= 0) return 0;
    return vesk_worker_open(&other_worker);
}

int vesk_zoom_start(event_handle *main_bus)
{
    vesk_zoom_reset(main_bus);
    if (other_worker_ready() != 0) return -1;
    // zoom_started records whether there is a thread for stop to join.
    zoom_started = pthread_create(&zoom_thread, NULL, PthreadCheckHardwareVersion, NULL) == 0;
    return zoom_started ? 0 : -1;
}

int vesk_usb_start(event_handle *main_bus)
{
    vesk_usb_reset(main_bus);
    if (other_worker_ready() != 0) return -1;
    usb_started = pthread_create(&usb_thread, NULL, PthreadCheckUsbState, NULL) == 0;
    return usb_started ? 0 : -1;
}

void vesk_zoom_usb_stop(void)
{
    // Signalling comes before the joins and closing after them, so neither thread ticks on a
    // closed worker.
    vesk_worker_stop(&other_worker);
    if (zoom_started) pthread_join(zoom_thread, NULL);
    if (usb_started) pthread_join(usb_thread, NULL);
    // Clearing the flags lets a later start create the threads again.
    zoom_started = usb_started = 0;
    vesk_worker_close(&other_worker);
}
