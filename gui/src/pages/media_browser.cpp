// The media browser ("file_menu").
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

// Grid geometry: three columns, each cell CELL_W by CELL_H pixels; used to place the selection
// frame.
#define GRID_COLUMNS 3
#define CELL_W 272
#define CELL_H 276
// How long a notice stays before its timer callback runs.
#define NOTICE_MS 1000
/* A video this short (in frames) cannot be played. */
#define VIDEO_MIN_FRAMES 29

/* ---- browser drawing ---- */

static void QZ_change_storage_size(widget_t *win)
{
    storage_show_usage(win, "label_storage_used_value", "label_storage_total_value", " ", "unit_gb");
}

// The storage line is hidden while a notice covers it and shown again by the notice's timer
// callback.
static void show_storage(widget_t *win, bool_t visible)
{
    vesk_page_set_visible(win, "label_storage_used", visible);
    vesk_page_set_visible(win, "label_storage_used_value", visible);
    vesk_page_set_visible(win, "label_storage_slash", visible);
    vesk_page_set_visible(win, "label_storage_total_value", visible);
    vesk_page_set_visible(win, "progress_bar", visible);
}

// current_kind gives pointers into the state of the current tab, so the writes below change that
// tab's index and pages.
static void QZ_updata_Thumbnail_Info(widget_t *win)
{
    media_kind_t k = current_kind();
    // An empty tab shows its empty picture, hides the grid and shows "1/1".
    if (*k.num == 0) {
        vesk_page_set_image(win, "image_no_file", k.type == FILE_PHOTO ? "QZ_img_empty" : "QZ_video_empty");
        vesk_page_set_visible(win, "image_no_file", TRUE);
        vesk_page_set_visible(win, "view_file_option", FALSE);
        vesk_page_set_text(win, "label_index_page", "1/1");
        return;
    }
    vesk_page_set_visible(win, "image_no_file", FALSE);
    vesk_page_set_visible(win, "view_file_option", TRUE);
    char text[64];
    snprintf(text, sizeof text, "%d/%d", *k.current_page, *k.total_page);
    vesk_page_set_text(win, "label_index_page", text);
    *k.last_page = *k.current_page;
    // First list position on the current page; for example page 2 starts at VESK_MEDIA_PAGE_FILES.
    int first = (*k.current_page - 1) * VESK_MEDIA_PAGE_FILES;
    for (int s = 0; s < VESK_MEDIA_PAGE_FILES; s++) {
        char label[32], image[32];
        snprintf(label, sizeof label, "label_FileName%d", s + 1);
        snprintf(image, sizeof image, "image_file_%d", s + 1);
        // Each slot is cleared first, so slots past the end of the list stay blank.
        vesk_page_set_text(win, label, "");
        vesk_page_set_visible(win, image, FALSE);
        const char *name = name_at(k, first + s);
        if (*name == '\0') continue;
        char shown[VESK_MEDIA_NAME_LEN], thumb[MEDIA_PATH_LEN];
        shown_name(name, shown, sizeof shown);
        vesk_page_set_text(win, label, shown);
        snprintf(thumb, sizeof thumb, "file://%s%s.jpg", VESK_MEDIA_THUMB_DIR, shown);
        /* A video's thumbnail is made after its recording: it may be missing. */
        if (k.type == FILE_VIDEO && access(thumb + strlen("file://"), F_OK) != 0) continue;
        vesk_page_set_image(win, image, thumb);
        vesk_page_set_visible(win, image, TRUE);
    }
}

