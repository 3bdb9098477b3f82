#pragma once

#include <QString>
#include <QtGlobal>

// The numbers of the box file format. Files written by any version of the program must stay
// readable, so none of these may change.
namespace boxformat {

inline constexpr quint8 kIntegerKey = 0;
inline constexpr quint8 kTextKey = 1;

inline constexpr quint8 kTagNull = 0;
inline constexpr quint8 kTagInteger = 1;
inline constexpr quint8 kTagReal = 2;
inline constexpr quint8 kTagBool = 3;
inline constexpr quint8 kTagText = 4;
inline constexpr quint8 kTagBytes = 5;
inline constexpr quint8 kTagIntegerList = 6;
inline constexpr quint8 kTagRealList = 7;
inline constexpr quint8 kTagBoolList = 8;
inline constexpr quint8 kTagTextList = 9;
inline constexpr quint8 kTagList = 10;
inline constexpr quint8 kTagMap = 11;
// Tags 12 to 31 belong to built-in types this program never writes; tag 32 + type id is a record.
inline constexpr quint8 kFirstRecordTag = 32;

// Frame: u32 length, key, value (none in a deletion), u32 CRC-32 of everything before it.
inline constexpr qsizetype kFrameLengthSize = 4;
inline constexpr qsizetype kChecksumSize = 4;
inline constexpr qsizetype kMinFrameLength = kFrameLengthSize + kChecksumSize;

inline QString dataExtension() { return QStringLiteral(".box"); }
inline QString lockExtension() { return QStringLiteral(".lock"); }
// The compaction file is the data file's name followed by this letter.
inline QString compactionSuffix() { return QStringLiteral("c"); }

} // namespace boxformat
