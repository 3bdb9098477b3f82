#pragma once

#include <QString>

// A version-1 (time-based) UUID in its 36-character text form. The clock sequence and the node
// are drawn from the system's cryptographic random source instead of a network address, as
// RFC 4122 allows (the node's multicast bit is set to mark it random), so an identifier cannot be
// guessed from an earlier one or from the machine.
QString createTimeBasedUuid();
