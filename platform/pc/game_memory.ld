/* The game's globals, in two regions of known bounds that a snapshot copies:
   the initialised variables (.data) and the zeroed ones (.bss) of the game's,
   the kits' and the sound kit loader's libraries. Added to the default
   linker script of every program that links the PC; without the game
   both regions are empty. */
SECTIONS
{
  .game_data :
  {
    game_data_start = .;
    *libkivo_game.a:*(.data .data.rel .data.rel.local .data._*)
    *libkivo_kits.a:*(.data .data.rel .data.rel.local .data._*)
    *libkivo_loader.a:*(.data .data.rel .data.rel.local .data._*)
    game_data_end = .;
  }
}
INSERT AFTER .data;

SECTIONS
{
  .game_bss (NOLOAD) :
  {
    game_bss_start = .;
    *libkivo_game.a:*(.bss .bss.* COMMON)
    *libkivo_kits.a:*(.bss .bss.* COMMON)
    *libkivo_loader.a:*(.bss .bss.* COMMON)
    game_bss_end = .;
  }
}
INSERT BEFORE .bss;