// Fills the details of the file in focus and moves the frame onto it; nothing is done on an empty
// tab.
static void QZ_updata_File_Info(widget_t *win)
{
    media_kind_t k = current_kind();
    if (*k.num == 0) return;
    const char *name = name_at(k, *k.index);
    char shown[VESK_MEDIA_NAME_LEN], text[32];
    shown_name(name, shown, sizeof shown);
    vesk_page_set_text(win, "label_Type_value", k.type == FILE_PHOTO ? "BMP" : "MP4");
    vesk_page_set_text(win, "label_File_Name_value", shown);
    // Size in MB is bytes divided by 1,000,000 with one decimal; for example 2,500,000 bytes shows
    // "2.5".
    vesk_format_measure(text, sizeof text, "%.1f", Get_file_size(k.type, name) / 1000000.0, "", "unit_mb");
    vesk_page_set_text(win, "label_Size_value", text);
    // For a video the total-time query goes out here; the time label itself is written by
    // on_video_length.
    if (k.type == FILE_VIDEO) GUI_SEND_TAP_VIDEO_MSG(TAP_VIDEO_REPLAY, TAP_REPLAY_VEDIO_TOTAL_TIME, name);
    // Position of the focused file within its page; for example slot 4 is column 1, row 1, moving
    // the frame to (272, 276).
    int slot = *k.index % VESK_MEDIA_PAGE_FILES;
    widget_t *frame = vesk_page_widget(win, "view_file_sel");
    if (frame != NULL) widget_move(frame, (xy_t)(slot % GRID_COLUMNS * CELL_W), (xy_t)(slot / GRID_COLUMNS * CELL_H));
    for (int s = 0; s < VESK_MEDIA_PAGE_FILES; s++) {
        char label[32];
        snprintf(label, sizeof label, "label_FileName%d", s + 1);
        vesk_page_set_state(win, label, s == slot ? WIDGET_STATE_FOCUSED : WIDGET_STATE_NORMAL);
    }
}

static void draw_tabs(widget_t *win)
{
    // QZ_file_title_index is 2 for the video tab and 1 for the photo tab.
    bool_t videos = QZ_file_title_index == 2;
    vesk_page_set_image(win, "image_image_video", videos ? "tab_video_sel" : "tab_image_sel");
    vesk_page_set_state(win, "label_video", videos ? WIDGET_STATE_FOCUSED : WIDGET_STATE_NORMAL);
    vesk_page_set_state(win, "label_image", videos ? WIDGET_STATE_NORMAL : WIDGET_STATE_FOCUSED);
    vesk_page_set_visible(win, "label_Time", videos);
    // On the video tab the time value's visibility is left to show_details.
    if (!videos) vesk_page_set_visible(win, "label_Time_value", FALSE);
}

static void show_details(widget_t *win, bool_t visible)
{
    vesk_page_set_visible(win, "view_current_file", visible);
    vesk_page_set_visible(win, "label_File_Name_value", visible);
    vesk_page_set_visible(win, "label_Type_value", visible);
    vesk_page_set_visible(win, "label_Size_value", visible);
    // The time is shown only on the video tab.
    vesk_page_set_visible(win, "label_Time_value", visible && QZ_file_title_index == 2);
}

static void reset_details(widget_t *win)
{
    vesk_page_set_text(win, "label_File_Name_value", "");
    vesk_page_set_text(win, "label_Type_value", "");
    vesk_page_set_text(win, "label_Size_value", "");
    vesk_page_set_text(win, "label_Time_value", "00:00");
}

/* Level 1 with nothing in the tab: the empty picture, no grid, no details. */
static void to_empty_level(widget_t *win)
{
    // MENU_FILE sends keys to key_tabs.
    QZ_file_default_index = MENU_FILE;
    vesk_page_set_visible(win, "view_file_sel", FALSE);
    show_details(win, FALSE);
    reset_details(win);
    for (int s = 0; s < VESK_MEDIA_PAGE_FILES; s++) {
        char label[32];
        snprintf(label, sizeof label, "label_FileName%d", s + 1);
        vesk_page_set_state(win, label, WIDGET_STATE_NORMAL);
    }
    QZ_updata_Thumbnail_Info(win);
}

/* Level 2 on the current file: frame, details and grid drawn again. */
static void to_grid_level(widget_t *win)
{
    // MENU_LIST sends keys to key_grid.
    QZ_file_default_index = MENU_LIST;
    vesk_page_set_visible(win, "view_file_option", TRUE);
    vesk_page_set_visible(win, "view_file_sel", TRUE);
    show_details(win, TRUE);
    QZ_updata_Thumbnail_Info(win);
    QZ_updata_File_Info(win);
}

