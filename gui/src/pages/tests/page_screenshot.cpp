/*
 * Checks the rendered screen and the widget tree in the page tests. Screenshot checks render the
 * framebuffer and compare it pixel by pixel with a reference PNG; on failure they write the actual
 * image and a diff to the failure folder, and VESK_UPDATE_SCREENSHOTS rewrites the references. The
 * layout checks walk a window's widgets. The text checks all go through measure, which places each
 * label's text in its content box, and the overlap checks go through the painting widgets that
 * collect_panels gathers. Each check returns one line per finding and an empty string when it
 * finds none.
 */
#include "page_screenshot.h"

#include <png.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "awtk_host.h"

namespace page_screenshot {

std::string reference_dir(void) { return PAGE_SCREENSHOT_REF_DIR; }

std::string failure_dir(void)
{
    // A non-empty VESK_SCREENSHOT_OUT replaces the built-in failure folder; an empty one is
    // ignored.
    const char *env = getenv("VESK_SCREENSHOT_OUT");
    return env != nullptr && *env != '\0' ? env : PAGE_SCREENSHOT_OUT_DIR;
}

bool read_png(const std::string &path, std::vector<uint8_t> *rgba, uint32_t *w, uint32_t *h)
{
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // The format is set after the header is read, so libpng converts any PNG to 8-bit RGBA, and
    // PNG_IMAGE_SIZE gives w*h*4 bytes for it.
    img.format = PNG_FORMAT_RGBA;
    rgba->resize(PNG_IMAGE_SIZE(img));
    *w = img.width;
    *h = img.height;
    if (png_image_finish_read(&img, NULL, rgba->data(), 0, NULL) == 0) {
        png_image_free(&img);
        return false;
    }
    return true;
}

bool write_png(const std::string &path, const uint8_t *rgba, uint32_t w, uint32_t h)
{
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means packed rows of w*4 bytes.
    return png_image_write_to_file(&img, path.c_str(), 0, rgba, 0, NULL) != 0;
}

static void make_dirs(const std::string &dir)
{
    // Makes each prefix that ends before a '/' and then the whole path. For "a/b/c" that is "a",
    // "a/b", "a/b/c". Starting at 1 skips the empty prefix of an absolute path; mkdir errors, such
    // as a folder that exists, are ignored.
    for (size_t at = 1; at <= dir.size(); at++)
        if (at == dir.size() || dir[at] == '/') mkdir(dir.substr(0, at).c_str(), 0755);
}

/* Differing pixels red, equal ones a dimmed grey of the reference. */
static std::vector<uint8_t> diff_image(const std::vector<uint8_t> &want, const std::vector<uint8_t> &got,
                                       const std::vector<bool> &differs)
{
    std::vector<uint8_t> out(got.size());
    for (size_t p = 0; p < differs.size(); p++) {
        uint8_t *o = &out[p * 4];
        if (differs[p]) {
            o[0] = 255, o[1] = 0, o[2] = 0;
        } else {
            const uint8_t *s = &want[p * 4];
            // Equal pixels get the mean of the reference's colour divided by 4. For example,
            // (200,100,60) has mean 120 and comes out as 30, so the red differences stand out.
            o[0] = o[1] = o[2] = (uint8_t)((s[0] + s[1] + s[2]) / 3 / 4);
        }
        o[3] = 255;
    }
    return out;
}

static ::testing::AssertionResult compare(const std::vector<uint8_t> &got, uint32_t w, uint32_t h,
                                          const std::string &ref_dir, const std::string &name, const options &opt)
{
    std::string ref = ref_dir + "/" + name + ".png";

    const char *update = getenv("VESK_UPDATE_SCREENSHOTS");
    // Any value but "0" makes the screen the new reference and passes the check.
    if (update != nullptr && strcmp(update, "0") != 0) {
        make_dirs(ref_dir);
        if (!write_png(ref, got.data(), w, h)) return ::testing::AssertionFailure() << "cannot write " << ref;
        return ::testing::AssertionSuccess() << "rewrote " << ref;
    }

    std::string out_dir = failure_dir();
    std::string actual = out_dir + "/" + name + ".png", diff = out_dir + "/" + name + ".diff.png";
    std::vector<uint8_t> want;
    uint32_t ww = 0, wh = 0;
    if (!read_png(ref, &want, &ww, &wh)) {
        make_dirs(out_dir);
        write_png(actual, got.data(), w, h);
        return ::testing::AssertionFailure() << "no reference " << ref << "; the screen is in " << actual
                                             << " (VESK_UPDATE_SCREENSHOTS=1 makes it the reference)";
    }
    if (ww != (uint32_t)w || wh != (uint32_t)h) {
        make_dirs(out_dir);
        write_png(actual, got.data(), w, h);
        return ::testing::AssertionFailure() << "reference " << ref << " is " << ww << "x" << wh << ", the screen " << w
                                             << "x" << h << "; see " << actual;
    }
    // A pixel differs when any of its four channels, alpha included, is off by more than the
    // tolerance; the break counts each pixel once. With tolerance 2, a channel of 13 against 10
    // differs.
    std::vector<bool> differs((size_t)w * h);
    size_t count = 0;
    for (size_t p = 0; p < differs.size(); p++) {
        for (int c = 0; c < 4; c++) {
            if (abs((int)want[p * 4 + c] - (int)got[p * 4 + c]) > opt.channel_tolerance) {
                differs[p] = true;
                count++;
                break;
            }
        }
    }
    // Up to max_pixels differing pixels still pass, and nothing is written then.
    if (count <= opt.max_pixels) return ::testing::AssertionSuccess();
    make_dirs(out_dir);
    write_png(actual, got.data(), w, h);
    std::vector<uint8_t> d = diff_image(want, got, differs);
    write_png(diff, d.data(), w, h);
    return ::testing::AssertionFailure() << count << " pixels differ from " << ref << "; rendered " << actual
                                         << ", differences " << diff;
}

/* The framebuffer after a render, or an empty vector. */
static std::vector<uint8_t> render(wh_t *w, wh_t *h)
{
    // The framebuffer is copied, w*h*4 bytes; an empty vector tells callers that nothing rendered.
    if (awtk_host_render() != RET_OK) return {};
    const uint8_t *fb = awtk_host_framebuffer(w, h);
    if (fb == nullptr) return {};
    return std::vector<uint8_t>(fb, fb + (size_t)*w * *h * 4);
}

::testing::AssertionResult matches_in(const std::string &ref_dir, const std::string &name, const options &opt)
{
    wh_t w = 0, h = 0;
    std::vector<uint8_t> got = render(&w, &h);
    if (got.empty()) return ::testing::AssertionFailure() << "the screen did not render";
    return compare(got, w, h, ref_dir, name, opt);
}

::testing::AssertionResult matches(const std::string &name, const options &opt)
{
    return matches_in(reference_dir(), name, opt);
}

::testing::AssertionResult matches_on_scene(const std::string &name, const thermal_scene_settings &scene,
                                            const options &opt)
{
    wh_t w = 0, h = 0;
    std::vector<uint8_t> got = render(&w, &h);
    if (got.empty()) return ::testing::AssertionFailure() << "the screen did not render";
    ::testing::AssertionResult r = compare(got, w, h, reference_dir(), name, opt);
    const char *update = getenv("VESK_UPDATE_SCREENSHOTS");
    // A pass outside update mode returns at once. A failure, or update mode, also writes the scene
    // picture.
    if (r && (update == nullptr || strcmp(update, "0") == 0)) return r;
    std::vector<uint8_t> video((size_t)w * h * 4);
    thermal_scene_render(&scene, video.data(), w, h);
    /* The GUI's colours are premultiplied by its alpha. */
    for (size_t p = 0; p < (size_t)w * h; p++) {
        uint8_t *v = &video[p * 4];
        const uint8_t *g = &got[p * 4];
        // Composites the GUI over the scene: v = min(255, g + v*(255-a)/255, rounded). With g 100,
        // a 128 and v 200: (200*127+127)/255 = 100, so 200.
        for (int c = 0; c < 3; c++) v[c] = (uint8_t)std::min(255, g[c] + (v[c] * (255 - g[3]) + 127) / 255);
    }
    std::string out_dir = failure_dir(), shown = out_dir + "/" + name + ".scene.png";
    make_dirs(out_dir);
    write_png(shown, video.data(), w, h);
    return r << "; as the scope shows it: " << shown;
}

double clear_fraction(int x, int y, int w, int h)
{
    // The share of fully clear pixels (alpha 0) in the rectangle: 25 clear pixels out of 10x10
    // gives 0.25. Returns -1 when nothing renders or the rectangle leaves the framebuffer.
    if (awtk_host_render() != RET_OK) return -1;
    wh_t fw = 0, fh = 0;
    const uint8_t *fb = awtk_host_framebuffer(&fw, &fh);
    if (fb == nullptr || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > fw || y + h > fh) return -1;
    size_t clear = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) clear += fb[((size_t)j * fw + i) * 4 + 3] == 0;
    return (double)clear / ((double)w * h);
}

