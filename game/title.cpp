// TITLE: the front end between matches. The title picture with the six
// worms, the worm selection with its pulsing cursor and the key set-up, the
// Main and Options menus in the message area below, and the bitmap font that
// draws every text there.
#include "title.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brain.h"
#include "config.h"
#include "error.h"
#include "i_config.h"
#include "i_keyboard.h"
#include "i_system.h"
#include "i_video.h"
#include "kscan.h"
#include "layout.h"

// Palette entries with fixed roles on the title screen.
enum { MESS_BACKGROUND = 0, MENU_CURSOR = 8, WORM_CURSOR = 10 };

// Layout of the menus in the message area.
enum {
    MENU_TITLE_Y = 294,
    MENU_FIRST_LINE_Y = 344,
    MENU_LINE_STEP = 20,
    CENTRE_MESS_Y = 373,
    PROMPT_FIRST_Y = 320,
    PROMPT_STEP = 30
};

// The worm selection's prompts in the message area.
static const char *const prompts[] = {
    "cursor left, right selects worm", "press SPACE to enable/disable worm", "press RETURN to redefine keys",
    "press C for a computer worm",     "press ESC to start",
};

static const char *opt1[] = {"none", "one"};
static const char *opt2[] = {"slow", "normal", "frantic"};
static const char *opt3[] = {"close", "normal", "far apart"};
static const char *opt4[] = {"small", "normal", "large"};

static DataNormal data1_0 = {nullptr};
static DataNormal data1_1 = {start_game};
static DataSubMenu data1_2 = {&Options};
static DataNormal data1_3 = {quit_game};

DataSubMenu data2_0 = {&Main};
DataChoice data2_1 = {0, 2, opt1};
DataChoice data2_2 = {1, 3, opt2};
DataChoice data2_3 = {1, 3, opt3};
DataChoice data2_4 = {1, 3, opt4};

Item main_i[4] = {
    {"Choose worms", ITEM_NORMAL, &data1_0},
    {"Go worms!", ITEM_NORMAL, &data1_1},
    {"Options", ITEM_SUBMENU, &data1_2},
    {"Quit", ITEM_NORMAL, &data1_3},
};

Item options_i[5] = {
    {"Go back to main menu", ITEM_SUBMENU, &data2_0},
    {"hole points : ", ITEM_CHOICE, &data2_1},
    {"speed : ", ITEM_CHOICE, &data2_2},
    {"gap spacing : ", ITEM_CHOICE, &data2_3},
    {"gap size : ", ITEM_CHOICE, &data2_4},
};

Menu Main = {"Main Menu", 4, main_i, 1};
Menu Options = {"Options", 5, options_i, 2};

Menu *cur_menu = &Main;
short curs_y;
short quit_menu;
playertype *player_info;
short curs_x;
RasterBlock *letblk[128];

// State of one call of menu: the menu pass redraws the whole menu when
// new_menu is set; the worm selection redraws its cursor and prompts when
// refresh is set, lets no key act while lastkey is held, and pulses the
// cursor colour at per (0..256) in steps of fadedir.
static short new_menu;
static short refresh;
static short lastkey;
static short per;
static short fadedir;

// The enabled and disabled worm pictures, cut from the title picture for
// one visit.
static RasterBlock *worm_on;
static RasterBlock *worm_off;

static void worm_selection(void);

// The cursor pulse runs entry 10 between these two colours.
static PaletteData pal1;
static PaletteData pal2;

// The title picture's pixels under the two rows of key names, one block
// for each worm's column, so that a name can be cleared before another is
// drawn.
static RasterBlock *name_columns[6];
enum { NAME_STRIP_TOP = KEYL_Y, NAME_STRIP_BOTTOM = KEYR_Y + GLYPH_SIZE - 1 };

// Keys of the worm selection that were already down when the selection was
// entered (Space that ended the win sequence, Esc that ended the match, a
// turn key still held): each acts only after it has been released and
// pressed again, so that one press never acts twice.
static unsigned char held_on_entry[256];
static const int selection_keys[] = {KEY_LEFT, KEY_RIGHT, KEY_SPACE, KEY_C, KEY_ENTER, KEY_ESC, KEY_DOWN};

