// Screenshot files (i_screenshot.cpp; I_SaveScreenshot in i_video.h writes
// them). The game never includes this header.
#ifndef I_SCREENSHOT_H
#define I_SCREENSHOT_H

// Nonzero when the path names a file format screenshots are written in:
// ".pcx" or ".png", in any case.
int screenshot_format_known(const char *path);

#endif
