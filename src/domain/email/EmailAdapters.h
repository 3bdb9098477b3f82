#pragma once

#include "domain/email/Attachment.h"
#include "domain/email/Email.h"
#include "platform/boxstore/BoxAdapter.h"

// How the local store keeps the mail records: a count byte, then (field number, value) pairs in
// field order. Bodies are stored as their UTF-8 text, not Base64.
class EmailAdapter : public TypedBoxAdapter<Email>
{
public:
    static constexpr quint8 kTypeId = 1;
    static constexpr quint8 kFieldCount = 20;

    quint8 typeId() const override { return kTypeId; }

protected:
    std::shared_ptr<Email> readRecord(BoxReader &reader) const override;
    void writeRecord(BoxWriter &writer, const Email &email) const override;
    // The bodies just written go back to the store's file, as those of a message read from it.
    void recordTextsStored(const Email &email, std::span<const BoxStoredText> texts) const override;
    // A deleted or replaced message keeps its bodies (a refused deletion puts it back).
    void recordTextsLeavingFile(const Email &email) const override;
};

class AttachmentAdapter : public TypedBoxAdapter<Attachment>
{
public:
    static constexpr quint8 kTypeId = 2;
    static constexpr quint8 kFieldCount = 4;

    quint8 typeId() const override { return kTypeId; }

protected:
    std::shared_ptr<Attachment> readRecord(BoxReader &reader) const override;
    void writeRecord(BoxWriter &writer, const Attachment &attachment) const override;
};
