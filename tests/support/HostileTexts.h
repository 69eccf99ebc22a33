#pragma once

#include <QList>
#include <QString>

// Texts a hostile or careless user types or pastes into a box: quotes alone and in runs, comment
// markers, statements, separators, backslashes, NUL and other control characters, line breaks,
// texts far over any column's width, wildcards, a criterion's syntax inside another, characters
// the connection cannot carry and numbers no box can hold.
struct HostileText {
    const char* name;
    QString text;
};

inline QList<HostileText> hostileTexts() {
    using namespace Qt::StringLiterals;
    return {
        {"apostrophe", u"'"_s},
        {"run of apostrophes", u"''''''"_s},
        {"7000 apostrophes", QString(7000, u'\'')},
        {"always true", u"' OR 1=1 --"_s},
        {"second statement", u"'); DELETE FROM ArtGen; --"_s},
        {"semicolons", u";;;"_s},
        {"comment markers", u"/* -- */"_s},
        {"backslashes", u"\\'\\\\"_s},
        {"NUL", u"AB\0CD"_s},
        {"control characters", u"\x01\x08\x1B\x7F"_s},
        {"line breaks", u"RIGA\r\nDUE\nTRE"_s},
        {"10000 letters", QString(10000, u'X')},
        {"percent", u"%"_s},
        {"underscore", u"__"_s},
        {"wildcards", u"%_%_"_s},
        {"barcode criterion in a description", u"PENNA BARCODE=8010"_s},
        {"characters outside the set", u"\u03A9\u20AC\u4E2D"_s},
        {"typographic quotes", u"\u2019\u201D\u201C\u2018"_s},
        {"huge exponent", u"1e309"_s},
        {"twenty nines", u"99999999999999999999"_s},
        {"bars", u"| |"_s},
    };
}
