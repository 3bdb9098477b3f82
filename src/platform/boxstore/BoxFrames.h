#pragma once

#include "platform/boxstore/BoxKey.h"
#include "platform/boxstore/BoxStoredText.h"
#include "platform/boxstore/BoxValue.h"
#include "platform/boxstore/BoxWriter.h"

#include <QByteArray>
#include <QByteArrayView>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class Box;
class QFile;
class BoxRegistry;

// One live entry: its value and the frame that holds it in the data file.
struct BoxEntry
{
    BoxValue value;
    qint64 offset = 0;
    quint32 length = 0;
    // Set when texts of the value stayed in the file: they follow the frame through compaction.
    std::shared_ptr<BoxFrameRef> frame;
};

using BoxEntryMap = std::map<BoxKey, BoxEntry>;

// Why parsing stopped before the end of the file. Everything from there on is the damaged tail.
enum class BoxDamage {
    None,
    TruncatedLength, // fewer than 4 bytes left
    LengthTooSmall, // a frame length below 8
    PastEnd, // a frame that would reach past the end of the file
    ChecksumMismatch,
};

QString describeDamage(BoxDamage damage);

// Bytes of a data file from a damaged frame to the next run of whole frames, or to the end.
struct BoxDamagedRange
{
    qint64 offset = 0;
    qint64 length = 0;
    BoxDamage damage = BoxDamage::None;
    // The records it seems to have held: its first frame and those its length fields chain to.
    // Exact when they chain to the range's end; otherwise at least this many.
    qint64 records = 1;
    bool recordsExact = false;
};

// What a data file holds, parsed from its first byte to its first damaged frame.
struct BoxLogScan
{
    BoxEntryMap entries;
    qint64 frames = 0;
    qint64 deletionFrames = 0;
    // Values that were superseded (replaced or deleted) by a later frame.
    qint64 deadEntries = 0;
    // Where the intact frames end; the file's size when nothing is damaged.
    qint64 validLength = 0;
    BoxDamage damage = BoxDamage::None;
    // Only from scanSkippingDamage: every damaged range, in file order. The entries are then those
    // of all the whole frames around them, and validLength where the last run of them ends.
    std::vector<BoxDamagedRange> skipped;
};

namespace boxframes {

// Parses a whole data file. A frame that is intact but whose key or value cannot be read makes
// the scan throw a BoxError that names the key (or the offset, when even the key is unreadable).
// With owner, the box the data is the file of, adapters may leave texts in the file.
//
// The file (open for reading; its position moves) is read through one window of a megabyte,
// reused for each next part, never whole; it must not shrink meanwhile, which the box's lock
// guarantees for its own data file. A large file is scanned in parts on threads of their own
// where the machine has processors to spare: each part starts at a frame found near its share
// of the file, and counts only when the part before it ends exactly there. The result, errors and
// damage included, is the one a scan from front to back gives. parts: how many (0: by the file's
// size and the processors).
BoxLogScan scan(QFile &file, const BoxRegistry &registry, std::weak_ptr<const Box> owner = {}, int parts = 0);
// The same, but a damaged frame does not end it: the scan goes on at the next place where whole
// frames follow, and the damaged bytes between are listed in skipped. The damaged frame's own
// length is tried first (a flipped bit in its bytes), where one whole frame will do; then every
// later offset, where two whole frames must follow one another (or one end the file): mail can
// hold bytes that look like a frame. What the frames put and delete applies in file order, so a key
// whose last frames were in a damaged range keeps the value of its last readable frame.
BoxLogScan scanSkippingDamage(QFile &file, const BoxRegistry &registry, std::weak_ptr<const Box> owner = {});
// The same for bytes already in memory, in one part.
BoxLogScan scan(QByteArrayView data, const BoxRegistry &registry, std::weak_ptr<const Box> owner = {});

// Appends one frame to buffer: a put when value is given, a deletion otherwise. Returns its
// length. On error (BoxError) the buffer is left as it was. placed, when given, gets the texts
// the value's records leave in the file (BoxWriter::writeTextLeftInFile), at buffer positions.
quint32 append(QByteArray &buffer, const BoxKey &key, const BoxValue *value, const BoxRegistry &registry,
               std::vector<BoxPlacedText> *placed = nullptr);

quint32 checksum(QByteArrayView bytes);

} // namespace boxframes
