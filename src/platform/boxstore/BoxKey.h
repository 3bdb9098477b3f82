#pragma once

#include <QString>
#include <QtGlobal>

#include <variant>

// A key of a box: an unsigned 32-bit integer or a text of at most 255 UTF-8 bytes.
// Ordering puts every integer key first, ascending, then text keys by their UTF-16 code units
// (not by code points and not by locale), which is the order values are listed in.
class BoxKey
{
public:
    static constexpr int kMaxTextBytes = 255;

    BoxKey(quint32 integer) // NOLINT(google-explicit-constructor): keys read like literals
        : m_key(integer)
    {
    }
    BoxKey(QString text) // NOLINT(google-explicit-constructor)
        : m_key(std::move(text))
    {
    }
    BoxKey(const char *) = delete; // would otherwise slip through as an implicit QString in tests

    bool isInteger() const { return std::holds_alternative<quint32>(m_key); }
    bool isText() const { return !isInteger(); }
    quint32 integer() const { return isInteger() ? std::get<quint32>(m_key) : 0; }
    QString text() const { return isText() ? std::get<QString>(m_key) : QString(); }

    // For messages: an integer as digits, a text quoted.
    QString toDisplayString() const;

    // Throws BoxError when the key cannot be stored (a text longer than 255 UTF-8 bytes).
    void validate() const;

    friend bool operator==(const BoxKey &a, const BoxKey &b) { return a.m_key == b.m_key; }
    friend bool operator!=(const BoxKey &a, const BoxKey &b) { return !(a == b); }
    friend bool operator<(const BoxKey &a, const BoxKey &b);

private:
    std::variant<quint32, QString> m_key;
};

size_t qHash(const BoxKey &key, size_t seed = 0) noexcept;
