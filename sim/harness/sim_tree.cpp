/*
 * Looks up widgets in a text dump of a widget tree that holds one widget per line: an indented
 * type word, then blank-separated key=value fields whose values are bare words or double-quoted
 * with backslash escapes. sim_tree_widget fills a sim_widget from the first line naming the
 * widget, and sim_tree_top names the last top-level window or dialog line; both read fields
 * through sim_tree_field.
 */
#include "sim_tree.h"

#include <stdlib.h>

#include <sstream>

std::string sim_tree_field(const std::string &line, const std::string &key)
{
    // The leading blank stops a key from matching the tail of a longer key such as subtext=, and
    // it means a field at the very start of the line is never found.
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    if (line[at] != '"') {
        size_t end = line.find(' ', at);
        return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    std::string out;
    // A quoted value runs to the next unescaped quote, and a backslash keeps the character after
    // it, so text="say \"hi\"" gives say "hi".
    for (size_t i = at + 1; i < line.size() && line[i] != '"'; i++) {
        if (line[i] == '\\' && i + 1 < line.size()) i++;
        out.push_back(line[i]);
    }
    return out;
}

sim_widget sim_tree_widget(const std::string &tree, const std::string &name)
{
    sim_widget w;
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
        // The name must appear in quoted form, so a longer name that starts the same does not
        // match, and the first matching line wins.
        if (line.find(" name=\"" + name + "\"") == std::string::npos) continue;
        w.found = true;
        size_t start = line.find_first_not_of(' ');
        w.type = line.substr(start, line.find(' ', start) - start);
        w.visible = sim_tree_field(line, "visible") == "1";
        w.text = sim_tree_field(line, "text");
        w.image = sim_tree_field(line, "image");
        w.rect = sim_tree_field(line, "rect");
        w.overrides = sim_tree_field(line, "overrides");
        std::string o = sim_tree_field(line, "opacity");
        // A widget without an opacity field counts as fully opaque, 255.
        w.opacity = o.empty() ? 255 : atoi(o.c_str());
        break;
    }
    return w;
}

std::string sim_tree_top(const std::string &tree)
{
    std::string top;
    std::istringstream lines(tree);
    // rfind at position 0 is a starts-with test, so only unindented lines can be windows or
    // dialogs.
    for (std::string line; std::getline(lines, line);)
        /* A panel over the home page is a dialog: the last of either is on top. */
        if (line.rfind("window ", 0) == 0 || line.rfind("dialog ", 0) == 0) top = sim_tree_field(line, "name");
    return top;
}
