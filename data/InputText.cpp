/*
 * Rewrites typed text into what the connection's character set carries, counting what it drops so
 * that a caller can keep the cursor where it was.
 */
#include "data/InputText.h"

ConnectionText KeepConnectionCharacters(QStringView text, qsizetype position) {
    ConnectionText result;
    result.text.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        switch (c.unicode()) {
        case u'\u2018':
        case u'\u2019':
            c = u'\'';
            break;
        case u'\u201C':
        case u'\u201D':
            c = u'"';
            break;
        default:
            break;
        }
        // The quote mapping runs first, so those four characters pass this check. Example: "a€b"
        // with position 2 gives "ab", with dropped 1 and droppedBefore 1.
        if (c.unicode() > 0xFF) {
            ++result.dropped;
            if (i < position)
                ++result.droppedBefore;
            continue;
        }
        result.text.append(c);
    }
    return result;
}
