/*
 * Supplies the English phrase for each kind of value, worded to fit inside a message.
 */
#include "platform/boxstore/BoxValue.h"

QString BoxValue::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Null: return QStringLiteral("null");
    case Kind::Integer: return QStringLiteral("integer");
    case Kind::Real: return QStringLiteral("real number");
    case Kind::Bool: return QStringLiteral("bool");
    case Kind::Text: return QStringLiteral("text");
    case Kind::Bytes: return QStringLiteral("byte array");
    case Kind::IntegerList: return QStringLiteral("list of integers");
    case Kind::RealList: return QStringLiteral("list of real numbers");
    case Kind::BoolList: return QStringLiteral("list of bools");
    case Kind::TextList: return QStringLiteral("list of texts");
    case Kind::List: return QStringLiteral("list");
    case Kind::Map: return QStringLiteral("map");
    case Kind::Record: return QStringLiteral("record");
    }
    // Reached only by a number outside the enumeration. With no default case above, compilers that
    // check switches over enums can report a newly added kind that has no phrase.
    return QString();
}
