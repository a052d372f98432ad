#include "domain/printabletext.h"

namespace Cloud {

namespace PrintableText {

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

bool fits(const QString &text, int maxLength)
{
    return text.size() <= maxLength && !hasControlCharacters(text);
}

} // namespace PrintableText

} // namespace Cloud
