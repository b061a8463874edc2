// Sleeps on the page's worker timer while the tab is hidden, else on the
// browser's own.
#include "i_page_sleep.h"

#include <emscripten.h>

EM_ASYNC_JS(void, page_sleep_js, (unsigned ms), {
    const timer = Module['kivoTimer'];
    if (timer && document.hidden)
        await timer.sleep(ms);
    else
        await new Promise(function(resolve) { setTimeout(resolve, ms); });
});

void page_sleep(unsigned ms)
{
    page_sleep_js(ms);
}
