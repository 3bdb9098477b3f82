#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <utility>

// Decodes the texts of a box file into shared blocks instead of one allocation per text (or
// copies them, for texts kept as UTF-8).
//
// Opening a box builds every text of every record; with one allocation each, the allocator,
// not the parsing, is what a large box spends its time on. Here each text is a QString that
// shares a block of a few megabytes with its neighbours (each is NUL-terminated, as Qt expects
// of its own strings). Sharing is copy-on-write as usual, so the strings behave like any other;
// the cost is that a block lives as long as any of its texts does - at most the size of the box,
// which the store holds in memory anyway. Long texts get their own allocation.
//
// Texts that are kept for long and arrive in numbers by other ways (mail bodies from the server)
// may use an arena of their own, given a hint of "no end".
class BoxTextArena
{
public:
    // sizeHint: an upper bound of the UTF-8 bytes to come (a file's size will do), so a small box
    // does not get a block of megabytes.
    explicit BoxTextArena(qsizetype sizeHint = kBlockUnits);
    BoxTextArena(const BoxTextArena &) = delete;
    BoxTextArena &operator=(const BoxTextArena &) = delete;

    // The text of utf8, checked as strict UTF-8 on the way (see checkUtf8); nothing when it is not.
    std::optional<QString> make(QByteArrayView utf8);
    // The same, shared with an equal text made here before. For the fields that many records
    // repeat (an owner, a sender, a provider), which then take their memory once per opening
    // instead of once per record. At most kRepeats distinct texts are remembered; later new
    // ones are made as make() makes them.
    std::optional<QString> makeRepeated(QByteArrayView utf8);
    // Text lists that many records repeat (labels) are shared the same way, remembered by the
    // bytes of their whole encoded value: the one made from equal bytes before, or null.
    const QStringList *repeatedList(QByteArrayView encoded) const;
    void rememberList(QByteArrayView encoded, const QStringList &list);
    // A copy of utf8 as it is, for texts that are kept as UTF-8.
    QByteArray makeUtf8(QByteArrayView utf8);
    // Or written in place: room for up to maxBytes (null when the arena cannot give it - a long
    // text, no memory - and the caller allocates on its own), then the text of the first size
    // bytes written there. Room that is never committed is not taken.
    char *utf8Room(qsizetype maxBytes);
    QByteArray commitUtf8(char *start, qsizetype size);
    // For texts that arrive as QStrings (a message's fields read from the server's JSON) and are
    // kept: a copy in the arena's blocks, as an opening makes them, so that the records an import
    // keeps lie together instead of among what the import frees as it goes. An empty or long
    // text stays as it is.
    QString copy(const QString &text);
    // The same, shared with an equal text copied before (as makeRepeated, up to kRepeats).
    QString copyRepeated(const QString &text);
    QStringList copyRepeatedList(const QStringList &list);

private:
    // 4 MiB: room for two aligned huge pages, and little left over when a box is small.
    static constexpr qsizetype kBlockUnits = 2 * 1024 * 1024;
    static constexpr qsizetype kLongText = 16 * 1024;
    static constexpr qsizetype kRepeats = 4096;

    QStringDecoder m_decoder;
    // Holds the arena's own reference to the current block; the texts hold the others.
    QString::DataPointer m_block;
    char16_t *m_next = nullptr;
    char16_t *m_end = nullptr;
    QByteArray::DataPointer m_byteBlock;
    char *m_nextByte = nullptr;
    char *m_byteEnd = nullptr;
    qsizetype m_remainingHint = 0;
    // Keyed by the UTF-8 bytes; looked up through QByteArray::fromRawData, without a copy.
    QHash<QByteArray, QString> m_repeatedTexts;
    QHash<QByteArray, QStringList> m_repeatedLists;
    QHash<QString, QString> m_repeatedCopies;
    QHash<QStringList, QStringList> m_repeatedListCopies;
};

// The records an opening reads and keeps (mail records, references to frames) in shared blocks
// of 2 MiB instead of one allocation each, for the reason the texts share theirs: a fresh
// allocation per record costs the opening a page fault every few records, where a block comes
// in one huge page. The cost is the same as for the texts: a block lives as long as any record
// made in it does. A record is freed as usual, on any thread; its block goes with the last one.
class BoxRecordPool
{
public:
    BoxRecordPool() = default;
    ~BoxRecordPool();
    BoxRecordPool(const BoxRecordPool &) = delete;
    BoxRecordPool &operator=(const BoxRecordPool &) = delete;

    template<typename T, typename... Args>
    std::shared_ptr<T> make(Args &&...args)
    {
        return std::allocate_shared<T>(Allocator<T>(this), std::forward<Args>(args)...);
    }

    template<typename T>
    class Allocator
    {
    public:
        using value_type = T;

        explicit Allocator(BoxRecordPool *pool) : m_pool(pool) {}
        template<typename U>
        Allocator(const Allocator<U> &other) : m_pool(other.pool()) // NOLINT(google-explicit-constructor)
        {
        }

        T *allocate(std::size_t n) { return static_cast<T *>(m_pool->allocate(n * sizeof(T), alignof(T))); }
        // Needs no pool: the memory says which block it lies in.
        void deallocate(T *p, std::size_t n) { BoxRecordPool::deallocate(p, n * sizeof(T), alignof(T)); }
        BoxRecordPool *pool() const { return m_pool; }

        friend bool operator==(const Allocator &, const Allocator &) { return true; }

    private:
        BoxRecordPool *m_pool;
    };

private:
    struct Block
    {
        std::atomic<qint64> holders; // records made in the block, and the pool while it fills it
    };
    static constexpr std::size_t kBlockBytes = 2 * 1024 * 1024;
    // Larger records get an allocation of their own.
    static constexpr std::size_t kLargest = 16 * 1024;

    void *allocate(std::size_t bytes, std::size_t alignment);
    static void deallocate(void *p, std::size_t bytes, std::size_t alignment);
    static void release(Block *block);

    Block *m_block = nullptr;
    char *m_next = nullptr;
    char *m_end = nullptr;
};
