#pragma once

#include "setup/site_list_store.h"

#include <QString>

#include <string_view>
#include <vector>

namespace korvane::setup {

inline const QString kNameMissing = QStringLiteral("Please enter a name for the url");
inline const QString kSiteExists = QStringLiteral("An entry with this site already exists!");
inline const QString kNameExists = QStringLiteral("An entry with this name already exists!");
inline const QString kSeparatorRefused =
    QStringLiteral("The name and the address may not contain ^ or ! or a line break.");
inline const QString kAddressSeparatorRefused =
    QStringLiteral("The address may not contain ! or a line break.");
inline const QString kListFull = QStringLiteral("The list cannot hold more than 32767 sites!");
inline const QString kEntryTooLong =
    QStringLiteral("The name and the site are too long to be stored together!");

// The box that takes the focus after a refusal.
enum class AddBox { None, Name, Address };

// Whether a site typed into the two boxes may be added to the list, and what the dialog shows.
struct AddVerdict {
    bool accepted = false;
    // Refused: the message to show; empty when the add ends without one.
    QString message;
    AddBox focus = AddBox::None;
    // What the address box holds afterwards: a checked address gets "http://" in front when it
    // has no scheme, whether or not it then passes.
    QString addressBoxText;
    // Accepted: the fields to store, free of surrounding blanks.
    QString name;
    QString address;
};

// Judges an add of what the name and address boxes hold to the list the grid shows, the new
// record to be stored with checkValue. The checks run in the order the user meets them: the
// name, the separators, the address itself, then row by row the address before the name (the
// first row that matches decides), the size of the list, the length of the record.
AddVerdict judgeAdd(const QString& nameBox, const QString& addressBox,
                    const std::vector<ListedSite>& sites, std::string_view checkValue);

} // namespace korvane::setup
