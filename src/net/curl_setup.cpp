#include "net/curl_setup.h"

namespace korvane::net {

void ensureCurlReady() {
    // A function-local static is made once and thread-safely, and cleaned up at exit.
    struct GlobalCurl {
        GlobalCurl() { curl_global_init(CURL_GLOBAL_DEFAULT); }
        ~GlobalCurl() { curl_global_cleanup(); }
        GlobalCurl(const GlobalCurl&) = delete;
        GlobalCurl& operator=(const GlobalCurl&) = delete;
    };
    static const GlobalCurl global;
}

void connectDirectly(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
}

} // namespace korvane::net