static void check_widget(widget_t *w, std::string *out)
{
    // An image counts as missing when the image manager cannot load it.
    const char *image = widget_get_prop_str(w, WIDGET_PROP_IMAGE, nullptr);
    if (image != nullptr && *image != '\0') {
        bitmap_t bmp;
        if (image_manager_get_bitmap(image_manager(), image, &bmp) != RET_OK)
            *out += std::string("image \"") + image + "\" of \"" + (w->name != nullptr ? w->name : "") + "\"\n";
    }
    /* The locale hands the key itself back when it has no text for it. */
    if (w->tr_text != nullptr && *w->tr_text != '\0' && locale_info_tr(locale_info(), w->tr_text) == w->tr_text)
        *out += std::string("text \"") + w->tr_text + "\" of \"" + (w->name != nullptr ? w->name : "") + "\"\n";
    WIDGET_FOR_EACH_CHILD_BEGIN(w, child, i)
    check_widget(child, out);
    WIDGET_FOR_EACH_CHILD_END();
}

// Follows the parents up to the top; opacity is not looked at here.
static bool shown(widget_t *w)
{
    for (; w != nullptr; w = w->parent)
        if (!w->visible) return false;
    return true;
}

static const char *name_of(widget_t *w) { return w->name != nullptr ? w->name : ""; }

