// What the media browser, the photo viewer and the video player share: the
// current tab's list of files and the ways through it. Internal to the three
// pages.
#pragma once

#include <stdint.h>

#include "awtk.h"

/* Paths of the media folders with a name of up to 63 characters. */
#define MEDIA_PATH_LEN 160

typedef struct {
    int type; /* FILE_PHOTO or FILE_VIDEO */
    int32_t *num, *index, *current_page, *total_page, *last_page;
} media_kind_t;

media_kind_t kind_of(int tab);
media_kind_t current_kind(void);
const char *name_at(const media_kind_t &k, int i);
void shown_name(const char *name, char *out, size_t size);
bool_t file_exists(int type, const char *name);
void free_list(void);
int page_of(int index);
void raise_list_changed(void);
void set_time_value(widget_t *win, const char *name, const char *format, uint64_t frames);
int find_existing(const media_kind_t &k, int index, int dir, bool_t with_self);
void leave_viewer(void);
