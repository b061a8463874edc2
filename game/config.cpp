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

// Takes one line (its comment already cut off); returns 1 when it was
// empty or a setting was taken, 0 when it was dropped.
static int take_line(char *line)
{
    char *text = trim(line);
    if (!*text)
        return 1;
    char *equals = strchr(text, '=');
    if (!equals)
        return 0;
    *equals = 0;
    config_entry *e = find_entry(trim(text));
    char *number = trim(equals + 1);
    char *end;
    errno = 0;
    long v = strtol(number, &end, 10);
    if (!e || !*number || *end || errno || v < e->low || v > e->high)
        return 0;
    *e->value = (short)v;
    return 1;
}

// Longest line taken; a longer one is dropped whole.
static const int LONGEST_LINE = 255;

void load_config(const char *text, const char *origin)
{
    list_entries();
    int line_no = 0, dropped = 0, first_dropped = 0;
    for (const char *at = text; *at;) {
        const char *end = strchr(at, '\n');
        size_t length = end ? (size_t)(end - at) : strlen(at);
        char line[LONGEST_LINE + 1];
        int whole = length <= (size_t)LONGEST_LINE;
        if (whole) {
            memcpy(line, at, length);
            line[length] = 0;
            char *comment = strchr(line, '#');
            if (comment)
                *comment = 0;
        }
        line_no++;
        if (!whole || !take_line(line)) {
            if (!dropped++)
                first_dropped = line_no;
        }
        at += length + (end ? 1 : 0);
    }
    if (dropped)
        fprintf(stderr, "kivo: %s: %d damaged or unknown line%s ignored (the first is line %d)\n",
                origin, dropped, dropped == 1 ? "" : "s", first_dropped);
}

void save_config(const char *path)
{
    list_entries();
    static char text[2048];
    int n = snprintf(text, sizeof text,
                     "# KIVO remembers the players' set-up here when it ends.\n");
    for (int i = 0; i < entry_count; i++)
        n += snprintf(text + n, sizeof text - n, "%s = %d\n", entries[i].name,
                      *entries[i].value);
    if (I_ReplaceFile(path, text) != 0)
        fprintf(stderr, "kivo: cannot remember the set-up in %s: %s\n", path, strerror(errno));
}
