/* Theme styles and their resolution for a widget.
 *
 * A theme file holds one element per widget type; inside, <style name=...>
 * elements with one child per state (<normal>, <focused>, <disable>, ...).
 * Attributes of the type element apply to all its styles, attributes of a
 * style to all its states; a state's own attributes win. A state missing
 * from a style reads the style's "normal" state. */
#include "awtk_internal.h"

#include <unordered_map>

namespace {

// Maps a property name to its value for one state; merging into the same map overwrites an earlier
// value of the same name, which is how inner layers win.
typedef std::map<std::string, std::string> prop_map;
/* key "type\x1fstyle" -> state -> props */
std::unordered_map<std::string, std::map<std::string, prop_map>> s_theme;
// Becomes true only after tk_theme_load succeeds and false again on tk_theme_reset; a failed load
// leaves it as it was.
bool s_theme_loaded = false;
// Bumped by every reset and every successful load. Cached widget styles from an older generation
// are recomputed, and tk_theme_get's automatic load is retried once per generation. It starts at 1
// so that it differs from s_tried_gen's initial 0.
uint32_t s_theme_gen = 1;

// Joins type and style with the unit separator 0x1f so that a type and style pair cannot run into
// another one. A null type becomes empty and a null style becomes "default": ("button", NULL)
// gives "button\x1fdefault".
std::string theme_key(const char* type, const char* style) {
  std::string k(type != NULL ? type : "");
  k += '\x1f';
  k += style != NULL ? style : "default";
  return k;
}

// Copies every attribute of the node into the map, replacing values of the same name. With
// skip_name set, a style's own "name" attribute is not taken as a property.
void merge(prop_map* into, const tk_xml_node& node, bool skip_name) {
  for (const auto& a : node.attrs) {
    if (skip_name && a.first == "name") continue;
    (*into)[a.first] = a.second;
  }
}

}  // namespace

// Drops every style and moves to a new generation, so the next tk_theme_get may attempt its
// automatic load again.
void tk_theme_reset(void) {
  s_theme.clear();
  s_theme_loaded = false;
  s_theme_gen++;
}

bool tk_theme_loaded(void) { return s_theme_loaded; }

uint32_t tk_theme_generation(void) { return s_theme_gen; }

// Reads styles/<theme>.xml through tk_res_path. If parsing fails it returns RET_NOT_FOUND and
// leaves the current table in place.
ret_t tk_theme_load(const char* theme) {
  return_value_if_fail(theme != NULL, RET_BAD_PARAMS);
  std::string path = tk_res_path("styles", std::string(theme) + ".xml");
  tk_xml_node root;
  std::string err;
  if (!tk_xml_parse_file(path, true, &root, &err)) {
    log_warn("theme %s not loaded: %s\n", theme, err.c_str());
    return RET_NOT_FOUND;
  }
  // The table is cleared only after the file parsed, so a broken file never leaves the GUI without
  // styles.
  s_theme.clear();
  const tk_xml_node* top = &root;
  // A single wrapping <theme> or <styles> element is stepped into; otherwise the root's children
  // are taken as the type elements.
  if (root.children.size() == 1 && (root.children[0].tag == "theme" || root.children[0].tag == "styles")) {
    top = &root.children[0];
  }
  for (const tk_xml_node& type_node : top->children) {
    prop_map type_props;
    merge(&type_props, type_node, false);
    for (const tk_xml_node& style_node : type_node.children) {
      if (style_node.tag != "style") continue;
      const char* name = style_node.attr("name");
      // Each layer starts as a copy of the one above: type attributes, then the style's, then the
      // state's. With font_size 18 on the type and 20 on the style, every state of that style
      // reads 20 unless it sets its own.
      prop_map style_props = type_props;
      merge(&style_props, style_node, true);
      auto& states = s_theme[theme_key(type_node.tag.c_str(), name != NULL ? name : "default")];
      // A second style of the same name under the same type replaces the first rather than merging
      // with it.
      states.clear();
      for (const tk_xml_node& state_node : style_node.children) {
        prop_map props = style_props;
        merge(&props, state_node, false);
        states[state_node.tag] = props;
      }
      // Without a <normal> child, "normal" holds just the type and style attributes, so the
      // fallback in tk_theme_get still finds them.
      if (states.find(WIDGET_STATE_NORMAL) == states.end()) {
        states[WIDGET_STATE_NORMAL] = style_props;
      }
    }
  }
  s_theme_loaded = true;
  s_theme_gen++;
  // Widgets repaint, and their cached values go stale through the generation bumped just above.
  tk_wm_set_dirty();
  return RET_OK;
}

