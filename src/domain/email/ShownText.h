#pragma once

#include <QString>

// Text from a message shown where the user decides by reading it (sender, name, subject,
// attachment names).
namespace shown_text {

// Whether the character is one of the direction controls that reorder what follows them:
// embeddings and overrides U+202A-U+202E, isolates U+2066-U+2069.
bool isDirectionControl(char32_t c);

// The text without those controls, so that it shows in the order it is written:
// "invoice\u202efdp.exe" would show as "invoiceexe.pdf". Letters keep their own direction, so
// Arabic or Hebrew text still reads right to left.
QString withoutDirectionControls(const QString &text);

} // namespace shown_text
