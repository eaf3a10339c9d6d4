/*
 * Writes the process's version lines to the version file and to stdout: the program's own line at
 * start, and component lines built from a label, name and value, either appended or put in place
 * of the label's earlier line. The file gets the value as given, while the printed copy has it
 * escaped. A failed file write is ignored, and each writer returns 1.
 */
#include "version.h"

#include <stdio.h>
#include <string.h>

#include "vesk_log.h"
#include "vesk_version.h"

int version_info_init(int argc, char **argv)
{
    char line[VESK_VERSION_LINE_MAX];
    // With no argv or argc of 0 the name is empty rather than read from argv[0].
    const char *name = argc > 0 && argv != NULL ? vesk_version_basename(argv[0]) : "";
    vesk_version_program_line(line, sizeof line, "APP", name);
    (void)vesk_version_append(VESK_VERSION_FILE, line); /* a failed append is not fatal */
    printf("%s.\n", line);
    return 1;
}

void version_component_print(const char *label, const char *name, const char *value)
{
    char shown[VESK_VERSION_LINE_MAX], line[VESK_VERSION_LINE_MAX];
    vesk_log_escape_text(shown, sizeof shown, value ? value : "");
    vesk_version_component_line(line, sizeof line, label ? label : "", name ? name : "", shown);
    printf("%s\n", line);
}

int fpga_version_info_init(const char *label, const char *name, const char *value)
{
    char line[VESK_VERSION_LINE_MAX];
    vesk_version_component_line(line, sizeof line, label ? label : "", name ? name : "", value ? value : "");
    (void)vesk_version_append(VESK_VERSION_FILE, line);
    version_component_print(label, name, value);
    return 1;
}

int fpga_version_info_replace(const char *label, const char *name, const char *value)
{
    char line[VESK_VERSION_LINE_MAX];
    vesk_version_component_line(line, sizeof line, label ? label : "", name ? name : "", value ? value : "");
    (void)vesk_version_replace(VESK_VERSION_FILE, label ? label : "", line);
    version_component_print(label, name, value);
    return 1;
}

int rm_start_end_ch(char *buffer, int length, char ch)
{
    // A null buffer or a length of 0 or less returns 0 and leaves the buffer untouched.
    if (buffer == NULL || length <= 0) return 0;
    int start = 0, end = length;
    while (start < end && buffer[start] == ch) start++;
    while (end > start && buffer[end - 1] == ch) end--;
    int n = end - start;
    if (start > 0) memmove(buffer, buffer + start, (size_t)n);
    // Example: "  ab  " with length 6 gives start 2, end 4 and n 2, so "ab" moves to the front and
    // buffer[2] gets the NUL. When nothing was trimmed (n == length), no byte is written.
    if (n < length) buffer[n] = '\0';
    return n;
}