// Generation at which tk_theme_get last attempted an automatic load, so that a failing load is not
// repeated on every lookup.
static uint32_t s_tried_gen = 0;

// Returns a pointer into the table, valid until the next load or reset. A state the style lacks
// falls back to "normal". NULL comes back when the type and style pair or the property is absent.
const char* tk_theme_get(const char* type, const char* style, const char* state, const char* prop) {
  /* Styles are read before any preload in tests and tools: load once. */
  if (!s_theme_loaded && s_tried_gen != s_theme_gen && assets_manager() != NULL) {
    s_tried_gen = s_theme_gen;
    tk_theme_load(assets_manager_get_theme_name(assets_manager()));
  }
  auto it = s_theme.find(theme_key(type, style));
  if (it == s_theme.end()) return NULL;
  auto st = it->second.find(state != NULL ? state : WIDGET_STATE_NORMAL);
  if (st == it->second.end()) st = it->second.find(WIDGET_STATE_NORMAL);
  if (st == it->second.end()) return NULL;
  auto p = st->second.find(prop);
  return p == st->second.end() ? NULL : p->second.c_str();
}

// True when the widget's type or any parent type has a style of the widget's style name ("default"
// when it has none). The lookup of an empty property only triggers the automatic load.
bool_t awtk_host_style_found(widget_t* widget) {
  return_value_if_fail(widget != NULL, FALSE);
  tk_theme_get(NULL, NULL, NULL, "");  /* loads the theme on first use */
  const char* style = widget->style != NULL ? widget->style : "default";
  for (const widget_vtable_t* vt = widget->vt; vt != NULL; vt = vt->parent) {
    if (s_theme.find(theme_key(vt->type, style)) != s_theme.end()) return TRUE;
  }
  return FALSE;
}

// Per-widget overrides are consulted only under the exact state asked for. The fallback from a
// missing state to "normal" happens in tk_theme_get, not here.
const char* tk_widget_style_raw(widget_t* widget, const char* state, const char* prop) {
  auto so = widget->astyle->overrides.find(state);
  if (so != widget->astyle->overrides.end()) {
    auto p = so->second.find(prop);
    if (p != so->second.end()) return p->second.c_str();
  }
  /* A type without styles of its own reads those of its parent types. */
  for (const widget_vtable_t* vt = widget->vt; vt != NULL; vt = vt->parent) {
    const char* v = tk_theme_get(vt->type, widget->style != NULL ? widget->style : "default", state, prop);
    if (v != NULL) return v;
  }
  return NULL;
}

// The next tk_widget_style call recomputes the cached values, and the repaint shows them.
void tk_style_invalidate(widget_t* widget) {
  widget->astyle->dirty = true;
  widget_invalidate(widget, NULL);
}

// Accepts a name or a number within ALIGN_H_CENTER..ALIGN_H_RIGHT; NULL and anything else give
// centre.
static int32_t parse_align_h(const char* v) {
  if (v == NULL) return ALIGN_H_CENTER;
  if (tk_str_eq(v, "left")) return ALIGN_H_LEFT;
  if (tk_str_eq(v, "right")) return ALIGN_H_RIGHT;
  if (tk_str_eq(v, "center")) return ALIGN_H_CENTER;
  int32_t n = tk_atoi(v);
  return (n >= ALIGN_H_CENTER && n <= ALIGN_H_RIGHT) ? n : ALIGN_H_CENTER;
}

// Accepts a name or a number within ALIGN_V_MIDDLE..ALIGN_V_BOTTOM; NULL and anything else give
// middle.
static int32_t parse_align_v(const char* v) {
  if (v == NULL) return ALIGN_V_MIDDLE;
  if (tk_str_eq(v, "top")) return ALIGN_V_TOP;
  if (tk_str_eq(v, "bottom")) return ALIGN_V_BOTTOM;
  if (tk_str_eq(v, "middle")) return ALIGN_V_MIDDLE;
  int32_t n = tk_atoi(v);
  return (n >= ALIGN_V_MIDDLE && n <= ALIGN_V_BOTTOM) ? n : ALIGN_V_MIDDLE;
}

