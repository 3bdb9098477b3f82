/*
 * Gives keys their message form, length check, order and hash. The order and the hash both agree
 * with operator==, so keys can serve in sorted and hashed containers alike.
 */
#include "platform/boxstore/BoxKey.h"

#include "platform/boxstore/BoxError.h"

#include <QHash>

#include <string_view>

QString BoxKey::toDisplayString() const
{
    if (isInteger())
        return QString::number(integer());
    return u'"' + text() + u'"';
}

void BoxKey::validate() const
{
    if (isInteger())
        return;
    const QString &key = std::get<QString>(m_key);
    // Cheap bound first: a UTF-16 unit never needs more than 3 UTF-8 bytes.
    if (key.size() * 3 <= kMaxTextBytes)
        return;
    // Reached from 86 units up: 86 ASCII letters make 86 bytes and pass, 86 three-byte characters
    // make 258 and throw.
    const qsizetype bytes = key.toUtf8().size();
    if (bytes > kMaxTextBytes) {
        throw BoxError(QStringLiteral("Key \"%1\u2026\" is too long: %2 UTF-8 bytes, at most %3 are allowed.")
                           .arg(key.left(40))
                           .arg(bytes)
                           .arg(kMaxTextBytes));
    }
}

bool operator<(const BoxKey &a, const BoxKey &b)
{
    // Of two different kinds, a comes first exactly when it is the integer.
    if (a.isInteger() != b.isInteger())
        return a.isInteger();
    if (a.isInteger())
        return a.integer() < b.integer();
    const QString &x = std::get<QString>(a.m_key);
    const QString &y = std::get<QString>(b.m_key);
    // char16_t traits compare unsigned code units, which is exactly the order we promise.
    return std::u16string_view(reinterpret_cast<const char16_t *>(x.constData()), size_t(x.size()))
        < std::u16string_view(reinterpret_cast<const char16_t *>(y.constData()), size_t(y.size()));
}

size_t qHash(const BoxKey &key, size_t seed) noexcept
{
    // An integer and a text may hash alike; operator== still tells them apart, as it compares the
    // kind too.
    return key.isInteger() ? qHash(key.integer(), seed) : qHash(key.text(), seed);
}
