#pragma once

#include <string>
#include <string_view>

namespace korvane::page {

// The charset a page declares, as a lower-case name ("utf-8", "windows-1252", "shift_jis", ...),
// looked for as a browser does: a byte order mark, then the charset parameter of the server's
// Content-Type header, then (for HTML) a <meta charset> or <meta http-equiv="Content-Type"> in
// the page's first bytes. Empty when none is declared, or the one declared is unknown.
std::string declaredCharset(std::string_view page, std::string_view contentType);

// The page's characters as UTF-8, decoded by the charset it declares; a page that declares none
// is UTF-8 when its bytes are valid UTF-8, else Windows-1252 (what old Latin-1 pages are). A byte
// order mark is dropped, and bytes the charset does not allow become U+FFFD. ISO-8859-1 and
// US-ASCII are read as Windows-1252, as browsers read them.
std::string pageCharacters(std::string_view page, std::string_view contentType);

// The value of the charset parameter in a Content-Type value ("text/html; charset=ISO-8859-1"),
// quotes removed; empty when there is none.
std::string charsetParameter(std::string_view contentType);

} // namespace korvane::page