static bool is_type(widget_t *w, const char *type) { return w->vt != nullptr && strcmp(w->vt->type, type) == 0; }

/* Where a label's text stands: its content box (the widget less its
 * style's margins), the text's width and lines in its font. */
struct text_box {
    widget_t *w;
    std::string text;
    int size;           /* font size */
    std::string colour; /* of the text */
    float width;        /* of the text on one line */
    int lines;          /* a wrapping label's lines; 1 otherwise */
    int x, y, cw, ch;   /* content box on the screen */
    bool scrolls;       /* a scrolling label runs its text through its box */
    /* The text as drawn: left, right, top and bottom on the screen. */
    float x0, x1, y0, y1;
};

static int style_int(widget_t *w, const char *id, int def) { return widget_get_style_int(w, id, def); }

/* An alignment as the theme writes it (a word or its number). */
static int style_align(widget_t *w, const char *id, int def)
{
    // A word from the table maps to its constant; anything else is read as a number, and an
    // unknown word reads 0.
    const char *v = widget_get_style_str(w, id, nullptr);
    if (v == nullptr) return def;
    const struct {
        const char *word;
        int value;
    } words[] = {{"left", ALIGN_H_LEFT},  {"right", ALIGN_H_RIGHT}, {"center", ALIGN_H_CENTER},
                 {"top", ALIGN_V_TOP},    {"bottom", ALIGN_V_BOTTOM}, {"middle", ALIGN_V_MIDDLE}};
    for (const auto &x : words)
        if (strcmp(v, x.word) == 0) return x.value;
    return atoi(v);
}

/* The text box of a label or scrolling label with text, per the toolkit's
 * drawing: aligned in its content box, a line of font size height. */
