#include "qel_irsearch.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "iniparser_handler.h"
#include "msg_media.h"
#include "qel_dev_status.h"
#include "qel_power.h"
#include "qel_wifi.h"
#include "vesk_frame.h"
#include "vesk_log.h"
#include "vesk_msg.h"
#include "vesk_wallclock.h"

#define PHONE_TAG "phone"
#define PHONE_L_MIN 6
#define PHONE_L_MAX (PHONE_L_MIN + VESK_PHONE_PAYLOAD_MAX)
/* The bytes of a refused text an error line shows. */
#define PHONE_SHOWN 40

enum {
    PHONE_SET_SSID = 0,
    PHONE_GET_SSID = 1,
    PHONE_SET_PASSWORD = 2,
    PHONE_GET_PASSWORD = 3,
    PHONE_DEVICE_INFO = 6,
    PHONE_PROFILES_FROM_PHONE = 8,
    PHONE_PROFILES_TO_PHONE = 9,
    PHONE_SET_CLOCK = 14,
};
enum {
    /* A name or passphrase refused (for its characters, by the store):
     * one byte, the refusal's errno, under the code of the command it
     * answers. */
    PHONE_RESULT_SSID_REFUSED = 0,
    PHONE_RESULT_PASSWORD_REFUSED = 2,
    PHONE_RESULT_DEVICE_INFO = 6,
};

static event_handle *http_handle;
static vesk_irsearch_calls calls;

void vesk_irsearch_set_calls(const vesk_irsearch_calls *c)
{
    if (c != NULL)
        calls = *c;
    else
        memset(&calls, 0, sizeof calls);
}

/* An entry start-up left empty: the phone's request is logged, not lost
 * silently. */
static int call(int (*fn)(void), const char *what)
{
    if (fn == NULL) {
        vesk_log_printf(VESK_LOG_ERROR, PHONE_TAG, "%s is not available in this build", what);
        return -ENOSYS;
    }
    return fn();
}

int vesk_phone_command_parse(const uint8_t *frame, int size, vesk_phone_command *out)
{
    if (frame == NULL || out == NULL || size < VESK_FRAME_MIN) return -1;
    const unsigned l = frame[VESK_FRAME_OFF_LEN];
    /* Bytes 6 .. L-1 are the payload: below 6 there is none to speak of,
     * above 245 it would fill the buffer to its last byte and leave a text
     * without its terminator. */
    if (l < PHONE_L_MIN || l > PHONE_L_MAX || (size_t)size < (size_t)l + 3) return -1;
    memset(out, 0, sizeof *out);
    out->cmd = frame[VESK_FRAME_OFF_ITEM];
    out->length = l - PHONE_L_MIN;
    memcpy(out->payload, frame + VESK_FRAME_OFF_PAYLOAD, out->length);
    return 0;
}

/* The clock text: its first fourteen characters are the time, year (4),
 * month, day, hour, minute and second (2 each), every one a digit. A field
 * read only up to a non-digit would set the clock from a text that names no
 * time ("2026021;0000000" as 1 February). What follows the fourteen (the
 * line end or blank the app's text may carry) is no part of the time. */
static bool clock_fields(const char *text, size_t length, int f[6])
{
    static const int widths[6] = {4, 2, 2, 2, 2, 2};
    for (size_t i = 0, at = 0; i < 6; i++) {
        f[i] = 0;
        for (size_t end = at + widths[i]; at < end; at++) {
            /* A shorter text, or a NUL inside it, stops here. */
            if (at >= length || text[at] < '0' || text[at] > '9') return false;
            f[i] = f[i] * 10 + text[at] - '0';
        }
    }
    return true;
}

/* The phone's text as a log message shows it: at most its first
 * PHONE_SHOWN bytes, a line end or a NUL escaped, so a refusal stays one
 * line of the log and shows the text as it came. */
static void shown_text(char (&out)[PHONE_SHOWN * 4 + 1], const char *text, size_t length)
{
    vesk_log_escape_bytes(out, sizeof out, text, length < PHONE_SHOWN ? length : PHONE_SHOWN);
}

static int set_clock(const char *text, size_t length)
{
    int f[6];
    if (!clock_fields(text, length, f) || !vesk_wallclock_valid(f[3], f[4], f[5], f[0], f[1], f[2])) {
        char shown[PHONE_SHOWN * 4 + 1];
        shown_text(shown, text, length);
        vesk_log_printf(VESK_LOG_ERROR, PHONE_TAG,
                        "clock from the phone \"%s\" refused: not a real date and time "
                        "(YYYYMMDDhhmmss, years %d..%d); clock not set",
                        shown, VESK_WALLCLOCK_YEAR_FIRST, VESK_WALLCLOCK_YEAR_LAST);
        return -1;
    }
    const int year = f[0], month = f[1], day = f[2], hour = f[3], minute = f[4], second = f[5];
    if (rtc_set_time(hour, minute, second, year, month, day) == 0) printf("rtc time_set_successful!\n");
    int rc = sys_set_time(hour, minute, second, year, month, day);
    if (rc == 0) printf("sys time_set_successful!\n");
    return rc;
}

int set_date_and_time(const char *text)
{
    if (text == NULL) text = "";
    return set_clock(text, strlen(text));
}