static void relist(widget_t *win)
{
    // s_need_reanchor is raised before the list is read again. The level then follows whether the
    // current tab still has any file.
    s_need_reanchor = 1;
    get_file_list_info();
    if (*current_kind().num > 0)
        to_grid_level(win);
    else
        to_empty_level(win);
}

/* ---- browser notices ---- */

static void hide_popups(widget_t *win)
{
    vesk_page_set_visible(win, "view_file_display_delete", FALSE);
    vesk_page_set_visible(win, "view_delete_file", FALSE);
}

// One-shot: returning RET_REMOVE stops the timer after the notice is hidden.
static ret_t on_corrupted_timer(const timer_info_t *timer)
{
    widget_t *win = WIDGET(timer->ctx);
    vesk_page_set_visible(win, "view_file_corrupted", FALSE);
    show_storage(win, TRUE);
    return RET_REMOVE;
}

// Unlike the corrupted notice, this one also lists the files again and refreshes the storage
// figures once it is hidden.
static ret_t on_missing_timer(const timer_info_t *timer)
{
    widget_t *win = WIDGET(timer->ctx);
    vesk_page_set_visible(win, "view_file_corrupted", FALSE);
    relist(win);
    QZ_change_storage_size(win);
    show_storage(win, TRUE);
    return RET_REMOVE;
}

// The callback passed in decides what follows the one-second notice.
static void show_notice(widget_t *win, timer_func_t then)
{
    vesk_page_set_visible(win, "view_file_corrupted", TRUE);
    show_storage(win, FALSE);
    widget_add_timer(win, then, NOTICE_MS);
}

/* The file in focus has gone since the listing (taken off over USB, or by
 * the phone): say so, then list again keeping the others by name. */
static void missing_file(widget_t *win)
{
    hide_popups(win);
    show_notice(win, on_missing_timer);
}

// QZ_file_default_play_index 1..3 focuses display, delete or exit in that order.
static void draw_popup(widget_t *win)
{
    static const char *const rows[][2] = {
        {"view_display", "label_display"}, {"view_delete", "label_delete"}, {"view_exit", "label_exit"}};
    for (int r = 0; r < 3; r++) {
        const char *state = r + 1 == QZ_file_default_play_index ? WIDGET_STATE_FOCUSED : WIDGET_STATE_NORMAL;
        vesk_page_set_state(win, rows[r][0], state);
        vesk_page_set_state(win, rows[r][1], state);
    }
}

static void draw_confirmation(widget_t *win)
{
    // QZ_file_default_delete_index is 1 for OK and 0 for Cancel.
    bool_t ok = QZ_file_default_delete_index == 1;
    vesk_page_set_state(win, "view_OK", ok ? WIDGET_STATE_FOCUSED : WIDGET_STATE_NORMAL);
    vesk_page_set_state(win, "label_OK", ok ? WIDGET_STATE_FOCUSED : WIDGET_STATE_NORMAL);
    vesk_page_set_state(win, "view_Cancel", ok ? WIDGET_STATE_NORMAL : WIDGET_STATE_FOCUSED);
    vesk_page_set_state(win, "label_Cancel", ok ? WIDGET_STATE_NORMAL : WIDGET_STATE_FOCUSED);
}

/* The confirmation takes the pop-up's place rather than lying over it, and
 * hands it back on Cancel or back. */
static void show_confirmation(widget_t *win, bool_t on)
{
    QZ_file_default_index = on ? MENU_DELETE_CHOOSE : MENU_PLAY_DELETE;
    if (on) {
        // Each time it opens, the confirmation starts on OK.
        QZ_file_default_delete_index = 1;
        draw_confirmation(win);
    }
    vesk_page_set_visible(win, "view_file_display_delete", !on);
    vesk_page_set_visible(win, "view_delete_file", on);
}

/* ---- browser keys ---- */

