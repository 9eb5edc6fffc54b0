#pragma once

#include <QString>

namespace korvane::setup {

struct AddressCheck {
    bool valid = false;
    // What the address box holds afterwards: an address without a scheme gets "http://" in
    // front, whether or not it then passes.
    QString boxText;
};

// Only plain web addresses are watched: the scheme, when there is one, must be "http" in any
// letter case, and a port, when there is one, must be a number other than 0.
AddressCheck checkAddress(const QString& text);

// The text without blanks and tabs at either end, as the site list file stores its fields.
QString trimBlanks(const QString& text);

} // namespace korvane::setup