// ---------------------------------------------------------------- fatal exits

[[noreturn]] static void fatal_exit(void)
{
    // I_Exit runs the program's registered release path: the keyboard
    // scanner, the graphics mode and the sound system are given back.
    I_Exit(255);
}

static RasterBlock *alloc_block(int width, int height)
{
    RasterBlock *block = (RasterBlock *)malloc(4 + (size_t)width * height);
    if (!block) {
        error("malloc failed");
        fatal_exit();
    }
    return block;
}

void an_error(const char *mess)
{
    printf("AN ERROR HAS OCCURED : %s\n", mess);
    fatal_exit();
}

// ---------------------------------------------------------------------- font

void load_font(void)
{
    int width, height, colours;
    PaletteData unused;
    if (pcxgetinfo(FONT_FILE, &width, &height, &colours, unused) != PCX_OK) {
        fprintf(stderr, "Error opening pcx file %s\n", FONT_FILE);
        fatal_exit();
    }
    videooff();
    pcxput(SET, 0, 0, FONT_FILE);
    int x = 0, y = 0;
    for (int code = FIRST_GLYPH; code <= LAST_GLYPH; code++) {
        letblk[code] = alloc_block(GLYPH_SIZE, GLYPH_SIZE);
        blkget(x, y, x + GLYPH_SIZE - 1, y + GLYPH_SIZE - 1, letblk[code]);
        x += GLYPH_SIZE;
        if (x == 640) {
            x = 0;
            y += GLYPH_SIZE;
        }
    }
}

void free_font(void)
{
    // The entries are cleared too, so no text can be drawn with released
    // glyphs outside a visit of the front end.
    for (int code = FIRST_GLYPH; code <= LAST_GLYPH; code++) {
        free(letblk[code]);
        letblk[code] = nullptr;
    }
}

void drawchar(char ch, int x, int y)
{
    // A character without a glyph is drawn as a blank, so text stays
    // opaque and nothing outside the glyph table is ever read.
    unsigned char code = (unsigned char)ch;
    RasterBlock *glyph = code <= LAST_GLYPH ? letblk[code] : nullptr;
    if (!glyph)
        glyph = letblk[(unsigned char)' '];
    if (glyph)
        blkput(SET, x, y, glyph);
}

void drawstr(int mode, int fg, int bg, const char *s, int x, int y)
{
    // The caller's mode and colours are kept for the interface; the font
    // sheet carries its own, so every glyph is copied as it is.
    (void)mode;
    (void)fg;
    (void)bg;
    for (; *s; s++, x += GLYPH_SIZE)
        drawchar(*s, x, y);
}

void drwcentx(int fg, int bg, const char *s, int y)
{
    drawstr(SET, fg, bg, s, 320 - 8 * (int)strlen(s), y);
}

void clear_mess_area(void)
{
    drwfillbox(SET, MESS_BACKGROUND, 0, MESS_TOP, 639, 479);
}

void centre_mess(const char *mess)
{
    clear_mess_area();
    drwcentx(1, 0, mess, CENTRE_MESS_Y);
}

// ---------------------------------------------------------------- menu engine

void start_game(void)
{
    if (player_count(player_info) >= 2)
        quit_menu = 1;
}

void quit_game(void)
{
    quit_menu = 1;
    big_quit = 1;
}

int player_count(playertype *playerinfo)
{
    int count = 0;
    for (int i = 0; i < 6; i++)
        if (playerinfo[i].in_game)
            count++;
    return count;
}

static void draw_menu_line(Menu *m, int i)
{
    Item *item = &m->items[i];
    char line[128];
    if (item->type == ITEM_CHOICE) {
        DataChoice *choice = (DataChoice *)item->data;
        snprintf(line, sizeof line, "%s%s", item->name, choice->first_opt[choice->cur_opt]);
    } else {
        snprintf(line, sizeof line, "%s", item->name);
    }
    drwcentx(1, 0, line, MENU_FIRST_LINE_Y + MENU_LINE_STEP * i);
}

void draw_menu(Menu *m)
{
    drwcentx(1, 0, m->name, MENU_TITLE_Y);
    for (int i = 0; i < m->num_items; i++)
        draw_menu_line(m, i);
}

