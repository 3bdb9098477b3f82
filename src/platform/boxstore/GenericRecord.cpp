/*
 * Carries a record's fields between a box and memory without interpreting them, keeping their
 * order.
 */
#include "platform/boxstore/GenericRecord.h"

#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxWriter.h"

quint8 GenericRecordAdapter::typeIdFor(const BoxObject &record) const
{
    // The cast is unchecked: callers must pass only records of the class recordType() names.
    return static_cast<const GenericRecord &>(record).typeId;
}

std::shared_ptr<BoxObject> GenericRecordAdapter::read(BoxReader &reader) const
{
    const BoxFields fields = BoxFields::read(reader);
    return std::make_shared<GenericRecord>(m_typeId, QList<BoxFields::Field>(fields.begin(), fields.end()));
}

void GenericRecordAdapter::write(BoxWriter &writer, const BoxObject &record) const
{
    const auto &generic = static_cast<const GenericRecord &>(record);
    // The count is stored in one byte, so 256 fields would be written as 0.
    if (generic.fields.size() > 255)
        throw BoxError(QStringLiteral("A record holds at most 255 fields."));
    writer.writeByte(quint8(generic.fields.size()));
    for (const auto &[number, value] : generic.fields)
        writer.writeField(number, value);
}