/* The phone has sent its profiles in the exchange file: apply them and show
 * them on the scope, then the hold-over the phone computed. */
static void profiles_from_phone(void)
{
    int rc = call(calls.vesk_bccal_import, "the exchange-file import");
    if (rc != 0) {
        vesk_log_printf(VESK_LOG_ERROR, PHONE_TAG, "profiles from the phone not applied rc=%d", rc);
        return;
    }
    sendProfilesToQtMenu();
    if (calls.vesk_show_phone_result != NULL)
        calls.vesk_show_phone_result();
    else
        vesk_log_printf(VESK_LOG_ERROR, PHONE_TAG, "the phone's hold-over is not shown in this build");
}

static void device_info(void)
{
    (void)call(calls.vesk_publish_storage, "the free-space report");
    vesk_device_info info;
    vesk_device_info_copy(&info);
    sendResultToHTTP(PHONE_RESULT_DEVICE_INFO, (const uint8_t *)&info, sizeof info);
}

/* The phone waits for the new name or passphrase to take and reads
 * silence as success: every refusal (a character the access point cannot
 * hold, the store's rule, a store that is busy) is answered, or the app
 * would show a value the scope never took. Only a length outside the
 * limits (-1) goes unanswered: the app checks that before it sends. */
static void answer_refusal(uint8_t result, int rc)
{
    if (rc == 0 || rc == -1) return;
    const uint8_t refusal = (uint8_t)(-rc);
    sendResultToHTTP(result, &refusal, 1);
}

/* Prints a line that ends with the phone's text, escaped: the console is
 * the log, and a line end in the text would write a line of the phone's own
 * there. */
static void print_with_text(const char *what, const vesk_phone_command *c)
{
    char shown[VESK_PHONE_PAYLOAD_CAP * 4 + 1];
    vesk_log_escape_bytes(shown, sizeof shown, c->payload, c->length);
    printf("%s%s\n", what, shown);
}

/* The length of a phone text is its frame's, and a NUL inside it is one of
 * its characters, not its end: used as a C string, "GoodName\0Evil" would
 * be stored as "GoodName" and the phone told nothing. No store of the
 * access point takes a NUL, so it is refused as any other character the
 * store cannot take: -EINVAL, answered, one error line. */
static int set_wifi_text(const vesk_phone_command *c, int (*set)(const char *), bool show_value)
{
    if (memchr(c->payload, '\0', c->length) == NULL) return set(c->payload);
    const int rc = -EINVAL;
    if (show_value) {
        char shown[PHONE_SHOWN * 4 + 1];
        shown_text(shown, c->payload, c->length);
        vesk_log_printf(VESK_LOG_ERROR, PHONE_TAG, "refused the name \"%s\": it holds a NUL (rc=%d)", shown, rc);
    } else {
        vesk_log_printf(VESK_LOG_ERROR, PHONE_TAG, "refused a passphrase of %zu bytes: it holds a NUL (rc=%d)",
                        c->length, rc);
    }
    return rc;
}

static void run_command(const vesk_phone_command *c)
{
    switch (c->cmd) {
    case PHONE_SET_SSID:
        print_with_text("notifier_irsearch: set ssid = ", c);
        answer_refusal(PHONE_RESULT_SSID_REFUSED, set_wifi_text(c, wifiSetSSID, true));
        break;
    case PHONE_GET_SSID:
        (void)wifiGetSSID();
        break;
    case PHONE_SET_PASSWORD:
        printf("notifier_irsearch: set passwd\n");
        answer_refusal(PHONE_RESULT_PASSWORD_REFUSED, set_wifi_text(c, wifiSetPassword, false));
        break;
    case PHONE_GET_PASSWORD:
        printf("notifier_irsearch: get passwd\n");
        (void)wifiGetPassword();
        break;
    case PHONE_DEVICE_INFO:
        device_info();
        break;
    case PHONE_PROFILES_FROM_PHONE:
        profiles_from_phone();
        break;
    case PHONE_PROFILES_TO_PHONE:
        (void)call(calls.vesk_bccal_export, "the exchange-file export");
        break;
    case PHONE_SET_CLOCK:
        print_with_text("notifier_irsearch: set time is ", c);
        (void)set_clock(c->payload, c->length);
        break;
    default:
        /* The phone side answers the others itself. */
        break;
    }
}

void notifier_irsearch(event_handle *handle, void *cb_data, int evtype, const void *evdata, int size)
{
    (void)handle;
    (void)cb_data;
    const uint8_t *frame = (const uint8_t *)evdata;
    if (evtype != SUB_NOTIFIER_HTTP || frame == NULL || size < VESK_FRAME_MIN ||
        frame[VESK_FRAME_OFF_OBJ] != SUB_NOTIFIER_HTTP)
        return;
    vesk_phone_command c;
    if (vesk_phone_command_parse(frame, size, &c) != 0) {
        vesk_log_printf(VESK_LOG_ERROR, PHONE_TAG, "phone frame refused: L=%u, %d bytes", frame[VESK_FRAME_OFF_LEN],
                        size);
        return;
    }
    run_command(&c);
}

int Qel_IRSearchInit(event_handle *handle, event_handle *app_bus)
{
    http_handle = handle;
    return event_receive_register(app_bus, notifier_irsearch, http_handle) == 0 ? 0 : -1;
}