static void menu_cursor_boxes(int mode)
{
    int y1 = MENU_FIRST_LINE_Y - 2 + MENU_LINE_STEP * (curs_y - 1);
    drwbox(mode, MENU_CURSOR, 100, y1, 540, y1 + 18);
    drwbox(mode, MENU_CURSOR, 101, y1 + 1, 539, y1 + 17);
}

void draw_menu_curs(void)
{
    menu_cursor_boxes(SET);
}

void clr_menu_curs(void)
{
    menu_cursor_boxes(XOR);
    // The inner outline runs along the bottom row of the line's glyphs; the
    // XOR leaves colour 0 there, so the line is drawn again to keep letters
    // that reach that row whole.
    draw_menu_line(cur_menu, curs_y - 1);
}

static void enter_on_line(void)
{
    Item *item = &cur_menu->items[curs_y - 1];
    switch (item->type) {
    case ITEM_NORMAL: {
        DataNormal *normal = (DataNormal *)item->data;
        if (normal->func)
            normal->func();
        break;
    }
    case ITEM_SUBMENU:
        cur_menu->cur_item = curs_y;
        cur_menu = ((DataSubMenu *)item->data)->menu;
        curs_y = cur_menu->cur_item;
        new_menu = 1;
        break;
    case ITEM_CHOICE: {
        DataChoice *choice = (DataChoice *)item->data;
        if (++choice->cur_opt >= choice->num_opt)
            choice->cur_opt = 0;
        new_menu = 1;
        break;
    }
    default:
        break;
    }
}

// Waits until the key that acted last in the worm selection is up, so that
// the next reader (the menu's key read, the match) does not take the same
// press a second time.
static void release_lastkey(void)
{
    if (!lastkey)
        return;
    while (IsKeyDown(lastkey))
        I_Idle();
    lastkey = 0;
}

static void menu_pass(void)
{
    if (new_menu) {
        clear_mess_area();
        draw_menu(cur_menu);
        new_menu = 0;
    }
    draw_menu_curs();
    // Down arrow that brought the cursor here from the worm selection is
    // still held; it has acted already.
    release_lastkey();
    int key = ReturnKey();
    switch (key) {
    case KEY_ESC:
        big_quit = 1;
        quit_menu = 1;
        break;
    case KEY_ENTER:
        enter_on_line();
        break;
    case KEY_UP:
        clr_menu_curs();
        if (curs_y > 1)
            curs_y--;
        if (curs_y == 1 && cur_menu == &Main)
            refresh = 1;
        break;
    case KEY_DOWN:
        if (curs_y < cur_menu->num_items) {
            clr_menu_curs();
            curs_y++;
        }
        break;
    default:
        break;
    }
}

static void reset_selection(void)
{
    refresh = 1;
    lastkey = 0;
    per = 0;
    fadedir = 50;
    pal1[WORM_CURSOR] = {63, 0, 0};
    pal2[WORM_CURSOR] = {63, 63, 0};
    for (int code : selection_keys)
        held_on_entry[code] = (unsigned char)IsKeyDown(code);
}

void menu(void)
{
    quit_menu = 0;
    curs_y = 1;
    new_menu = 1;
    reset_selection();
    while (!quit_menu) {
        if (curs_y == 1 && cur_menu == &Main)
            worm_selection();
        else
            menu_pass();
    }
    // Esc that ended the worm selection is not handed on to the match.
    release_lastkey();
}

// ----------------------------------------------------------------- key names

// Letters beyond the font that keyboards of Latin-script languages carry
// on keys of their own, spelled as machine-readable passports spell them,
// which tells them apart from A, O and U. The key table writes the first
// three as code page 437 bytes.
static const struct {
    long character;           // the capital, in Unicode
    unsigned char table_byte; // its byte in the key table's names; 0 none
    const char *spelled;
} spelled_letters[] = {
    {0xC5, 0x8F, "AA"}, {0xC4, 0x8E, "AE"}, {0xD6, 0x99, "OE"}, // Å Ä Ö
    {0xD8, 0, "OE"},    {0xC6, 0, "AE"},    {0xDC, 0, "UE"},    // Ø Æ Ü
    {0xDF, 0, "SS"},                                            // ß
};

