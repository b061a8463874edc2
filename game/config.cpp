// CONFIG: the remembered set-up. The file holds one "name = value" line per
// setting; "#" starts a comment. Worm settings are named "wormN.field" with
// N from 1 to 6, so further per-worm fields can join without touching the
// others:
//   hole_points = 0      speed = 1      gap_spacing = 1      gap_size = 1
//   worm1.enabled = 1    worm1.left = 30      worm1.right = 31
//   worm1.computer = 0   (0 a player's worm, 1 to 3 a computer worm's strength)
#include "config.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brain.h"
#include "i_config.h"
#include "kivo.h"
#include "title.h"

// One setting of the file: its name, where it lives and its allowed range.
struct config_entry {
    char name[24];
    short *value;
    short low;
    short high;
};

static const int MAX_ENTRIES = 4 + 6 * 4;
static const short HIGHEST_KEY = 255;

static config_entry entries[MAX_ENTRIES];
static int entry_count;

static void add_entry(const char *name, short *value, int low, int high)
{
    config_entry *e = &entries[entry_count++];
    snprintf(e->name, sizeof e->name, "%s", name);
    e->value = value;
    e->low = (short)low;
    e->high = (short)high;
}

static void add_choice(const char *name, DataChoice *choice)
{
    add_entry(name, &choice->cur_opt, 0, choice->num_opt - 1);
}

// The table of settings, in the order they are written.
static void list_entries(void)
{
    entry_count = 0;
    add_choice("hole_points", &data2_1);
    add_choice("speed", &data2_2);
    add_choice("gap_spacing", &data2_3);
    add_choice("gap_size", &data2_4);
    for (int w = 0; w < 6; w++) {
        char name[24];
        snprintf(name, sizeof name, "worm%d.enabled", w + 1);
        add_entry(name, &player[w].in_game, 0, 1);
        snprintf(name, sizeof name, "worm%d.left", w + 1);
        add_entry(name, &player[w].keyl, 0, HIGHEST_KEY);
        snprintf(name, sizeof name, "worm%d.right", w + 1);
        add_entry(name, &player[w].keyr, 0, HIGHEST_KEY);
        snprintf(name, sizeof name, "worm%d.computer", w + 1);
        add_entry(name, &player[w].computer_strength, 0, BRAIN_STRONGEST);
    }
}

static config_entry *find_entry(const char *name)
{
    for (int i = 0; i < entry_count; i++)
        if (!strcmp(entries[i].name, name))
            return &entries[i];
    return nullptr;
}

static char *trim(char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    char *end = s + strlen(s);
    while (end > s && strchr(" \t\r\n", end[-1]))
        end--;
    *end = 0;
    return s;
}

// The setting a line (its comment cut off) names before its '=', or null;
// *value then points at the text after the '='. The line is cut apart.
static config_entry *line_entry(char *line, char **value)
{
    char *equals = strchr(line, '=');
    if (!equals)
        return nullptr;
    *equals = 0;
    *value = trim(equals + 1);
    return find_entry(trim(line));
}

// Takes one line (its comment already cut off); returns 1 when it was
// empty or a setting was taken, 0 when it was dropped.
static int take_line(char *line)
{
    char *text = trim(line);
    if (!*text)
        return 1;
    char *number;
    config_entry *e = line_entry(text, &number);
    if (!e)
        return 0;
    char *end;
    errno = 0;
    long v = strtol(number, &end, 10);
    if (!*number || *end || errno || v < e->low || v > e->high)
        return 0;
    *e->value = (short)v;
    return 1;
}

// Longest line taken; a longer one is dropped whole.
static const int LONGEST_LINE = 255;

// The UTF-8 byte-order mark some editors put at the start of a file.
static const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

static const char *after_byte_order_mark(const char *text)
{
    size_t length = strlen(BYTE_ORDER_MARK);
    return strncmp(text, BYTE_ORDER_MARK, length) ? text : text + length;
}

// Copies the line of length bytes at text into line without its comment;
// 0 when it is longer than LONGEST_LINE.
static int copy_line(const char *text, size_t length, char line[LONGEST_LINE + 1])
{
    if (length > (size_t)LONGEST_LINE)
        return 0;
    memcpy(line, text, length);
    line[length] = 0;
    char *comment = strchr(line, '#');
    if (comment)
        *comment = 0;
    return 1;
}

