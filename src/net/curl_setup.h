#pragma once

#include <curl/curl.h>

namespace korvane::net {

// Sets libcurl up for this process, once, before the first handle: its set-up is not
// thread-safe, so every user of libcurl in the program goes through here.
void ensureCurlReady();

// Every request goes straight to the server, whatever proxy the environment names.
void connectDirectly(CURL* handle);

} // namespace korvane::net
