// The browser state and the list of files the media pages share.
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

int32_t QZ_photos_last_page = 1, QZ_video_last_page = 1;
int32_t QZ_file_title_index = 2;
int32_t QZ_file_default_index = MENU_FILE;
int32_t QZ_file_default_play_index = 1;
int32_t QZ_file_default_delete_index = 1;
uint8_t QZ_play_status;

/* ---- the current tab's list ---- */

media_kind_t kind_of(int tab)
{
    if (tab == 1)
        return {FILE_PHOTO,          &QZ_photo_num, &QZ_photos_index, &QZ_photos_current_page, &QZ_photos_total_page,
                &QZ_photos_last_page};
    return {FILE_VIDEO,           &QZ_video_num,      &QZ_video_index, &QZ_video_current_page,
            &QZ_video_total_page, &QZ_video_last_page};
}

media_kind_t current_kind(void) { return kind_of(QZ_file_title_index); }

/* The file name at index i of a kind; "" outside the list. */
const char *name_at(const media_kind_t &k, int i)
{
    if (QZ_file_info == NULL || i < 0 || i >= *k.num) return "";
    return k.type == FILE_PHOTO ? QZ_file_info[i].photo_name : QZ_file_info[i].video_name;
}

/* The name less its extension (its last four characters). */
/* File names come from the Media partition, written by the PC as well:
 * any UTF-8. */
void shown_name(const char *name, char *out, size_t size)
{
    size_t n = strlen(name);
    n = n >= 4 ? n - 4 : 0;
    vesk_utf8_format(out, size, "%.*s", (int)n, name);
}

bool_t file_exists(int type, const char *name)
{
    if (name == NULL || *name == '\0') return FALSE;
    char path[MEDIA_PATH_LEN];
    if (type == FILE_PHOTO)
        snprintf(path, sizeof path, "%s%s", VESK_MEDIA_PHOTO_DIR, name);
    else
        snprintf(path, sizeof path, "%s/%s", VESK_MEDIA_VIDEO_DIR, name);
    return access(path, F_OK) == 0;
}

void free_list(void)
{
    free(QZ_file_info);
    QZ_file_info = NULL;
    QZ_photo_num = 0;
    QZ_video_num = 0;
}

int page_of(int index) { return index / VESK_MEDIA_PAGE_FILES + 1; }

/* The file list changed under a viewer or player: the browser lists again. */
void raise_list_changed(void)
{
    event_t e = event_init(UI_EVT(UI_EV_FILE_LIST), NULL);
    widget_dispatch(window_manager(), &e);
}

void set_time_value(widget_t *win, const char *name, const char *format, uint64_t frames)
{
    uint16_t rate = stUIStatus.u8VideoCurrentFrames;
    uint64_t seconds = rate != 0 ? frames * 10 / rate : 0;
    char text[32];
    snprintf(text, sizeof text, format, (int)(seconds / 60 % 60), (int)(seconds % 60));
    vesk_page_set_text(win, name, text);
}

/* ---- viewer and player: finding an existing file ---- */

/* From index (itself first when with_self) in direction dir, wrapping: the
 * first file that still exists, or -1 after count tries. */
int find_existing(const media_kind_t &k, int index, int dir, bool_t with_self)
{
    int n = *k.num;
    if (n <= 0) return -1;
    int i = index;
    if (with_self && i >= 0 && i < n && file_exists(k.type, name_at(k, i))) return i;
    for (int tries = 0; tries < n; tries++) {
        i = ((i + dir) % n + n) % n;
        if (file_exists(k.type, name_at(k, i))) return i;
    }
    return -1;
}

void leave_viewer(void)
{
    raise_list_changed();
    navigator_back();
}