static bool measure(widget_t *w, canvas_t *c, text_box *b)
{
    // Only labels and "hscroll_label" widgets with text count; text beyond 255 bytes is cut off,
    // and the font size defaults to 18.
    bool label = is_type(w, WIDGET_TYPE_LABEL), scrolls = is_type(w, "hscroll_label");
    if (!label && !scrolls) return false;
    char text[256];
    widget_get_text_utf8(w, text, sizeof text);
    if (text[0] == '\0') return false;
    b->w = w;
    b->text = text;
    b->scrolls = scrolls;
    b->size = style_int(w, STYLE_ID_FONT_SIZE, 18);
    const char *colour = widget_get_style_str(w, STYLE_ID_TEXT_COLOR, nullptr);
    b->colour = colour != nullptr ? colour : "";
    canvas_set_font(c, widget_get_style_str(w, STYLE_ID_FONT_NAME, nullptr), (uint16_t)b->size);
    b->width = canvas_measure_utf8(c, text);
    // Each side's margin falls back to the general margin, then to 0.
    int ml = style_int(w, STYLE_ID_MARGIN_LEFT, style_int(w, STYLE_ID_MARGIN, 0));
    int mr = style_int(w, STYLE_ID_MARGIN_RIGHT, style_int(w, STYLE_ID_MARGIN, 0));
    int mt = style_int(w, STYLE_ID_MARGIN_TOP, style_int(w, STYLE_ID_MARGIN, 0));
    int mb = style_int(w, STYLE_ID_MARGIN_BOTTOM, style_int(w, STYLE_ID_MARGIN, 0));
    point_t p = {0, 0};
    widget_to_screen(w, &p);
    b->x = p.x + ml;
    b->y = p.y + mt;
    b->cw = w->w - ml - mr;
    b->ch = w->h - mt - mb;
    /* A wrapping label breaks its text into lines (a word may push a
     * little onto the next one). */
    b->lines = label && widget_get_prop_bool(w, WIDGET_PROP_LINE_WRAP, FALSE) && b->cw > 0
                   ? (int)(b->width / (b->cw * 0.85f)) + 1
                   : 1;
    // Wrapped or scrolling text is at most the box width; a single line keeps its full width, so
    // it may spill over the box.
    float tw = b->lines > 1 || scrolls ? std::min<float>(b->width, (float)b->cw) : b->width;
    int align = style_align(w, STYLE_ID_TEXT_ALIGN_H, ALIGN_H_CENTER);
    // Centred by default. With x 10, cw 200 and tw 120: x0 = 10 + 40 = 50 and x1 = 170.
    b->x0 = align == ALIGN_H_LEFT ? b->x : align == ALIGN_H_RIGHT ? b->x + b->cw - tw : b->x + (b->cw - tw) / 2;
    b->x1 = b->x0 + tw;
    float th = (float)b->lines * b->size;
    int valign = style_align(w, STYLE_ID_TEXT_ALIGN_V, ALIGN_V_MIDDLE);
    b->y0 = valign == ALIGN_V_TOP ? b->y : valign == ALIGN_V_BOTTOM ? b->y + b->ch - th : b->y + (b->ch - th) / 2;
    b->y1 = b->y0 + th;
    return true;
}

static void collect(widget_t *w, canvas_t *c, bool fixed_too, std::vector<text_box> *out)
{
    bool_t fixed_text = w->tr_text != nullptr && *w->tr_text != '\0';
    text_box b;
    // With fixed_too, a text with a translation key is checked even while hidden. Children are
    // visited whether or not the parent is shown.
    if ((shown(w) || (fixed_too && fixed_text)) && measure(w, c, &b)) out->push_back(b);
    WIDGET_FOR_EACH_CHILD_BEGIN(w, child, i)
    collect(child, c, fixed_too, out);
    WIDGET_FOR_EACH_CHILD_END();
}

static canvas_t *canvas_for(widget_t *root)
{
    canvas_t *c = root != nullptr ? widget_get_canvas(root) : nullptr;
    // Falls back to the window manager's canvas when the window has none.
    return c != nullptr ? c : widget_get_canvas(window_manager());
}

std::string clipped(widget_t *root)
{
    canvas_t *c = canvas_for(root);
    if (root == nullptr || c == nullptr) return "no window or canvas\n";
    std::vector<text_box> boxes;
    collect(root, c, true, &boxes);
    std::string out;
    for (const text_box &b : boxes) {
        std::string head = std::string("\"") + name_of(b.w) + "\" \"" + b.text + "\" needs ";
        // A wrapped text needs 1.25 line heights per line: 2 lines of 18 need 45 px, so a 40 px
        // box is reported. A single non-scrolling line is reported when it is wider than the box
        // by more than 0.5 px, or when its font is taller than the box.
        if (b.lines > 1 && b.lines * b.size * 5 / 4 > b.ch)
            out += head + std::to_string(b.lines) + " lines of " + std::to_string(b.ch) + " px\n";
        else if (b.lines == 1 && !b.scrolls && b.width > b.cw + 0.5f)
            out += head + std::to_string((int)(b.width + 0.99f)) + " px of " + std::to_string(b.cw) + "\n";
        else if (b.lines == 1 && b.size > b.ch)
            out += head + std::to_string(b.size) + " px high of " + std::to_string(b.ch) + "\n";
    }
    return out;
}

