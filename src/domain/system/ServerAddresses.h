#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The server addresses of the configuration, checked before anything is sent to them.
namespace server_addresses {

// The loopback names and addresses: "localhost" (and names under it), 127.0.0.0/8 and ::1.
bool isThisMachine(const QUrl &address);

// Why the program must not start with this configuration: an http:// or ws:// address
// (API_URL or a channel) of another machine, which would carry the session cookie and token in
// clear to anyone on the way. Nullopt when every such address is on this machine, or when
// ALLOW_PLAIN_HTTP is true.
std::optional<QString> clearTextRefusal();

} // namespace server_addresses
