// Inside the platform: the browser backend, the page's canvas in real time
// (i_web.cpp).
#ifndef I_WEB_H
#define I_WEB_H

#include "i_backend.h"

extern const Backend web_backend;

#endif