static size_t glyphs(const std::string &utf8)
{
    size_t n = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), that is, one per
    // character.
    for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
    return n;
}

/* Latin, Cyrillic or CJK letters (a degree sign is none). */
static bool has_letter(const std::string &utf8)
{
    // Bytes from 0xD0 up include the lead bytes of Cyrillic and CJK characters, while the degree
    // sign starts with 0xC2, so it counts as no letter.
    for (unsigned char ch : utf8)
        if (isalpha(ch) || ch >= 0xD0) return true;
    return false;
}

std::string crowded(widget_t *root)
{
    canvas_t *c = canvas_for(root);
    if (root == nullptr || c == nullptr) return "no window or canvas\n";
    std::vector<text_box> boxes;
    collect(root, c, false, &boxes);
    std::string out;
    // Compares every pair of shown texts once.
    for (size_t i = 0; i < boxes.size(); i++) {
        for (size_t j = i + 1; j < boxes.size(); j++) {
            const text_box &a = boxes[i], &b = boxes[j];
            /* A number edited digit by digit is a row of one-character
             * labels (sign, digits, point) that are meant to touch. */
            if (glyphs(a.text) == 1 && glyphs(b.text) == 1) continue;
            /* Two texts of words of one colour side by side closer than
             * the larger font's size read as one phrase ("Month Day": a
             * space is a quarter of it, and justified text stretches it
             * to half); a name and its value in another colour, or two
             * texts one above the other, need a third of it. A number
             * beside its unit or separator is meant to stand close. */
            bool words = has_letter(a.text) && has_letter(b.text);
            float em = (float)std::max(a.size, b.size);
            bool side_by_side = a.y0 < b.y1 && b.y0 < a.y1;
            bool one_above = a.x0 < b.x1 && b.x0 < a.x1;
            // Pairs that are not both words only need not to overlap. For example, with em 24, two
            // same-coloured words side by side 10 px apart are reported, because 10 < 24.
            float gap = !words ? 0.0f : side_by_side && a.colour == b.colour ? em : em / 3.0f;
            // Texts neither beside nor above each other get apart = gap, so they are never
            // reported.
            float apart = side_by_side ? std::max(a.x0, b.x0) - std::min(a.x1, b.x1)
                          : one_above  ? std::max(a.y0, b.y0) - std::min(a.y1, b.y1)
                                       : gap;
            if (apart < gap)
                out += std::string("\"") + name_of(a.w) + "\" \"" + a.text + "\" and \"" + name_of(b.w) + "\" \"" +
                       b.text + "\" " + (apart < 0 ? "overlap" : "stand " + std::to_string((int)apart) + " px apart") +
                       "\n";
        }
    }
    return out;
}