// Side names are matched anywhere in the string, so "left|top" sets both sides, and "none"
// anywhere clears all of them. A string of digits alone is read as a mask of its low four bits:
// "13" gives 13 & 15 = 13. NULL means all sides, and an empty string means none.
static int32_t parse_border(const char* v) {
  if (v == NULL) return TK_BORDER_ALL;
  int32_t bits = 0;
  std::string s(v);
  if (s.find("all") != std::string::npos) bits |= TK_BORDER_ALL;
  if (s.find("left") != std::string::npos) bits |= TK_BORDER_LEFT;
  if (s.find("right") != std::string::npos) bits |= TK_BORDER_RIGHT;
  if (s.find("top") != std::string::npos) bits |= TK_BORDER_TOP;
  if (s.find("bottom") != std::string::npos) bits |= TK_BORDER_BOTTOM;
  if (s.find("none") != std::string::npos) bits = 0;
  if (bits == 0 && s.find_first_not_of("0123456789") == std::string::npos && !s.empty()) bits = tk_atoi(v) & 15;
  return bits;
}

// True only when a value is present and color_from_str accepts it.
static bool parse_color(const char* v, color_t* c) { return v != NULL && color_from_str(c, v) != NULL; }

// Returns the cached values while they are clean and of the current theme generation; otherwise
// rebuilds them for the widget's effective state. The pointer refers to the widget's own style_t
// and is overwritten by the next rebuild.
const tk_style_vals* tk_widget_style(widget_t* widget) {
  style_t* st = widget->astyle;
  if (!st->dirty && st->theme_gen == s_theme_gen) return &st->vals;
  const char* state = widget_get_state_for_style(widget);
  auto get = [&](const char* prop) { return tk_widget_style_raw(widget, state, prop); };
  tk_style_vals& s = st->vals;
  // Starts from defaults so that a property now missing does not keep its earlier value: opaque
  // black text, size 18, border width 1, radius 0, all sides bordered.
  s = tk_style_vals();
  s.text_color = color_init(0, 0, 0, 0xff);
  s.has_bg = parse_color(get(STYLE_ID_BG_COLOR), &s.bg_color);
  s.has_fg = parse_color(get(STYLE_ID_FG_COLOR), &s.fg_color);
  // The result is ignored, so an absent or unreadable text colour keeps the default black.
  parse_color(get(STYLE_ID_TEXT_COLOR), &s.text_color);
  s.has_border_color = parse_color(get(STYLE_ID_BORDER_COLOR), &s.border_color);
  const char* font = get(STYLE_ID_FONT_NAME);
  s.font_name = font != NULL ? font : "";
  const char* size = get(STYLE_ID_FONT_SIZE);
  s.font_size = size != NULL ? tk_atoi(size) : 18;
  s.align_h = (align_h_t)parse_align_h(get(STYLE_ID_TEXT_ALIGN_H));
  s.align_v = (align_v_t)parse_align_v(get(STYLE_ID_TEXT_ALIGN_V));
  s.border = parse_border(get(STYLE_ID_BORDER));
  const char* bw = get(STYLE_ID_BORDER_WIDTH);
  s.border_width = bw != NULL ? tk_atoi(bw) : 1;
  const char* rr = get(STYLE_ID_ROUND_RADIUS);
  s.round_radius = rr != NULL ? tk_atoi(rr) : 0;
  // Each side overrides the general margin. With margin 4 and margin_left 10, the left margin is
  // 10 and the other three are 4.
  const char* m = get(STYLE_ID_MARGIN);
  int32_t margin = m != NULL ? tk_atoi(m) : 0;
  const char* ml = get(STYLE_ID_MARGIN_LEFT);
  const char* mr = get(STYLE_ID_MARGIN_RIGHT);
  const char* mt = get(STYLE_ID_MARGIN_TOP);
  const char* mb = get(STYLE_ID_MARGIN_BOTTOM);
  s.margin_l = ml != NULL ? tk_atoi(ml) : margin;
  s.margin_r = mr != NULL ? tk_atoi(mr) : margin;
  s.margin_t = mt != NULL ? tk_atoi(mt) : margin;
  s.margin_b = mb != NULL ? tk_atoi(mb) : margin;
  const char* bg = get(STYLE_ID_BG_IMAGE);
  s.bg_image = bg != NULL ? bg : "";
  const char* dt = get(STYLE_ID_BG_IMAGE_DRAW_TYPE);
  s.bg_image_draw_type = dt != NULL ? image_draw_type_from_str(dt) : IMAGE_DRAW_DEFAULT;
  // The cache is marked clean, with its generation, only after every field has been filled.
  st->dirty = false;
  st->theme_gen = s_theme_gen;
  return &s;
}
