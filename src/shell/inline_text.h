#pragma once
// Short text kept inside the record that holds it, for tables of many rows (the broker's
// instrument list): no allocation per row, copied as plain bytes, compared without
// building a QString. The bytes are UTF-8 as they came; up to Size - 1 of them stay in
// place. A longer text is stored once in a process-wide store of long texts and the
// record keeps its number there (equal texts share one copy; the store is never
// emptied, so it holds each distinct long text the program has seen: for the broker's
// list, some company names).
#include <QLatin1String>
#include <QString>
#include <QtGlobal>
#include <cstring>
#include <ostream>
#include <string_view>

namespace InlineTextStore {
// The number of the stored copy; the same number for equal texts. Thread-safe.
quint32 keep(const char *utf8, int size);
// The stored text of a number that keep() gave. Thread-safe.
const char *text(quint32 number);
} // namespace InlineTextStore

template <int Size>
class InlineText {
    static_assert(Size % 8 == 0 && Size >= 8 && Size <= 64, "whole words, lengths in six bits");

public:
    InlineText() = default;
    InlineText(const char *utf8) { assignSlow(utf8, utf8 ? static_cast<int>(std::strlen(utf8)) : 0); }
    InlineText(const char *utf8, int size) { assignSlow(utf8, size); }
    InlineText(QLatin1String ascii) {
        // Latin-1 beyond ASCII is not UTF-8: such text goes through QString.
        bool plain = true;
        for (char c : ascii)
            plain = plain && static_cast<unsigned char>(c) < 0x80;
        if (plain)
            assignSlow(ascii.data(), ascii.size());
        else
            *this = InlineText(QString(ascii));
    }
    InlineText(const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        assignSlow(utf8.constData(), utf8.size());
    }

    // Replaces the text. `readableEnd`: how far the memory at `utf8` may be read, which
    // lets a short text be copied in whole words (a list's reader passes its text's end).
    void assign(const char *utf8, int size, const char *readableEnd = nullptr) {
        // The word masks keep a word's first bytes in memory as its lowest ones.
        if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && size > 0 && size < Size && readableEnd && readableEnd - utf8 >= Size)
            assignWords(utf8, size);
        else
            assignSlow(utf8, size);
    }

    int size() const { return isLong() ? longSize() : meta() & kSizeMask; }
    bool isEmpty() const { return size() == 0; }
    // The bytes; not NUL-terminated.
    const char *data() const { return isLong() ? InlineTextStore::text(longNumber()) : bytes(); }
    std::string_view view() const { return std::string_view(data(), static_cast<size_t>(size())); }
    QString toString() const { return QString::fromUtf8(data(), size()); }
    bool startsWith(QLatin1String prefix) const { return view().substr(0, prefix.size()) == latin(prefix); }
    bool startsWith(const char *prefix) const { return startsWith(QLatin1String(prefix)); }

    friend bool operator==(const InlineText &a, const InlineText &b) {
        if (!a.isLong() && !b.isLong())
            return std::memcmp(a.words_, b.words_, sizeof a.words_) == 0;  // unused bytes are zero
        return a.view() == b.view();
    }
    friend bool operator==(const InlineText &a, QLatin1String b) { return a.view() == latin(b); }
    friend bool operator==(const InlineText &a, const char *b) { return a == QLatin1String(b); }
    friend bool operator==(const InlineText &a, const QString &b) {
        if (a.meta() & kWide)
            return a.toString() == b;
        return b.size() == a.size() && QLatin1String(a.data(), a.size()) == b;
    }
    friend bool operator==(QLatin1String b, const InlineText &a) { return a == b; }
    friend bool operator==(const char *b, const InlineText &a) { return a == b; }
    friend bool operator==(const QString &b, const InlineText &a) { return a == b; }
    friend bool operator!=(const InlineText &a, const InlineText &b) { return !(a == b); }
    friend bool operator!=(const InlineText &a, QLatin1String b) { return !(a == b); }
    friend bool operator!=(const InlineText &a, const char *b) { return !(a == b); }
    friend bool operator!=(const InlineText &a, const QString &b) { return !(a == b); }
    friend std::ostream &operator<<(std::ostream &os, const InlineText &t) { return os.write(t.data(), t.size()); }

private:
    static constexpr unsigned char kSizeMask = 0x3F;
    static constexpr unsigned char kLong = 0x40;
    static constexpr unsigned char kWide = 0x80;  // holds bytes beyond ASCII
    static constexpr int kWords = Size / 8;

    static std::string_view latin(QLatin1String s) { return std::string_view(s.data(), static_cast<size_t>(s.size())); }

    // The bytes, then in the last byte the size and the two marks. A long text keeps its
    // number in the store in bytes 0 to 3 and its size in bytes 4 to 6.
    const char *bytes() const { return reinterpret_cast<const char *>(words_); }
    char *bytes() { return reinterpret_cast<char *>(words_); }
    unsigned char meta() const { return static_cast<unsigned char>(bytes()[Size - 1]); }
    void setMeta(unsigned m) { bytes()[Size - 1] = static_cast<char>(m); }

    bool isLong() const { return meta() & kLong; }
    quint32 longNumber() const {
        quint32 n;
        std::memcpy(&n, bytes(), sizeof n);
        return n;
    }
    int longSize() const {
        const auto *b = reinterpret_cast<const unsigned char *>(bytes());
        return b[4] | (b[5] << 8) | (b[6] << 16);
    }

    // The masks that keep the first n bytes of each word, for n = 0 .. Size.
    struct Masks {
        quint64 m[Size + 1][kWords];
        constexpr Masks() : m() {
            for (int n = 0; n <= Size; ++n)
                for (int i = 0; i < kWords; ++i) {
                    const int valid = n - 8 * i < 0 ? 0 : n - 8 * i > 8 ? 8 : n - 8 * i;
                    m[n][i] = valid == 8 ? ~quint64(0) : ~(~quint64(0) << (8 * valid));
                }
        }
    };

    // Whole words read and masked: the first `size` bytes kept, the rest cleared, and on
    // the way whether any is beyond ASCII.
    void assignWords(const char *utf8, int size) {
        static constexpr Masks masks;
        quint64 high = 0;
        for (int i = 0; i < kWords; ++i) {
            quint64 w;
            std::memcpy(&w, utf8 + 8 * i, 8);
            w &= masks.m[size][i];
            high |= w;
            words_[i] = w;
        }
        setMeta(static_cast<unsigned>(size) | ((high & 0x8080808080808080ull) ? kWide : 0u));
    }

    void assignSlow(const char *utf8, int size) {
        std::memset(words_, 0, sizeof words_);
        if (size <= 0)
            return;
        size = qMin(size, 0xFFFFFF);  // no text of an instrument comes near
        unsigned meta = 0;
        for (int i = 0; i < size; ++i)
            if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
                meta = kWide;
                break;
            }
        if (size < Size) {
            std::memcpy(bytes(), utf8, static_cast<size_t>(size));
            setMeta(meta | static_cast<unsigned>(size));
            return;
        }
        const quint32 number = InlineTextStore::keep(utf8, size);
        std::memcpy(bytes(), &number, sizeof number);
        auto *b = reinterpret_cast<unsigned char *>(bytes());
        b[4] = static_cast<unsigned char>(size);
        b[5] = static_cast<unsigned char>(size >> 8);
        b[6] = static_cast<unsigned char>(size >> 16);
        setMeta(meta | kLong);
    }

    quint64 words_[kWords] = {};
};