/* A rectangle on the screen. */
struct area {
    int x, y, w, h;
    // contains needs the whole of o inside; meets needs a shared area of more than zero; holds is
    // half-open, so the right and bottom edges are outside.
    bool contains(const area &o) const { return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h; }
    bool meets(const area &o) const { return o.x < x + w && x < o.x + o.w && o.y < y + h && y < o.y + o.h; }
    bool holds(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

static area screen_area(widget_t *w)
{
    point_t p = {0, 0};
    widget_to_screen(w, &p);
    return {p.x, p.y, w->w, w->h};
}

static std::string area_text(const area &a)
{
    return std::to_string(a.x) + "," + std::to_string(a.y) + "," + std::to_string(a.w) + "," + std::to_string(a.h);
}

/* The widget draws something of its own over what lies beneath: a
 * background colour that is not clear, a background image or a border. */
static bool paints(widget_t *w)
{
    const char *bg = widget_get_style_str(w, STYLE_ID_BG_COLOR, nullptr);
    if (bg != nullptr && *bg != '\0') {
        color_t c;
        memset(&c, 0, sizeof c);
        // A colour that cannot be parsed, or one with alpha 0, does not count as paint.
        if (color_from_str(&c, bg) != nullptr && c.rgba.a > 0) return true;
    }
    const char *image = widget_get_style_str(w, STYLE_ID_BG_IMAGE, nullptr);
    if (image != nullptr && *image != '\0') return true;
    const char *border = widget_get_style_str(w, STYLE_ID_BORDER_COLOR, nullptr);
    return border != nullptr && *border != '\0' && widget_get_style_int(w, STYLE_ID_BORDER_WIDTH, 0) > 0;
}

/* The shown widgets of root that paint, in drawing order. */
static void collect_panels(widget_t *w, std::vector<widget_t *> *out)
{
    // A hidden or fully transparent widget is skipped with all its children.
    if (!w->visible || w->opacity == 0) return;
    if (paints(w)) out->push_back(w);
    WIDGET_FOR_EACH_CHILD_BEGIN(w, child, i)
    collect_panels(child, out);
    WIDGET_FOR_EACH_CHILD_END();
}

std::string unpadded(widget_t *root, int min_margin)
{
    canvas_t *c = canvas_for(root);
    if (root == nullptr || c == nullptr) return "no window or canvas\n";
    std::vector<text_box> boxes;
    collect(root, c, false, &boxes);
    std::vector<widget_t *> panels;
    collect_panels(root, &panels);
    wh_t sw = 0, sh = 0;
    awtk_host_framebuffer(&sw, &sh);
    std::string out;
    for (const text_box &b : boxes) {
        float mx = (b.x0 + b.x1) / 2, my = (b.y0 + b.y1) / 2;
        // Each text is measured against the smallest painting widget that holds its centre, or the
        // whole screen when none does.
        area under = {0, 0, sw > 0 ? (int)sw : root->w, sh > 0 ? (int)sh : root->h};
        const char *under_name = "the screen";
        for (widget_t *p : panels) {
            area a = screen_area(p);
            /* A cursor behind one digit edited digit by digit is the
             * digit's size: it marks the digit and is no panel of it. */
            bool cursor = glyphs(b.text) == 1 && (float)a.w < b.x1 - b.x0 + 2 * min_margin;
            if (!a.holds(mx, my) || cursor) continue;
            // With <=, a later panel of equal size wins, and later widgets are drawn on top.
            if ((long)a.w * a.h <= (long)under.w * under.h) under = a, under_name = name_of(p);
        }
        float left = b.x0 - under.x, right = under.x + under.w - b.x1;
        float top = b.y0 - under.y, bottom = under.y + under.h - b.y1;
        float least = std::min(std::min(left, right), std::min(top, bottom));
        if (least < min_margin)
            out += std::string("\"") + name_of(b.w) + "\" \"" + b.text + "\" stands " + std::to_string((int)least) +
                   " px from the edge of \"" + under_name + "\" (" + area_text(under) + ")\n";
    }
    return out;
}

/* The page views of a paged menu, in page order. */
static void collect_pages(widget_t *w, std::vector<widget_t *> *out)
{
    // Looks up view_page1, view_page2 and so on, stopping at the first number that is missing.
    for (int n = 1;; n++) {
        widget_t *page = widget_lookup(w, ("view_page" + std::to_string(n)).c_str(), TRUE);
        if (page == nullptr) return;
        out->push_back(page);
    }
}

/* The top of the topmost text of a page, on the screen; INT32_MAX when it
 * has none. */
static void first_row(widget_t *w, int *top)
{
    // Uses the widget's top, not its text's, and the lowest top of any label below w.
    if (is_type(w, WIDGET_TYPE_LABEL) || is_type(w, "hscroll_label")) *top = std::min(*top, screen_area(w).y);
    WIDGET_FOR_EACH_CHILD_BEGIN(w, child, i)
    first_row(child, top);
    WIDGET_FOR_EACH_CHILD_END();
}

std::string unaligned_pages(widget_t *root)
{
    std::vector<widget_t *> pages;
    if (root != nullptr) collect_pages(root, &pages);
    std::string out;
    int first = INT32_MAX;
    for (size_t n = 0; n < pages.size(); n++) {
        int top = INT32_MAX;
        first_row(pages[n], &top);
        if (n == 0) first = top;
        // Every page is compared with the first page's top row. A page with no label has INT32_MAX
        // and is reported unless the first page has none either.
        if (top != first)
            out += std::string("\"") + name_of(pages[n]) + "\" starts its rows at y " + std::to_string(top) +
                   ", the first page at " + std::to_string(first) + "\n";
    }
    return out;
}

/* What a window shows: its shown boxes and the texts of its labels. */
struct shown_thing {
    std::string what;
    area at;
};

static void collect_shown(widget_t *w, canvas_t *c, std::vector<shown_thing> *out)
{
    if (!w->visible || w->opacity == 0) return;
    text_box b;
    // A widget that paints is listed as a box even if it is also a label with text; the window
    // itself is never listed as a box.
    if (!widget_is_window(w) && paints(w))
        out->push_back({std::string("box \"") + name_of(w) + "\"", screen_area(w)});
    else if (measure(w, c, &b))
        out->push_back({std::string("text \"") + b.text + "\" of \"" + name_of(w) + "\"",
                        {(int)b.x0, (int)b.y0, (int)(b.x1 - b.x0 + 0.99f), (int)(b.y1 - b.y0 + 0.99f)}});
    WIDGET_FOR_EACH_CHILD_BEGIN(w, child, i)
    collect_shown(child, c, out);
    WIDGET_FOR_EACH_CHILD_END();
}

/* The panels of the window above that lie over what is beneath: every
 * widget that paints, the window itself too when it does. */
static std::vector<area> panels_of(widget_t *above)
{
    std::vector<widget_t *> panels;
    // Includes the window above itself when it paints.
    if (above != nullptr) collect_panels(above, &panels);
    std::vector<area> out;
    for (widget_t *p : panels) out.push_back(screen_area(p));
    return out;
}

std::string cut_under(widget_t *below, widget_t *above)
{
    canvas_t *c = canvas_for(below);
    if (below == nullptr || above == nullptr || c == nullptr) return "no window or canvas\n";
    std::vector<shown_thing> things;
    collect_shown(below, c, &things);
    std::vector<area> panels = panels_of(above);
    std::string out;
    for (const shown_thing &t : things) {
        for (const area &p : panels) {
            // The first panel that covers only part of the thing decides the outcome. It is
            // reported unless some panel of the window covers the thing whole; either way no
            // further panel is checked.
            if (!p.meets(t.at) || p.contains(t.at)) continue;
            /* Under another panel of the window entirely, it does not show. */
            bool hidden = false;
            for (const area &q : panels) hidden = hidden || q.contains(t.at);
            if (!hidden) out += t.what + " (" + area_text(t.at) + ") shows cut by the panel " + area_text(p) + "\n";
            break;
        }
    }
    return out;
}

std::string hidden_under(widget_t *below, widget_t *above, const std::vector<std::string> &names)
{
    if (below == nullptr || above == nullptr) return "no window\n";
    std::vector<area> panels = panels_of(above);
    std::string out;
    for (const std::string &n : names) {
        widget_t *w = widget_lookup(below, n.c_str(), TRUE);
        // Names that are missing, or whose widget is hidden, are skipped without a finding.
        if (w == nullptr || !shown(w)) continue;
        area a = screen_area(w);
        for (const area &p : panels) {
            if (!p.meets(a)) continue;
            out += "\"" + n + "\" (" + area_text(a) + ") lies under the panel at " + area_text(p) + "\n";
            break;
        }
    }
    return out;
}

static void check_styles(widget_t *w, std::string *out)
{
    // Reports each widget whose style the host could not find, with "default" when it names none.
    if (!awtk_host_style_found(w))
        *out += std::string(w->vt != nullptr ? w->vt->type : "?") + " \"" + name_of(w) + "\" style \"" +
                (w->style != nullptr ? w->style : "default") + "\"\n";
    WIDGET_FOR_EACH_CHILD_BEGIN(w, child, i)
    check_styles(child, out);
    WIDGET_FOR_EACH_CHILD_END();
}

std::string unstyled(widget_t *root)
{
    std::string out;
    if (root != nullptr) check_styles(root, &out);
    return out;
}

// The locale returns the key pointer itself when it has no text, so the check compares pointers,
// not strings.
bool translated(const char *key) { return key != nullptr && locale_info_tr(locale_info(), key) != key; }

std::string unresolved(widget_t *root)
{
    std::string out;
    // Lists missing images and untranslated texts across the whole tree.
    if (root != nullptr) check_widget(root, &out);
    return out;
}

} // namespace page_screenshot