int QZ_menu_list_navigate(int i, int n, uint32_t key)
{
    // Moves focus in a wrapping grid of n files and returns the new index; n of zero or less gives
    // 0. Up from the top row goes to the same column in the last row, or to the last file if that
    // column is short there. For example, with n = 7, up from 1 gives 6. Down past the end goes to
    // the last file, or from the last row back to the top of its column; left and right wrap at
    // the ends.
    if (n <= 0) return 0;
    int column = i % GRID_COLUMNS, last_row = (n - 1) / GRID_COLUMNS;
    switch (key) {
    case GUI_KEY_FOCUS_UP_S: {
        if (i >= GRID_COLUMNS) return i - GRID_COLUMNS;
        int below = last_row * GRID_COLUMNS + column;
        return below < n ? below : n - 1;
    }
    case GUI_KEY_FOCUS_DOWN_S:
        if (i + GRID_COLUMNS < n) return i + GRID_COLUMNS;
        return i / GRID_COLUMNS == last_row ? column : n - 1;
    case GUI_KEY_LEFT_S:
        return i <= 0 ? n - 1 : i - 1;
    case GUI_KEY_RIGHT_S:
        return i >= n - 1 ? 0 : i + 1;
    default:
        return i;
    }
}

// The page follows the new index; when it differs from the page last drawn the grid is redrawn,
// and the details always are.
static void navigate(widget_t *win, uint32_t key)
{
    media_kind_t k = current_kind();
    *k.index = QZ_menu_list_navigate(*k.index, *k.num, key);
    *k.current_page = page_of(*k.index);
    if (*k.current_page != *k.last_page) QZ_updata_Thumbnail_Info(win);
    QZ_updata_File_Info(win);
}

static void key_tabs(widget_t *win, uint32_t key)
{
    media_kind_t k = current_kind();
    switch (key) {
    case GUI_KEY_MID_S:
    case GUI_KEY_FOCUS_DOWN_S:
        // The grid cannot be entered on an empty tab.
        if (*k.num == 0) break;
        QZ_file_default_index = MENU_LIST;
        QZ_updata_File_Info(win);
        vesk_page_set_visible(win, "view_file_sel", TRUE);
        vesk_page_set_text(win, "label_currnent_file",
                           locale_info_tr(locale_info(), k.type == FILE_PHOTO ? "Image " : "Video"));
        show_details(win, TRUE);
        break;
    case GUI_KEY_LEFT_S:
    case GUI_KEY_RIGHT_S: {
        // Switching tabs starts the new tab at its first file and page and closes any open pop-up.
        QZ_file_title_index = QZ_file_title_index == 1 ? 2 : 1;
        media_kind_t n = current_kind();
        *n.index = 0;
        *n.current_page = 1;
        vesk_page_set_visible(win, "view_file_display_delete", FALSE);
        draw_tabs(win);
        QZ_updata_Thumbnail_Info(win);
        break;
    }
    case GUI_KEY_MID_L:
        // A long press frees the list before leaving.
        free_list();
        navigator_back();
        break;
    default:
        break;
    }
}

static void key_grid(widget_t *win, uint32_t key)
{
    switch (key) {
    case GUI_KEY_FOCUS_UP_S:
    case GUI_KEY_FOCUS_DOWN_S:
    case GUI_KEY_LEFT_S:
    case GUI_KEY_RIGHT_S:
        navigate(win, key);
        break;
    case GUI_KEY_MID_S:
        QZ_file_default_index = MENU_PLAY_DELETE;
        QZ_file_default_play_index = 1;
        draw_popup(win);
        vesk_page_set_visible(win, "view_file_display_delete", TRUE);
        break;
    // A long press goes back to the tab level, dropping the frame and focus; the detail texts are
    // kept, only hidden.
    case GUI_KEY_MID_L:
        QZ_file_default_index = MENU_FILE;
        vesk_page_set_visible(win, "view_file_sel", FALSE);
        for (int s = 0; s < VESK_MEDIA_PAGE_FILES; s++) {
            char label[32];
            snprintf(label, sizeof label, "label_FileName%d", s + 1);
            vesk_page_set_state(win, label, WIDGET_STATE_NORMAL);
        }
        show_details(win, FALSE);
        break;
    default:
        break;
    }
}

