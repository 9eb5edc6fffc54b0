#pragma once

#include <QString>

namespace korvane::ui {

// Hands a web address to the desktop's default browser and returns at once. Only http and https
// addresses are handed on; any other text is dropped, so a listed text can never make the desktop
// run a program or open a local file. Returns whether the address was handed on.
bool openWebPage(const QString& address);

} // namespace korvane::ui
