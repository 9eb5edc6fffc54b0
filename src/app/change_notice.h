#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>

namespace korvane::app {

// The text of the desktop notification after a pass that found changed pages: "N pages changed"
// and, a line each, the names of the first few of them as the site list names them (the address
// for a site no longer in the list).
class ChangeNotice {
public:
    static constexpr int kNamesShown = 5;

    static QString body(const std::filesystem::path& folder, int changed,
                        const QStringList& addresses);
};

} // namespace korvane::app