// Appends text to the label being written into out (size bytes with the
// terminating zero) at *n, as far as it fits.
static void append_label(const char *text, char *out, int size, int *n)
{
    for (; *text && *n < size - 1; text++)
        out[(*n)++] = *text;
    out[*n] = 0;
}

static void write_label(const char *text, char *out, int size)
{
    int n = 0;
    append_label(text, out, size, &n);
}

// The capital of a letter of Latin-1 (a to z, à to þ); any other character
// as it is.
static long capital(long c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 0x20;
    return c;
}

// The one character that text holds in UTF-8; -1 when it holds none or more.
static long only_character(const char *text)
{
    // The first byte's bits of the character, by the bytes that follow.
    static const unsigned char first_bits[4] = {0x7F, 0x1F, 0x0F, 0x07};
    const unsigned char *s = (const unsigned char *)text;
    if (!s[0] || (s[0] >= 0x80 && s[0] < 0xC0) || s[0] >= 0xF8)
        return -1;
    int more = s[0] >= 0xF0 ? 3 : s[0] >= 0xE0 ? 2 : s[0] >= 0xC0 ? 1 : 0;
    long c = s[0] & first_bits[more];
    for (int i = 1; i <= more; i++) {
        if ((s[i] & 0xC0) != 0x80)
            return -1;
        c = c << 6 | (s[i] & 0x3F);
    }
    return s[more + 1] ? -1 : c;
}

int character_label(long character, char *out, int size)
{
    long c = capital(character);
    // A blank is no name.
    if (c > FIRST_GLYPH && c <= LAST_GLYPH) {
        char one[2] = {(char)c, 0};
        write_label(one, out, size);
        return 1;
    }
    for (const auto &s : spelled_letters) {
        if (s.character == c) {
            write_label(s.spelled, out, size);
            return 1;
        }
    }
    return 0;
}

// The key table's name of the key, its code page 437 letters spelled out.
static void table_label(int code, char *out, int size)
{
    int n = 0;
    out[0] = 0;
    for (const char *name = GetAscii(code); name && *name; name++) {
        const char *text = nullptr;
        for (const auto &s : spelled_letters)
            if (s.table_byte && (unsigned char)*name == s.table_byte)
                text = s.spelled;
        char one[2] = {*name, 0};
        append_label(text ? text : one, out, size, &n);
    }
}

void key_label(int code, char *out, int size)
{
    const char *typed = I_KeyLayoutName(code);
    if (typed) {
        long character = only_character(typed);
        if (character > 0 && character_label(character, out, size))
            return;
    }
    // The whole name first, so a name cut to out's size is never taken for
    // one that fits.
    char name[32];
    table_label(code, name, sizeof name);
    write_label((int)strlen(name) > SHORT_NAME_LENGTH ? GetShortAscii(code) : name, out, size);
}

// ------------------------------------------------------------ worm selection

static int worm_x(int worm)
{
    return WORM_STEP * worm + WORM_X0;
}

// Worm w's column of the band of key names: WORM_STEP pixels centred on its
// picture, room for SHORT_NAME_LENGTH characters.
static int column_x(int worm)
{
    return worm_x(worm) + WORM_W / 2 - WORM_STEP / 2;
}

static void draw_centred_name(int worm, const char *name, int y)
{
    drawstr(SET, 1, 0, name, worm_x(worm) + WORM_W / 2 - 8 * (int)strlen(name), y);
}

static void draw_key_name(int worm, int code, int y)
{
    char name[SHORT_NAME_LENGTH + 1];
    key_label(code, name, sizeof name);
    draw_centred_name(worm, name, y);
}

// A player's worm shows the names of its two keys; a computer worm "CPU"
// over its strength. The column is given back the title picture's own
// background first, so a shorter name never leaves the ends of a longer one
// behind; no name is longer than the column is wide.
static void draw_worm_names(int worm)
{
    blkput(SET, column_x(worm), NAME_STRIP_TOP, name_columns[worm]);
    const playertype *p = &player_info[worm];
    if (p->computer_strength) {
        char strength[2] = {(char)('0' + p->computer_strength), 0};
        draw_centred_name(worm, "CPU", KEYL_Y);
        draw_centred_name(worm, strength, KEYR_Y);
        return;
    }
    draw_key_name(worm, p->keyl, KEYL_Y);
    draw_key_name(worm, p->keyr, KEYR_Y);
}

