#pragma once

#include <QString>

// The screens' route names. Navigation passes these names, never pages.
namespace routes {

inline const QString login = QStringLiteral("/login");
inline const QString emails = QStringLiteral("/emails");
inline const QString emailDetails = QStringLiteral("/emails/:id");

} // namespace routes