static void open_current(widget_t *win)
{
    media_kind_t k = current_kind();
    if (k.type == FILE_PHOTO) {
        navigator_to("file_image");
    } else if (stUIStatus.u64VideoTotalFrames > VIDEO_MIN_FRAMES) {
        navigator_to("file_video");
    } else {
        show_notice(win, on_corrupted_timer);
    }
}

static void key_popup(widget_t *win, uint32_t key)
{
    media_kind_t k = current_kind();
    // Existence is checked on every key at this level, but it matters only for display and delete;
    // exit is handled before it.
    bool_t exists = file_exists(k.type, name_at(k, *k.index));
    switch (key) {
    case GUI_KEY_FOCUS_UP_S:
        // Up and down wrap within 1..3.
        QZ_file_default_play_index = QZ_file_default_play_index <= 1 ? 3 : QZ_file_default_play_index - 1;
        draw_popup(win);
        break;
    case GUI_KEY_FOCUS_DOWN_S:
        QZ_file_default_play_index = QZ_file_default_play_index >= 3 ? 1 : QZ_file_default_play_index + 1;
        draw_popup(win);
        break;
    case GUI_KEY_MID_L:
        QZ_file_default_index = MENU_LIST;
        vesk_page_set_visible(win, "view_file_display_delete", FALSE);
        break;
    case GUI_KEY_MID_S:
        if (QZ_file_default_play_index == 3) {
            vesk_page_set_visible(win, "view_file_display_delete", FALSE);
            QZ_file_default_index = MENU_LIST;
        } else if (!exists) {
            missing_file(win);
        } else if (QZ_file_default_play_index == 1) {
            open_current(win);
        } else {
            show_confirmation(win, TRUE);
        }
        break;
    default:
        break;
    }
}

/* The whole name from the list (up to 63 characters) goes to the delete:
 * a shortened copy would name another file or none. */
static void delete_current(widget_t *win)
{
    media_kind_t k = current_kind();
    const char *name = name_at(k, *k.index);
    // The file is checked again, since it may have gone while the confirmation was open.
    if (!file_exists(k.type, name)) {
        missing_file(win);
        return;
    }
    char whole[VESK_MEDIA_NAME_LEN];
    snprintf(whole, sizeof whole, "%s", name);
    Remove_file(k.type, whole);
    hide_popups(win);
    relist(win);
    QZ_change_storage_size(win);
}

static void key_confirmation(widget_t *win, uint32_t key)
{
    switch (key) {
    case GUI_KEY_FOCUS_UP_S:
    case GUI_KEY_FOCUS_DOWN_S:
    case GUI_KEY_LEFT_S:
    case GUI_KEY_RIGHT_S:
        // Any arrow key toggles between OK and Cancel.
        QZ_file_default_delete_index = QZ_file_default_delete_index ? 0 : 1;
        draw_confirmation(win);
        break;
    case GUI_KEY_MID_L:
        // A long press returns to the pop-up without deleting.
        show_confirmation(win, FALSE);
        break;
    case GUI_KEY_MID_S:
        if (QZ_file_default_delete_index == 1)
            delete_current(win);
        else
            show_confirmation(win, FALSE);
        break;
    default:
        break;
    }
}

static ret_t on_browser_key(void *ctx, event_t *e)
{
    widget_t *win = WIDGET(ctx);
    key_event_t *key = key_event_cast(e);
    if (key == NULL) return RET_OK;
    // A short power press leaves for home from any level, freeing the list first.
    if (key->key == GUI_KEY_POWER_S) {
        free_list();
        vesk_page_go_home();
        return RET_OK;
    }
    // QZ_file_default_index is the level that receives keys; any other value ignores them.
    switch (QZ_file_default_index) {
    case MENU_FILE:
        key_tabs(win, key->key);
        break;
    case MENU_LIST:
        key_grid(win, key->key);
        break;
    case MENU_PLAY_DELETE:
        key_popup(win, key->key);
        break;
    case MENU_DELETE_CHOOSE:
        key_confirmation(win, key->key);
        break;
    default:
        break;
    }
    return RET_OK;
}

