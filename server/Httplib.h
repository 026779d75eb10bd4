#pragma once

// Debian's cpp-httplib is a compiled library: its classes must be seen with the options it was
// built with (its pkg-config Cflags), or the layouts disagree. Include it through here (the quiz
// server and the tests' loopback servers alike).
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <httplib.h>
