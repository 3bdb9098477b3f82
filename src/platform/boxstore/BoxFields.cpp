/*
 * Turns the bytes of a record into a table of numbered values and hands them out by number,
 * checked for kind. read() fills the table from a BoxReader; the typed getters then look a number
 * up through value(), which throws when it is absent, and throw through throwWrongKind() when the
 * value is of another kind. Lookups scan the table from the front, which is cheap for the few
 * fields a record has.
 */
#include "platform/boxstore/BoxFields.h"

#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxReader.h"

BoxFields BoxFields::read(BoxReader &reader)
{
    BoxFields fields;
    const int count = reader.readByte();
    for (int i = 0; i < count; ++i) {
        const quint8 number = reader.readByte();
        BoxValue v = reader.readValue();
        // The value is already read here, so the reader stands at the next field whether the
        // number is new or repeated. A repeat keeps the place of the first: numbers 3, 5, 3 leave
        // two entries, with the last value at index 0.
        const qsizetype index = fields.indexOf(number);
        if (index >= 0)
            fields.m_fields[index].second = std::move(v);
        else
            fields.m_fields.append(Field(number, std::move(v)));
    }
    return fields;
}

qsizetype BoxFields::indexOf(quint8 number) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].first == number)
            return i;
    }
    return -1;
}

const BoxValue *BoxFields::find(quint8 number) const
{
    const qsizetype index = indexOf(number);
    return index < 0 ? nullptr : &m_fields[index].second;
}

const BoxValue &BoxFields::value(quint8 number) const
{
    const BoxValue *v = find(number);
    if (!v)
        throw BoxError(QStringLiteral("Field %1 is missing.").arg(number));
    return *v;
}

void BoxFields::throwWrongKind(quint8 number, const QString &expected) const
{
    // value() is called again to name the kind found, so the field must exist; the getters have
    // looked it up before they come here.
    throw BoxError(QStringLiteral("Field %1 has the wrong kind: %2 instead of %3.")
                       .arg(number)
                       .arg(BoxValue::kindName(value(number).kind()), expected));
}

void BoxFields::throwWrongRecord(quint8 number) const
{
    throw BoxError(QStringLiteral("Field %1 holds a record of another type.").arg(number));
}

QString BoxFields::text(quint8 number) const
{
    const QString *v = value(number).text();
    if (!v)
        throwWrongKind(number, BoxValue::kindName(BoxValue::Kind::Text));
    return *v;
}

qint64 BoxFields::integer(quint8 number) const
{
    const qint64 *v = value(number).integer();
    if (!v)
        throwWrongKind(number, BoxValue::kindName(BoxValue::Kind::Integer));
    return *v;
}

double BoxFields::real(quint8 number) const
{
    const double *v = value(number).real();
    if (!v)
        throwWrongKind(number, BoxValue::kindName(BoxValue::Kind::Real));
    return *v;
}

bool BoxFields::boolean(quint8 number) const
{
    const bool *v = value(number).boolean();
    if (!v)
        throwWrongKind(number, BoxValue::kindName(BoxValue::Kind::Bool));
    return *v;
}

QStringList BoxFields::textList(quint8 number) const
{
    const BoxValue &v = value(number);
    if (const QStringList *texts = v.textList())
        return *texts;
    const BoxValue::List *list = v.list();
    if (!list)
        throwWrongKind(number, BoxValue::kindName(BoxValue::Kind::TextList));
    QStringList texts;
    texts.reserve(qsizetype(list->size()));
    // One element that is not a text rejects the whole field; an empty list gives an empty result.
    for (const BoxValue &item : *list) {
        const QString *t = item.text();
        if (!t)
            throwWrongKind(number, BoxValue::kindName(BoxValue::Kind::TextList));
        texts.append(*t);
    }
    return texts;
}
