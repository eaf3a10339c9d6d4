// The photo viewer ("file_image").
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

/* ---- photo viewer ---- */

static void show_photo(widget_t *win, int index)
{
    // Index and page go back into the photo tab's state so the browser returns to this photo's
    // page.
    media_kind_t k = kind_of(1);
    *k.index = index;
    *k.current_page = page_of(index);
    const char *name = name_at(k, index);
    char path[MEDIA_PATH_LEN], shown[VESK_MEDIA_NAME_LEN];
    snprintf(path, sizeof path, "file://%s%s", VESK_MEDIA_PHOTO_DIR, name);
    shown_name(name, shown, sizeof shown);
    vesk_page_set_image(win, "image_photo", path);
    vesk_page_set_text(win, "label_video_name", shown);
}

static ret_t on_photo_key(void *ctx, event_t *e)
{
    widget_t *win = WIDGET(ctx);
    key_event_t *key = key_event_cast(e);
    if (key == NULL) return RET_OK;
    media_kind_t k = kind_of(1);
    switch (key->key) {
    case GUI_KEY_FOCUS_UP_S:
    case GUI_KEY_FOCUS_DOWN_S: {
        // Up goes back and down forward, wrapping past deleted files; when none is left the viewer
        // leaves and the browser lists again.
        int found = find_existing(k, *k.index, key->key == GUI_KEY_FOCUS_UP_S ? -1 : 1, FALSE);
        if (found < 0)
            leave_viewer();
        else
            show_photo(win, found);
        break;
    }
    case GUI_KEY_POWER_S:
        // Power frees the shared list and resets the photo index before going home.
        free_list();
        QZ_photos_index = 0;
        vesk_page_go_home();
        break;
    case GUI_KEY_MID_S:
    // A short or a long middle press both return to the browser.
    case GUI_KEY_MID_L:
        leave_viewer();
        break;
    default:
        return RET_OK;
    }
    return RET_STOP;
}

ret_t file_image_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // Keys are bound before the search for a file.
    vesk_page_bind_named_keys(win, on_photo_key);
    media_kind_t k = kind_of(1);
    // The stored index is tried first, then the files after it, wrapping.
    int found = find_existing(k, *k.index, 1, TRUE);
    if (found < 0) {
        leave_viewer();
        return RET_OK;
    }
    show_photo(win, found);
    return RET_OK;
}