RasterBlock *conv_cols(RasterBlock *src, const unsigned char *table)
{
    size_t pixels = (size_t)(src->width + 1) * (src->height + 1);
    RasterBlock *copy = (RasterBlock *)malloc(4 + pixels);
    if (!copy)
        an_error("malloc failed");
    copy->width = src->width;
    copy->height = src->height;
    for (size_t i = 0; i < pixels; i++)
        copy->data[i] = table[src->data[i]];
    return copy;
}

void show_worm(int worm)
{
    unsigned char table[256];
    for (int i = 0; i < 256; i++)
        table[i] = (unsigned char)i;
    for (int i = 0; i < 4; i++)
        table[16 + i] = (unsigned char)(4 * worm + 16 + i);

    RasterBlock *picture = conv_cols(player_info[worm].in_game ? worm_on : worm_off, table);
    blkput(SET, worm_x(worm), WORM_Y, picture);
    draw_worm_names(worm);
    free(picture);
}

void draw_curs(void)
{
    int x1 = worm_x(curs_x);
    for (int k = 0; k < 3; k++)
        drwbox(SET, WORM_CURSOR, x1 + k, WORM_Y + k, x1 + WORM_W - 1 - k, WORM_Y + WORM_H - 1 - k);
}

void clr_curs(void)
{
    show_worm(curs_x);
}

// The key set-up; a computer worm becomes a player's worm with the keys given.
static void set_keys(int worm)
{
    // Enter that opened the set-up must not become the left key.
    while (IsKeyDown(KEY_ENTER))
        I_Idle();
    player_info[worm].computer_strength = 0;
    centre_mess("Hit key for LEFT");
    player_info[worm].keyl = (short)ReturnKey();
    show_worm(worm);
    draw_curs();
    centre_mess("Hit key for RIGHT");
    player_info[worm].keyr = (short)ReturnKey();
    show_worm(worm);
    draw_curs();
}

static void pulse_cursor(void)
{
    palchgstep(pal1, pal2, WORM_CURSOR, WORM_CURSOR, per);
    per += fadedir;
    if (per >= 256 || per <= 0) {
        fadedir = -fadedir;
        per += fadedir;
    }
}

// A selection key acts when it is down, unless it has been held since the
// selection was entered.
static int pressed(int code)
{
    return IsKeyDown(code) && !held_on_entry[code];
}

static void forget_released_keys(void)
{
    for (int code : selection_keys)
        if (!IsKeyDown(code))
            held_on_entry[code] = 0;
}

// Space: a player's worm is enabled or disabled; a computer worm becomes a
// disabled player's worm.
static void toggle_worm(playertype *p)
{
    if (p->computer_strength) {
        p->computer_strength = 0;
        p->in_game = 0;
        return;
    }
    p->in_game = p->in_game ? 0 : 1;
}

// C: a player's worm becomes an enabled computer worm of strength 1, then
// 2, then 3, then a disabled player's worm again with the keys it had.
static void next_computer_strength(playertype *p)
{
    if (p->computer_strength >= BRAIN_STRONGEST) {
        p->computer_strength = 0;
        p->in_game = 0;
        return;
    }
    p->computer_strength++;
    p->in_game = 1;
}

// The worms drawn anew, the one under the cursor last so that its key
// names are on top.
static void show_worms(void)
{
    for (int i = 1; i <= 6; i++)
        show_worm((curs_x + i) % 6);
}

// Set-up lines the platform hands over (an online session's worm for a
// machine that joined) are taken, and the worms drawn anew.
static void take_setup_changes(void)
{
    const char *lines = I_SetupChanges(current_setup());
    if (!lines)
        return;
    load_config(lines, "the session's set-up");
    show_worms();
    draw_curs();
}