static ret_t on_video_length(void *ctx, event_t *e)
{
    (void)e;
    // The label is formatted from the frame count as minutes and seconds.
    set_time_value(WIDGET(ctx), "label_Time_value", "%02d:%02d", stUIStatus.u64VideoTotalFrames);
    return RET_OK;
}

/* The viewer or the player closes: the files may have changed. */
static ret_t on_file_list_changed(void *ctx, event_t *e)
{
    (void)e;
    // Unlike relist, a non-empty tab keeps its level; only the page is recomputed from the kept
    // index before the grid and details are redrawn.
    widget_t *win = WIDGET(ctx);
    s_need_reanchor = 1;
    get_file_list_info();
    media_kind_t k = current_kind();
    if (*k.num > 0) {
        vesk_page_set_visible(win, "view_file_option", TRUE);
        vesk_page_set_visible(win, "view_file_sel", TRUE);
        vesk_page_set_visible(win, "view_current_file", TRUE);
        *k.current_page = page_of(*k.index);
        *k.last_page = *k.current_page;
        QZ_updata_Thumbnail_Info(win);
        QZ_updata_File_Info(win);
    } else {
        to_empty_level(win);
    }
    QZ_change_storage_size(win);
    return RET_OK;
}

static ret_t on_browser_destroy(void *ctx, event_t *e)
{
    (void)ctx, (void)e;
    // The flag and the list are cleared, so the next opening starts fresh.
    s_need_reanchor = 0;
    free_list();
    return RET_REMOVE;
}

ret_t file_menu_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // The image manager is emptied first; a failure is only printed and the browser opens anyway.
    ret_t ret = image_manager_unload_all(image_manager());
    if (ret != RET_OK) printf("image_manager_unload_all ret = %d error!!!\n", ret);
    widget_t *used = vesk_page_widget(win, "label_storage_used");
    if (used != NULL) {
        // Scrolling settings for the storage label, so it scrolls without focus.
        widget_set_prop_bool(used, "loop", TRUE);
        widget_set_prop_float(used, "speed", 0.04f);
        widget_set_prop_bool(used, "only_parent_focus", FALSE);
        widget_set_prop_bool(used, "only_focus", FALSE);
        widget_set_prop_int(used, "lull", 1000);
    }
    s_need_reanchor = 0;
    free_list();
    QZ_file_default_index = MENU_FILE;
    QZ_photos_index = QZ_video_index = 0;
    QZ_photos_current_page = QZ_video_current_page = 1;
    QZ_photos_last_page = QZ_video_last_page = 1;
    // The browser opens on the video tab, with both tabs at their first file and page.
    QZ_file_title_index = 2;
    draw_tabs(win);
    // The list must be read before the grid can be drawn from it.
    get_file_list_info();
    QZ_updata_Thumbnail_Info(win);
    reset_details(win);
    QZ_change_storage_size(win);
    vesk_page_set_visible(win, "view_file_sel", FALSE);
    hide_popups(win);
    vesk_page_set_visible(win, "view_file_corrupted", FALSE);
    show_details(win, FALSE);
    show_storage(win, TRUE);
    /* On the window, not its children: they end with the window. */
    static const int length_events[] = {UI_EV_REPLAY_LENGTH};
    vesk_page_subscribe(win, length_events, ARRAY_SIZE(length_events), on_video_length);
    static const int list_events[] = {UI_EV_FILE_LIST};
    vesk_page_subscribe(win, list_events, ARRAY_SIZE(list_events), on_file_list_changed);
    // Keys and destruction are handled on the window, with the window itself passed as context.
    widget_on(win, EVT_KEY_DOWN, on_browser_key, win);
    widget_on(win, EVT_DESTROY, on_browser_destroy, win);
    vesk_page_bind_close(win, NULL);
    return RET_OK;
}