void load_config(const char *text, const char *origin)
{
    list_entries();
    int line_no = 0, dropped = 0, first_dropped = 0;
    for (const char *at = after_byte_order_mark(text); *at;) {
        size_t length = strcspn(at, "\n");
        char line[LONGEST_LINE + 1];
        line_no++;
        if (!copy_line(at, length, line) || !take_line(line)) {
            if (!dropped++)
                first_dropped = line_no;
        }
        at += length + (at[length] ? 1 : 0);
    }
    if (dropped)
        fprintf(stderr, "kivo: %s: %d damaged or unknown line%s ignored (the first is line %d)\n",
                origin, dropped, dropped == 1 ? "" : "s", first_dropped);
}

// Text written piece by piece into room bytes, as snprintf writes: length
// counts every byte, also those that did not fit.
struct text_out {
    char *text;
    size_t room;
    size_t length;
};

static void put(text_out *out, const char *s, size_t n)
{
    if (out->length + n < out->room)
        memcpy(out->text + out->length, s, n);
    out->length += n;
}

static void put_entry(text_out *out, const config_entry *e)
{
    char line[64];
    int n = snprintf(line, sizeof line, "%s = %d", e->name, *e->value);
    put(out, line, (size_t)n);
}

// Puts a known setting's line anew: "name = value" with the line's own
// comment (and the blanks before it) and its '\r' of a Windows line end.
static void put_entry_line(text_out *out, const config_entry *e, const char *line,
                           size_t length)
{
    put_entry(out, e);
    const char *comment = (const char *)memchr(line, '#', length);
    if (comment) {
        while (comment > line && (comment[-1] == ' ' || comment[-1] == '\t'))
            comment--;
        put(out, comment, (size_t)(line + length - comment));
    } else if (length > 0 && line[length - 1] == '\r') {
        put(out, "\r", 1);
    }
}

// The set-up to write, merged into old, the file's text as it is: every line
// of a known setting gets its current value in place, the settings old
// lacks follow at its end, and every other line (comments, blank lines,
// lines the program does not know) stays as it was. A new file starts with
// a line that says what it is.
static void merge_setup(const char *old, text_out *out)
{
    int written[MAX_ENTRIES] = {0};
    const char *at = after_byte_order_mark(old);
    put(out, old, (size_t)(at - old));
    if (!*old) {
        static const char HEADING[] = "# KIVO remembers the players' set-up here when it ends.\n";
        put(out, HEADING, strlen(HEADING));
    }
    while (*at) {
        size_t length = strcspn(at, "\n");
        char line[LONGEST_LINE + 1];
        char *value;
        config_entry *e = copy_line(at, length, line) ? line_entry(line, &value) : nullptr;
        if (e) {
            put_entry_line(out, e, at, length);
            written[e - entries] = 1;
        } else {
            put(out, at, length);
        }
        put(out, "\n", 1);
        at += length + (at[length] ? 1 : 0);
    }
    // Added lines end as the file's first line does.
    const char *first_end = strchr(old, '\n');
    int windows = first_end && first_end > old && first_end[-1] == '\r';
    const char *line_end = windows ? "\r\n" : "\n";
    for (int i = 0; i < entry_count; i++) {
        if (!written[i]) {
            put_entry(out, &entries[i]);
            put(out, line_end, strlen(line_end));
        }
    }
    if (out->length < out->room)
        out->text[out->length] = 0;
}

// Writes the merged set-up to path; returns what went wrong, or null.
static const char *replace_setup(const char *path, const char *old)
{
    text_out measure = {nullptr, 0, 0};
    merge_setup(old, &measure);
    text_out out = {(char *)malloc(measure.length + 1), measure.length + 1, 0};
    if (!out.text)
        return strerror(ENOMEM);
    merge_setup(old, &out);
    const char *fault = I_ReplaceFile(path, out.text) != 0 ? strerror(errno) : nullptr;
    free(out.text);
    return fault;
}

const char *current_setup(void)
{
    static char text[2048];
    list_entries();
    text_out out = {text, sizeof text, 0};
    merge_setup("", &out);
    return text;
}

void save_config(const char *path)
{
    list_entries();
    const char *fault;
    const char *old = I_ConfigFileText(path, &fault);
    if (old)
        fault = replace_setup(path, old);
    if (fault)
        fprintf(stderr, "kivo: cannot remember the set-up in %s: %s\n", path, fault);
}