// One pass of the worm selection (cursor on line 1 of the Main menu).
static void worm_selection(void)
{
    take_setup_changes();
    if (refresh) {
        draw_curs();
        clear_mess_area();
        for (int i = 0; i < (int)(sizeof prompts / sizeof prompts[0]); i++)
            drwcentx(1, 0, prompts[i], PROMPT_FIRST_Y + PROMPT_STEP * i);
        refresh = 0;
    }
    pulse_cursor();
    forget_released_keys();

    if (lastkey) {
        if (!IsKeyDown(lastkey))
            lastkey = 0;
        return;
    }
    if (pressed(KEY_LEFT)) {
        if (curs_x > 0) {
            clr_curs();
            curs_x--;
            draw_curs();
        }
        lastkey = KEY_LEFT;
    }
    if (pressed(KEY_RIGHT)) {
        if (curs_x < 5) {
            clr_curs();
            curs_x++;
            draw_curs();
        }
        lastkey = KEY_RIGHT;
    }
    if (pressed(KEY_SPACE)) {
        toggle_worm(&player_info[curs_x]);
        show_worm(curs_x);
        draw_curs();
        lastkey = KEY_SPACE;
    }
    if (pressed(KEY_C)) {
        next_computer_strength(&player_info[curs_x]);
        show_worm(curs_x);
        draw_curs();
        lastkey = KEY_C;
    }
    if (pressed(KEY_ENTER)) {
        set_keys(curs_x);
        refresh = 1;
    }
    if (pressed(KEY_ESC)) {
        quit_menu = 1;
        lastkey = KEY_ESC;
    }
    if (pressed(KEY_DOWN)) {
        curs_y++;
        new_menu = 1;
        show_worm(curs_x);
        lastkey = KEY_DOWN;
    }
}

// ----------------------------------------------------------------- the visit

static void take_pictures(void)
{
    worm_on = alloc_block(WORM_W, WORM_H);
    worm_off = alloc_block(WORM_W, WORM_H);
    blkget(WORM_X0, WORM_Y, WORM_X0 + WORM_W - 1, WORM_Y + WORM_H - 1, worm_on);
    blkget(OFF_WORM_X, WORM_Y, OFF_WORM_X + WORM_W - 1, WORM_Y + WORM_H - 1, worm_off);
    for (int i = 0; i < 6; i++) {
        name_columns[i] = alloc_block(WORM_STEP, NAME_STRIP_BOTTOM - NAME_STRIP_TOP + 1);
        blkget(column_x(i), NAME_STRIP_TOP, column_x(i) + WORM_STEP - 1, NAME_STRIP_BOTTOM, name_columns[i]);
    }
}

static void release_pictures(void)
{
    free(worm_on);
    free(worm_off);
    worm_on = worm_off = nullptr;
    for (RasterBlock *&column : name_columns) {
        free(column);
        column = nullptr;
    }
}

int main_screen(playertype *playerinfo, optionstype *ret_options)
{
    data2_0.menu = &Main;
    player_info = playerinfo;
    load_font();

    int width, height, colours;
    PaletteData pal;
    int read = pcxgetinfo(TITLE_FILE, &width, &height, &colours, pal);
    if (read != PCX_OK && player_count(playerinfo) > 0) {
        // Without the title there is no menu to leave the matches by: the
        // enabled worms would play one match after another without end.
        error(read == PCX_UNOPENABLE ? "Can't find file " TITLE_FILE
                                       ": the title and its menus cannot be shown"
                                     : "Not correct type of file " TITLE_FILE
                                       ": the title and its menus cannot be shown");
        free_font();
        return TITLE_MISSING;
    }
    if (read == PCX_OK) {
        for (RGB &entry : pal) {
            entry.r /= 4;
            entry.g /= 4;
            entry.b /= 4;
        }
        palset(pal, 0, 255);
        pcxput(SET, 0, 0, TITLE_FILE);
        take_pictures();
        show_worms();
        videoon();
        I_ShowWormBand(WORM_X0, WORM_STEP, WORM_Y, WORM_W, WORM_H);
        menu();
        I_HideWormBand();
        ret_options->hole_points = data2_1.cur_opt;
        ret_options->speed = data2_2.cur_opt;
        ret_options->hole_spacing = data2_3.cur_opt;
        ret_options->hole_size = data2_4.cur_opt;
        release_pictures();
    }
    free_font();
    return player_count(playerinfo);
}
