#pragma once

#include <QString>

namespace Cloud {

// Texts that others will show or log: no control characters (line breaks,
// escapes) and a bound on their length.
namespace PrintableText {

bool hasControlCharacters(const QString &text);
// At most maxLength characters, none of them a control character.
bool fits(const QString &text, int maxLength);

} // namespace PrintableText

} // namespace Cloud
