// TITLE: the front end. The menu engine with the Main and Options menus,
// the bitmap font, and the worm selection with key set-up.
#ifndef TITLE_H
#define TITLE_H

#include "gkit.h"
#include "records.h"

// What Enter does on a menu line.
typedef short ItemType;
enum { ITEM_NORMAL = 0, ITEM_SUBMENU = 1, ITEM_CHOICE = 2 };

struct Menu;

struct Item {
    const char *name;
    ItemType type;
    void *data; // DataNormal, DataSubMenu or DataChoice, by type
};

struct Menu {
    const char *name;
    short num_items;
    Item *items;
    short cur_item; // 1-based line the cursor takes when the menu is entered
};

struct DataNormal {
    void (*func)(void); // null for a line that is never chosen with Enter
};

struct DataSubMenu {
    Menu *menu;
};

struct DataChoice {
    short cur_opt;
    short num_opt;
    const char **first_opt;
};

// The files of the front end.
#define FONT_FILE "data.001"
#define TITLE_FILE "data.002"

// The menus and their records; they live for the whole run, so cursor lines
// and chosen options carry from one visit of the front end to the next.
extern Menu Main;
extern Menu Options;
extern Item main_i[4];
extern Item options_i[5];
extern DataSubMenu data2_0;
// The four options: the one place they are kept, for the whole run;
// main_screen hands them to the match.
extern DataChoice data2_1; // hole points
extern DataChoice data2_2; // speed
extern DataChoice data2_3; // gap spacing
extern DataChoice data2_4; // gap size

// Menu-engine state.
extern Menu *cur_menu;
extern short curs_y;
extern short quit_menu;
extern playertype *player_info;

// The worm under the worm-selection cursor; kept between visits.
extern short curs_x;

// The font: glyphs of codes 32 to 122 while the front end runs, else null.
extern RasterBlock *letblk[128];

// One visit of the front end; fills in_game, keyl and keyr of the six worm
// records and the options, and returns the number of enabled worms, or
// TITLE_MISSING (said on stderr) when worms are enabled but the title
// picture, and with it every menu, cannot be shown.
enum { TITLE_MISSING = -1 };
int main_screen(playertype *playerinfo, optionstype *ret_options);

// The front-end loop: worm selection and menu passes until quit_menu is set.
void menu(void);

void draw_menu(Menu *m);
void draw_menu_curs(void);
void clr_menu_curs(void);

// Text in the front end's font. mode, fg and bg don't change the output:
// every glyph is copied with its own pixels. They stay in the signatures
// because the front end's text interface has them (its callers pass mode 1,
// fg 1 and bg 0); the font sheet carries its own colours.
void drawchar(char ch, int x, int y);
void drawstr(int mode, int fg, int bg, const char *s, int x, int y);
void drwcentx(int fg, int bg, const char *s, int y);
void clear_mess_area(void);
void centre_mess(const char *mess);

// The Main menu's actions.
void start_game(void);
void quit_game(void);

int player_count(playertype *playerinfo);

void load_font(void);
void free_font(void);

// A key's name as the font can show it in its column of the band above
// the worms: where the machine knows the keyboard layout, the character the
// key types (letters in capitals), else the key table's name (GetAscii), or
// its short form (GetShortAscii) where the name is longer than
// SHORT_NAME_LENGTH; letters the font lacks are spelled out (Å "AA", Ä
// "AE", Ö and Ø "OE", Æ "AE", Ü "UE", ß "SS"). Empty for a key without a
// name. Writes at most size bytes including the terminating zero.
void key_label(int code, char *out, int size);

// Character (Unicode) as a key's name that the font can show, written as
// key_label writes; 0, with nothing written, when the font can show it
// neither as it is nor spelled out.
int character_label(long character, char *out, int size);

void show_worm(int worm);
RasterBlock *conv_cols(RasterBlock *src, const unsigned char *table);
void draw_curs(void);
void clr_curs(void);

// Prints the fatal-error line and ends the program with status 255.
[[noreturn]] void an_error(const char *mess);

#endif
