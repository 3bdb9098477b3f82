#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

class Box;

// Where one frame of an open box lies in its data file. Shared by the box's entry and every text
// left in that frame: compaction moves the frame and updates the offset here; once the frame is
// dropped (its key was overwritten or deleted, and the box compacted) the offset is -1.
struct BoxFrameRef
{
    std::weak_ptr<const Box> box;
    qint64 offset = -1;
    quint32 length = 0;
};

// A text that stays in the data file until it is asked for: large texts that are seldom read (a
// message body) cost no memory after opening. Reading it reads its whole frame back, checks the
// frame's checksum and the text's UTF-8, so bytes changed on disk after opening give a BoxError,
// never a wrong text; so does a box that was closed meanwhile.
class BoxStoredText
{
public:
    BoxStoredText() = default;
    // at: where the text starts within the frame; size: its length in bytes.
    BoxStoredText(std::shared_ptr<const BoxFrameRef> frame, quint32 at, quint32 size);

    bool isNull() const { return !m_frame; }
    quint32 size() const { return m_size; }
    // The text's strict UTF-8 bytes. Throws BoxError.
    QByteArray read() const;

private:
    std::shared_ptr<const BoxFrameRef> m_frame;
    quint32 m_at = 0;
    quint32 m_size = 0;
};
