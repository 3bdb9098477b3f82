#pragma once

#include <QString>

// The syntax of the addresses typed into the compose form: the HTML standard's "valid e-mail
// address" (ASCII only, no quoted local parts or address literals), applied to the whole text.
namespace email_address {

// Whether the whole text is one address: nothing before or after it, not even a line feed.
bool isValid(const QString &text);

// Whether a comma-separated list holds only addresses, each trimmed of ASCII white space. The
// comma the Bcc field's space-to-comma rule leaves at the end is no empty address.
bool isValidList(const QString &text);

// The text without ASCII white space (tab, line feed, form feed, carriage return, space) at
// either end. Other spaces (no-break, em, ...) stay: they are not part of the rule, and an address
// that holds one is not an address.
QString trimAsciiWhitespace(const QString &text);

} // namespace email_address
