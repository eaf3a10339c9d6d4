// Every request of the GUI to sightd. A page writes the new value into a
// mirror first; the sender reads it back from there, builds one frame
// (flag 0x00), sends it and raises the events that make pages redraw.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ui_codes.h"
#include "vesk_records.h"

/* The one exit: record type 1, command byte 255. 1 when sent, or held
 * because sightd's queue is full (a timer sends it, in order, once there is
 * room, or gives it up as a failed send after 200 ms); -1 when not sent.
 * Never waits. */
int Msgtext_Ui_To_App(uint8_t type, int length, const uint8_t *frame);
/* Requests held for room on sightd's queue. */
size_t ui_send_held_count(void);

/* Frame builders: object, command, item, payload; each sends its frame. */
int BasicFunctionHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint8_t value);
int wifiHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint8_t value);
int UIreadyToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint8_t value);
int QelHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint8_t value, uint8_t value2);
int VeskLrfHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, const uint8_t payload[4]);
int TapVideoHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint8_t operation, const uint8_t name[24]);
int VideoFrameHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint64_t frames);

int GUI_SEND_BASIC_FUNCTION_MSG(int item);
int GUI_SEND_INFRARED_MSG(int item);
int GUI_SEND_DISTANCE_FUNCTION_MSG(int command, int operation);
int GUI_SEND_RETICLE_MSG(int item);
int GUI_SEND_RETICLE_POSITION_MSG(int item);
int GUI_SEND_BALLISTIC_PARM_MSG(int index, int sub);
/* Rests the calculation while a page moves the reticle: the switch is off
 * in the mirror and in use, and sightd keeps it stored as it was; the
 * switch request (0, 0) or (0, 1) ends the rest. */
int ui_send_calculation_rest(void);
/* A new zero distance for a group: the current zero slot (which the home
 * page and the zero editor show) and the group's scope take the same pair,
 * so the hold is never solved for another zero than the one on the screen.
 * Sends the slot's distance, then the scope block. */
void ui_send_zero_distance(Info_scope *scope, short metres, short yards);
int GUI_SEND_PARAM_FUNCTION_MSG(int command);
int GUI_SEND_UI_READY_MSG(int value);
int GUI_SEND_WIFI_MSG(int command);
int GUI_SEND_COMPASS_MSG(int command);
int GUI_SEND_COMPASS_CORRECT(int step);
int GUI_SEND_BLIND_MSG(int command);
int GUI_SEND_RECOIL_MSG(int command);
int GUI_SEND_UPDATA_MSG(int command);
int GUI_SEND_TAP_VIDEO_MSG(int kind, int operation, const char *name);
int GUI_SEND_VIDEO_FRAME_MSG(int command);
int GUI_SEND_VISI_MSG(int command);
int GUI_SEND_FUSION_MSG(int command);
int GUI_SEND_FUSION_POSITION_MSG(int command);
int GUI_SEND_PIP_MSG(int command);
int GUI_SEND_GG_MSG(int command);
int GUI_SEND_CLIPON_POSITION_MSG(int command);


/* Basic item 13 with the persistence reason (1 voluntary, 3 low battery,
 * 4 low temperature). */
int vesk_gui_request_shutdown(int reason);

/* The auto-shutter timer: started by the sixth profile block when the
 * setting is on, and by the auto-shutter sender. */
void ui_auto_shutter_start(void);
int ui_auto_shutter_running(void);
/* Seconds the auto-shutter timer has counted since the last correction. */
uint32_t ui_auto_shutter_count(void);
