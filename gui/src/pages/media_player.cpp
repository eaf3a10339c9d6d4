// The video player ("file_video").
#include "media_pages.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "media_list.h"
#include "media_pages_internal.h"
#include "navigator.h"
#include "page_state.h"
#include "pages.h"
#include "ui_events.h"
#include "ui_keys.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "utils_common.h"
#include "vesk_page.h"

// How long a single seek's forward or rewind icon stays up before on_icon_restore shows the play
// state again.
#define ICON_RESTORE_MS 500
// Period of the repeating seek while left or right is held; each tick steps once through seek.
#define SEEK_REPEAT_MS 500

/* ---- video player ---- */

enum { PLAY_PAUSED = 0, PLAY_PLAYING = 1, PLAY_FORWARD = 2, PLAY_REWIND = 3 };

/* The player's timers, its window's: the held-key seeks and the icon
 * restore after a single seek (0: none). */
typedef struct video_player_t {
    uint32_t timer_rewind_id;
    uint32_t timer_forward_id;
    uint32_t icon_timer_id;
} video_player_t;
// Key under which page_state_new stores the record with the window and player_of finds it again.
#define VIDEO_PLAYER_KEY "video_player"

// NULL when the window has no record, so callers check before use.
static video_player_t *player_of(widget_t *win) { return page_state_of<video_player_t>(win, VIDEO_PLAYER_KEY); }

// State 1 (PLAY_PLAYING) matches none of the three tests, so playing shows no icon;
// QZ_play_status, 0 or 1, is passed straight in as a state.
static void show_play_icons(widget_t *win, int state)
{
    vesk_page_set_visible(win, "image_play", state == PLAY_PAUSED);
    vesk_page_set_visible(win, "image_forward", state == PLAY_FORWARD);
    vesk_page_set_visible(win, "image_rewind", state == PLAY_REWIND);
}

static void start_video(widget_t *win, int index)
{
    // Tab 2 is the video list; index and page are written back so the browser reopens on the page
    // of the file now playing.
    media_kind_t k = kind_of(2);
    *k.index = index;
    *k.current_page = page_of(index);
    // Cleared so the previous video's length is not used for the new one's progress bar or seeks.
    stUIStatus.u64VideoTotalFrames = 0;
    const char *name = name_at(k, index);
    char shown[VESK_MEDIA_NAME_LEN];
    shown_name(name, shown, sizeof shown);
    vesk_page_set_text(win, "label_video_name", shown);
    vesk_page_set_visible(win, "view_file_corrupted", FALSE);
    // The request gets the full name with its extension; only the label shows the shortened one.
    GUI_SEND_TAP_VIDEO_MSG(TAP_VIDEO_REPLAY, TAP_REPLAY_START, name);
    QZ_play_status = 1;
    show_play_icons(win, PLAY_PLAYING);
}

/* One seek step back or forward from the position reported last. */
static void seek(widget_t *win, int forward)
{
    uint64_t rate = stUIStatus.u8VideoCurrentFrames;
    // One step is rate frames. Forward with now 90, total 100 and rate 25: 100 - 90 < 25, so the
    // target is clamped to 100; with now 20 it is 45. The now > total test covers the unsigned
    // total - now wrapping. Rewind with now 20 gives 0, with now 60 gives 35.
    uint64_t now = stUIStatus.u64VideoCurrentFrames, total = stUIStatus.u64VideoTotalFrames;
    if (forward)
        stUIStatus.u64VideoForwardFrames = total - now < rate || now > total ? total : now + rate;
    else
        stUIStatus.u64VideoForwardFrames = now > rate ? now - rate : 0;
    // Sent only after the target has been stored in stUIStatus.
    GUI_SEND_VIDEO_FRAME_MSG(TAP_REWIND_FORWARD);
    show_play_icons(win, forward ? PLAY_FORWARD : PLAY_REWIND);
}

static ret_t on_icon_restore(const timer_info_t *timer)
{
    // The id is cleared first so a later remove_timer does not remove a timer that has already
    // ended by returning RET_REMOVE.
    video_player_t *p = player_of(WIDGET(timer->ctx));
    if (p != NULL) p->icon_timer_id = 0;
    show_play_icons(WIDGET(timer->ctx), QZ_play_status);
    return RET_REMOVE;
}

