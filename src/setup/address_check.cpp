#include "address_check.h"

namespace korvane::setup {

namespace {

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Whether the number the text begins with (leading blanks skipped, optional sign, decimal
// digits with an optional fraction) is other than 0; no number at all counts as 0.
bool leadingNumberIsNonZero(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        ++i;
    }
    // Only the first point belongs to the number; a second one ends it, so "0.0.1" counts as 0,
    // while "0.5" or "08" is non-zero once a digit other than 0 is met.
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('.') && !seenPoint) {
            seenPoint = true;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            if (c != QLatin1Char('0')) {
                return true;
            }
        } else {
            break;
        }
    }
    return false;
}

} // namespace

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

AddressCheck checkAddress(const QString& text) {
    const QString s = trimBlanks(text);
    const QString separator = QStringLiteral("://");
    // On a refusal after a scheme is found, the box keeps the text as typed, surrounding blanks
    // included.
    AddressCheck result{false, text};
    QString rest = s;
    const qsizetype schemeEnd = s.indexOf(separator);
    if (schemeEnd < 0) {
        result.boxText = QStringLiteral("http://") + s;
    } else {
        if (s.left(schemeEnd).toLower() != QLatin1String("http")) {
            return result;
        }
        rest = s.mid(schemeEnd + separator.size());
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // The host part ends at the first slash and the port follows its first colon: "a.com:0080/x"
    // passes, since 8 is non-zero, while "a.com:/x" or "a.com:0" is refused.
    const QString host = slash < 0 ? rest : rest.left(slash);
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0 && !leadingNumberIsNonZero(host.mid(colon + 1))) {
        return result;
    }
    result.valid = true;
    return result;
}

} // namespace korvane::setup
