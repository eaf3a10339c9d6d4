/*
 * Validation and dispatch of one report frame on the GUI thread. The size is checked first, then
 * the frame is logged. Protocol_parse then checks the head, checksum and tails, logging any fault
 * by name. Only a sound frame reaches the routes, and it goes to the first route whose object
 * matches frame byte 2. A frame that no route claims is silently dropped.
 */
#include "qel_msg.h"
#include "vesk_log.h"

#define APP_TO_GUI_TAG "ipc.app_to_gui"

// Under 3 bytes there is no checksum position, so 0 is returned without reading the frame.
uint8_t check_num(const uint8_t *frame, int length) { return length < 3 ? 0 : msg_check_num(frame, (size_t)length); }

static int frame_size_ok(const uint8_t *frame, int size)
{
    return size > 0 && vesk_control_size_valid(frame, (size_t)size);
}

int Protocol_parse(const uint8_t *frame, int size)
{
    // A negative size is checked as an empty frame.
    const size_t n = size < 0 ? 0 : (size_t)size;
    const vesk_frame_fault fault = vesk_frame_check(frame, n);
    const char *name = vesk_frame_fault_name(fault);
    switch (fault) {
    case VESK_FRAME_SOUND:
        return 0;
    case VESK_FRAME_BAD_SIZE:
        vesk_log_printf(VESK_LOG_ERROR, APP_TO_GUI_TAG, "%s size=%d", name, (int)n);
        break;
    case VESK_FRAME_BAD_HEAD:
        vesk_log_printf(VESK_LOG_ERROR, APP_TO_GUI_TAG, "%s byte=0x%02x", name, frame[0]);
        break;
    case VESK_FRAME_BAD_CHECK:
        vesk_log_printf(VESK_LOG_ERROR, APP_TO_GUI_TAG, "%s expected=0x%02x got=0x%02x", name, check_num(frame, size),
                        frame[n - 3]);
        break;
    case VESK_FRAME_BAD_TAIL1:
    case VESK_FRAME_BAD_TAIL2:
        // Tail 1 is the next-to-last byte and tail 2 the last.
        vesk_log_printf(VESK_LOG_ERROR, APP_TO_GUI_TAG, "%s byte=0x%02x", name,
                        frame[fault == VESK_FRAME_BAD_TAIL1 ? n - 2 : n - 1]);
        break;
    }
    return -1;
}

/* Written once at start-up and read on the GUI thread only. */
static const ui_report_route *report_routes;
static size_t report_route_count;

void ui_set_report_routes(const ui_report_route *routes, size_t count)
{
    report_routes = routes;
    // A NULL table forces a count of 0 whatever count says, so the loop never dereferences it.
    report_route_count = routes != NULL ? count : 0;
}

void uiOperationControl(const uint8_t *frame, int length)
{
    // A frame of unacceptable size is neither logged nor parsed.
    if (!frame_size_ok(frame, length)) return;
    vesk_log_ipc(APP_TO_GUI_TAG, frame, (size_t)length, 0);
    if (Protocol_parse(frame, length) != 0) return;
    // First match wins, so a later route with the same object code is never reached.
    for (size_t i = 0; i < report_route_count; i++) {
        if (report_routes[i].object == frame[VESK_FRAME_OFF_OBJ]) {
            report_routes[i].handler(frame, length);
            return;
        }
    }
}