static ret_t on_seek_repeat(const timer_info_t *timer)
{
    const video_player_t *p = player_of(WIDGET(timer->ctx));
    // Both held-key timers share this callback; the direction comes from matching the firing id
    // against timer_forward_id, so any other id rewinds. RET_REPEAT keeps it running until the key
    // is released or the player jumps to another file.
    seek(WIDGET(timer->ctx), p != NULL && timer->id == p->timer_forward_id);
    return RET_REPEAT;
}

static void remove_timer(widget_t *win, uint32_t *id)
{
    // Zero means no timer; the id is zeroed even when nothing was removed.
    if (*id != 0) widget_remove_timer(win, *id);
    *id = 0;
}

static void stop_and_leave(void)
{
    GUI_SEND_TAP_VIDEO_MSG(TAP_VIDEO_REPLAY, TAP_REPLAY_STOP, NULL);
    leave_viewer();
}

static ret_t on_video_key(void *ctx, event_t *e)
{
    widget_t *win = WIDGET(ctx);
    key_event_t *key = key_event_cast(e);
    video_player_t *p = player_of(win);
    // Keys that carry no key data, or that arrive before the record exists, pass on unhandled.
    if (key == NULL || p == NULL) return RET_OK;
    media_kind_t k = kind_of(2);
    switch (key->key) {
    case GUI_KEY_MID_S:
        // Toggles between 0 and 1 and tells replay to pause or continue; the paused icon then
        // shows only when the status is 0.
        QZ_play_status = QZ_play_status ? 0 : 1;
        GUI_SEND_TAP_VIDEO_MSG(TAP_VIDEO_REPLAY, QZ_play_status ? TAP_REPLAY_CONTINUE : TAP_REPLAY_PAUSE, NULL);
        show_play_icons(win, QZ_play_status);
        break;
    case GUI_KEY_LEFT_S:
    case GUI_KEY_RIGHT_S:
        seek(win, key->key == GUI_KEY_RIGHT_S);
        remove_timer(win, &p->icon_timer_id);
        // A second short press within 500 ms replaces the pending restore, so the seek icon stays
        // until 500 ms after the last press.
        p->icon_timer_id = widget_add_timer(win, on_icon_restore, ICON_RESTORE_MS);
        break;
    case GUI_KEY_LEFT_L:
        // The id guard means a second held event adds no timer while one runs; the first seek
        // comes only when the timer first fires, 500 ms later.
        if (p->timer_rewind_id == 0) p->timer_rewind_id = widget_add_timer(win, on_seek_repeat, SEEK_REPEAT_MS);
        show_play_icons(win, PLAY_REWIND);
        break;
    case GUI_KEY_RIGHT_L:
        if (p->timer_forward_id == 0) p->timer_forward_id = widget_add_timer(win, on_seek_repeat, SEEK_REPEAT_MS);
        show_play_icons(win, PLAY_FORWARD);
        break;
    case GUI_KEY_FOCUS_UP_S:
    case GUI_KEY_FOCUS_DOWN_S: {
        // Up steps back and down forward, wrapping and skipping files deleted since the list was
        // read; the current file is tried last, so found equals the current index only when every
        // other file is gone, and then playback just continues.
        int found = find_existing(k, *k.index, key->key == GUI_KEY_FOCUS_UP_S ? -1 : 1, FALSE);
        if (found < 0) {
            // No file of the list exists any more: replay stops and the browser is told to list
            // again.
            stop_and_leave();
        } else if (found != *k.index) {
            // Held seeks end before the switch so they do not go on seeking in the new video.
            remove_timer(win, &p->timer_rewind_id);
            remove_timer(win, &p->timer_forward_id);
            GUI_SEND_TAP_VIDEO_MSG(TAP_VIDEO_REPLAY, TAP_REPLAY_STOP, NULL);
            start_video(win, found);
        }
        break;
    }
    case GUI_KEY_MID_L:
        stop_and_leave();
        break;
    case GUI_KEY_POWER_S:
        GUI_SEND_TAP_VIDEO_MSG(TAP_VIDEO_REPLAY, TAP_REPLAY_STOP, NULL);
        // The shared list is freed and the video index reset before going home, after the stop
        // request.
        free_list();
        QZ_video_index = 0;
        vesk_page_go_home();
        break;
    default:
        // Unhandled keys pass on; handled ones return RET_STOP so they go no further.
        return RET_OK;
    }
    return RET_STOP;
}

