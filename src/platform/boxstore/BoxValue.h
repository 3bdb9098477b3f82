#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class BoxObject;

// One value as a box stores it. The kind decides the tag written to disk, so it is fixed by the
// C++ type the value was built from: a QList<qint64> is a list of integers (tag 6) even when
// empty, a BoxValue::List is a list of any values (tag 10) even when every element is a text.
// Typed lists cannot hold a null, so "a list with a null" is always a BoxValue::List.
class BoxValue
{
public:
    enum class Kind {
        Null,
        Integer,
        Real,
        Bool,
        Text,
        Bytes,
        IntegerList,
        RealList,
        BoolList,
        TextList,
        List,
        Map,
        Record,
    };

    using List = std::vector<BoxValue>;
    // Pairs in the order they were added or read; keys may be of any kind.
    using Map = std::vector<std::pair<BoxValue, BoxValue>>;

    // Integers travel as float64: beyond this magnitude they would silently change, so the
    // writer refuses them.
    static constexpr qint64 kMaxExactInteger = qint64(1) << 53;

    BoxValue() = default;
    BoxValue(std::nullptr_t) {} // NOLINT(google-explicit-constructor)
    BoxValue(int v) : m_data(qint64(v)) {} // NOLINT(google-explicit-constructor)
    BoxValue(uint v) : m_data(qint64(v)) {} // NOLINT(google-explicit-constructor)
    BoxValue(long v) : m_data(qint64(v)) {} // NOLINT(google-explicit-constructor): qsizetype, ptrdiff_t
    BoxValue(qint64 v) : m_data(v) {} // NOLINT(google-explicit-constructor)
    BoxValue(double v) : m_data(v) {} // NOLINT(google-explicit-constructor)
    BoxValue(bool v) : m_data(v) {} // NOLINT(google-explicit-constructor)
    BoxValue(QString v) : m_data(std::move(v)) {} // NOLINT(google-explicit-constructor)
    BoxValue(QByteArray v) : m_data(std::move(v)) {} // NOLINT(google-explicit-constructor)
    BoxValue(QList<qint64> v) : m_data(std::move(v)) {} // NOLINT(google-explicit-constructor)
    BoxValue(QList<double> v) : m_data(std::move(v)) {} // NOLINT(google-explicit-constructor)
    BoxValue(QList<bool> v) : m_data(std::move(v)) {} // NOLINT(google-explicit-constructor)
    BoxValue(QStringList v) : m_data(std::move(v)) {} // NOLINT(google-explicit-constructor)
    BoxValue(List v) : m_data(std::move(v)) {} // NOLINT(google-explicit-constructor)
    BoxValue(Map v) : m_data(std::move(v)) {} // NOLINT(google-explicit-constructor)
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<BoxObject, T>>>
    BoxValue(std::shared_ptr<T> record) // NOLINT(google-explicit-constructor)
    {
        if (record)
            m_data = std::shared_ptr<BoxObject>(std::move(record));
    }
    // A pointer would otherwise turn into a bool without a word.
    BoxValue(const char *) = delete;
    BoxValue(const void *) = delete;

    Kind kind() const { return Kind(m_data.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    static QString kindName(Kind kind);

    // Pointers to the payload, null when the value is of another kind.
    const qint64 *integer() const { return std::get_if<qint64>(&m_data); }
    const double *real() const { return std::get_if<double>(&m_data); }
    const bool *boolean() const { return std::get_if<bool>(&m_data); }
    const QString *text() const { return std::get_if<QString>(&m_data); }
    const QByteArray *bytes() const { return std::get_if<QByteArray>(&m_data); }
    const QList<qint64> *integerList() const { return std::get_if<QList<qint64>>(&m_data); }
    const QList<double> *realList() const { return std::get_if<QList<double>>(&m_data); }
    const QList<bool> *boolList() const { return std::get_if<QList<bool>>(&m_data); }
    const QStringList *textList() const { return std::get_if<QStringList>(&m_data); }
    const List *list() const { return std::get_if<List>(&m_data); }
    const Map *map() const { return std::get_if<Map>(&m_data); }
    const std::shared_ptr<BoxObject> *record() const { return std::get_if<std::shared_ptr<BoxObject>>(&m_data); }

    // The record as T, or null when the value holds no record of that class.
    template <typename T>
    std::shared_ptr<T> recordAs() const
    {
        const auto *r = record();
        return r ? std::dynamic_pointer_cast<T>(*r) : nullptr;
    }

    // Records compare by identity (the store shares instances), everything else by content.
    // Reals compare as doubles, so a NaN is unequal to itself.
    friend bool operator==(const BoxValue &a, const BoxValue &b) { return a.m_data == b.m_data; }
    friend bool operator!=(const BoxValue &a, const BoxValue &b) { return !(a == b); }

private:
    // The alternatives are in the order of Kind.
    std::variant<std::monostate, qint64, double, bool, QString, QByteArray, QList<qint64>, QList<double>,
                 QList<bool>, QStringList, List, Map, std::shared_ptr<BoxObject>>
        m_data;
};
