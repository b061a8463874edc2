// Sleeping in the browser's event loop (the page's build only). A hidden
// tab's timers fire at most once a second; an online game in a hidden tab
// keeps its pace on the page's timer in a worker (`kivoTimer` on the
// Module object: sleep(ms) gives a promise), whose timers the browser
// leaves alone.
#ifndef I_PAGE_SLEEP_H
#define I_PAGE_SLEEP_H

// Sleeps about ms milliseconds; the page draws, delivers events and plays
// sound meanwhile.
void page_sleep(unsigned ms);

#endif
