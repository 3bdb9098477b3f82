#pragma once

#include "platform/boxstore/BoxValue.h"

#include <QList>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>
#include <utility>

class BoxReader;

// The layout record adapters use: one byte with the number of fields, then for each field one
// byte with its number and the value with its tag. A later field with the same number replaces
// an earlier one; numbers the record does not know are read and ignored.
//
// The typed getters throw BoxError naming the field when it is missing or of another kind, which
// is how an adapter rejects a record it cannot build.
class BoxFields
{
public:
    using Field = std::pair<quint8, BoxValue>;

    // Reads the count byte and that many fields.
    static BoxFields read(BoxReader &reader);

    qsizetype size() const { return m_fields.size(); }
    const Field &at(qsizetype index) const { return m_fields[index]; }
    auto begin() const { return m_fields.begin(); }
    auto end() const { return m_fields.end(); }

    // Null when the field is absent.
    const BoxValue *find(quint8 number) const;
    bool contains(quint8 number) const { return find(number) != nullptr; }

    const BoxValue &value(quint8 number) const;
    QString text(quint8 number) const;
    qint64 integer(quint8 number) const;
    double real(quint8 number) const;
    bool boolean(quint8 number) const;
    // A list of texts, stored either as a typed list (tag 9) or as a list of any values whose
    // elements are all texts (tag 10).
    QStringList textList(quint8 number) const;
    // A list of any values whose elements are all records of class T.
    template <typename T>
    QList<std::shared_ptr<T>> recordList(quint8 number) const;
    template <typename T>
    std::shared_ptr<T> record(quint8 number) const;

private:
    qsizetype indexOf(quint8 number) const;
    [[noreturn]] void throwWrongKind(quint8 number, const QString &expected) const;
    [[noreturn]] void throwWrongRecord(quint8 number) const;

    // Records of the program have about twenty fields: keep them off the heap.
    QVarLengthArray<Field, 24> m_fields;
};

template <typename T>
QList<std::shared_ptr<T>> BoxFields::recordList(quint8 number) const
{
    const BoxValue &v = value(number);
    const BoxValue::List *list = v.list();
    if (!list)
        throwWrongKind(number, QStringLiteral("list of records"));
    QList<std::shared_ptr<T>> records;
    records.reserve(qsizetype(list->size()));
    for (const BoxValue &item : *list) {
        std::shared_ptr<T> r = item.recordAs<T>();
        if (!r)
            throwWrongRecord(number);
        records.append(std::move(r));
    }
    return records;
}

template <typename T>
std::shared_ptr<T> BoxFields::record(quint8 number) const
{
    std::shared_ptr<T> r = value(number).template recordAs<T>();
    if (!r && value(number).record())
        throwWrongRecord(number);
    if (!r)
        throwWrongKind(number, QStringLiteral("record"));
    return r;
}
