#pragma once

#include "platform/errors/Error.h"

// Every failure of the box store: bad input data, a refused value, an I/O error, a lock held by
// another process. It is one of the program's core errors (the header-only base is the store's
// one tie to the rest of the platform), so callers catch it at their edge like any other.
class BoxError : public Error
{
public:
    using Error::Error;
};

// The box's lock is held by another opener: another process, or another store in this one.
// Nothing is wrong with the files; the box opens once that opener lets go.
class BoxInUseError : public BoxError
{
public:
    using BoxError::BoxError;
};

namespace boxerrors {

// Data that ends before a length, a count or a value it announces.
inline constexpr char16_t kNotEnoughBytes[] = u"Not enough bytes available.";

} // namespace boxerrors