/* The releases of a held left or right end its repeating seek. */
static ret_t on_video_key_up(void *ctx, event_t *e)
{
    widget_t *win = WIDGET(ctx);
    key_event_t *key = key_event_cast(e);
    video_player_t *p = player_of(win);
    if (key == NULL || p == NULL) return RET_OK;
    // Only the releases of the long left and right keys are handled here; other key-ups pass on.
    if (key->key == GUI_KEY_LEFT_L_POP)
        remove_timer(win, &p->timer_rewind_id);
    else if (key->key == GUI_KEY_RIGHT_L_POP)
        remove_timer(win, &p->timer_forward_id);
    else
        return RET_OK;
    // Once the held seek ends, the icons follow the play state again.
    show_play_icons(win, QZ_play_status);
    return RET_STOP;
}

static ret_t on_replay_position(void *ctx, event_t *e)
{
    (void)e;
    widget_t *win = WIDGET(ctx);
    uint64_t now = stUIStatus.u64VideoCurrentFrames, total = stUIStatus.u64VideoTotalFrames;
    /* Shown 31 frames ahead: the picture is that far ahead of the report. */
    set_time_value(win, "label_play_time", "%02d:%02d", now + 31);
    widget_t *bar = vesk_page_widget(win, "progress_bar");
    // The integer division runs before the float cast: now 100 and total 3600 give (360000 +
    // 111600) / 3600 = 131. A total of 0 shows 0.
    if (bar != NULL) widget_set_value(bar, total != 0 ? (float)((now * 3600 + 111600) / total) : 0.0f);
    // Reaching the reported end stops replay and leaves, as a long middle press does.
    if (now == total) stop_and_leave();
    return RET_OK;
}

static ret_t on_replay_length(void *ctx, event_t *e)
{
    (void)e;
    // The total label uses the same minutes and seconds form as the position, with a leading
    // slash.
    set_time_value(WIDGET(ctx), "label_total_time", "/%02d:%02d", stUIStatus.u64VideoTotalFrames);
    return RET_OK;
}

static ret_t on_player_close(void *ctx, event_t *e)
{
    (void)e;
    /* The window's timers end with it. */
    video_player_t *p = player_of(WIDGET(ctx));
    // Zeroed so nothing run after close sees the ids of removed timers.
    if (p != NULL) *p = video_player_t();
    return RET_OK;
}

static ret_t bind_key_up(void *ctx, const void *data)
{
    widget_t *w = WIDGET(data);
    // Every named widget that widget_foreach visits gets the key-up handler with the window as
    // context; unnamed ones are skipped.
    if (w->name != NULL && *w->name != '\0') widget_on(w, EVT_KEY_UP, on_video_key_up, ctx);
    return RET_OK;
}

ret_t file_video_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // The record must exist before start_video and the handlers, all of which look it up.
    return_value_if_fail(page_state_new<video_player_t>(win, VIDEO_PLAYER_KEY) != NULL, RET_OOM);
    media_kind_t k = kind_of(2);
    // The stored index is tried first, then the files after it, wrapping.
    int found = find_existing(k, *k.index, 1, TRUE);
    if (found < 0) {
        // No playable file: a stop is sent and the page leaves without binding any handler.
        GUI_SEND_TAP_VIDEO_MSG(TAP_VIDEO_REPLAY, TAP_REPLAY_STOP, NULL);
        leave_viewer();
        return RET_OK;
    }
    start_video(win, found);
    // Handlers are bound only after playback has started; the position and length reports drive
    // the time labels, the bar and the end of file.
    vesk_page_bind_named_keys(win, on_video_key);
    widget_foreach(win, bind_key_up, win);
    static const int position_events[] = {UI_EV_REPLAY_POSITION};
    vesk_page_subscribe(win, position_events, ARRAY_SIZE(position_events), on_replay_position);
    static const int length_events[] = {UI_EV_REPLAY_LENGTH};
    vesk_page_subscribe(win, length_events, ARRAY_SIZE(length_events), on_replay_length);
    vesk_page_bind_close(win, on_player_close);
    return RET_OK;
}
