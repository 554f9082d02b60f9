#include "broker/instrument_csv.h"

#include "shell/dates.h"

#include <charconv>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace InstrumentCsv {
namespace {

constexpr int kColumns = 12;

// The word-at-a-time readers below take a word's first byte in memory as its lowest.
constexpr bool kWordsFromMemory = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

inline std::string_view trimmed(std::string_view s) {
    if (s.empty() || (s.front() != ' ' && s.front() != '\t' && s.back() != ' ' && s.back() != '\t'))
        return s;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Short texts compared in place (the exchange codes): cheaper than a call to memcmp.
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The fields of one line [b, e). Returns how many there are, counting no further than
// kColumns + 1, or -1 when a quote is left open or a closing quote is followed by
// anything but a comma. Unescaped quoted fields go to `scratch`, which holds room for
// the whole line so that the views into it stay put.
int split(const char *b, const char *e, std::array<std::string_view, kColumns + 1> &f, std::string &scratch) {
    int n = 0;
    const char *p = b;
    for (;;) {
        if (n > kColumns)
            return n;
        if (p < e && *p == '"') {
            const char *start = p + 1;
            const char *q = start;
            bool doubled = false;
            const char *close = nullptr;
            for (;;) {
                close = static_cast<const char *>(std::memchr(q, '"', static_cast<size_t>(e - q)));
                if (!close)
                    return -1;
                if (close + 1 < e && close[1] == '"') {
                    doubled = true;
                    q = close + 2;
                    continue;
                }
                break;
            }
            if (doubled) {
                if (scratch.capacity() < static_cast<size_t>(e - b))
                    return -1;  // cannot happen: the caller reserves the line's length
                const size_t from = scratch.size();
                for (const char *c = start; c < close; ++c) {
                    scratch.push_back(*c);
                    if (*c == '"')
                        ++c;  // the second of a doubled quote
                }
                f[n++] = std::string_view(scratch.data() + from, scratch.size() - from);
            } else {
                f[n++] = std::string_view(start, static_cast<size_t>(close - start));
            }
            p = close + 1;
            if (p == e)
                return n;
            if (*p != ',')
                return -1;
            ++p;
        } else {
            const char *c = p;
            while (c < e && *c != ',')
                ++c;
            f[n++] = std::string_view(p, static_cast<size_t>(c - p));
            if (c == e)
                return n;
            p = c + 1;
        }
    }
}

// The common line, split at once: a line of up to 128 bytes, not at the very end of the
// text, whose quotes, if any, are one pair around a whole field. Its commas and quotes
// are found 16 bytes at a time as bit masks (128 bytes are read whatever the line's
// length, then masked); the commas inside the quoted field are dropped, and the
// fields are read off the remaining commas. Anything else returns -1 for split().
#ifdef __SSE2__
int splitQuick(const char *b, const char *e, const char *limit, std::array<std::string_view, kColumns + 1> &f) {
    const long len = e - b;
    if (len > 128 || limit - b < 128)
        return -1;
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    quint64 commas[2];
    quint64 quotes[2];
    for (int w = 0; w < 2; ++w) {
        quint64 c = 0;
        quint64 q = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 64 * w + 16 * k));
            c |= static_cast<quint64>(static_cast<quint16>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)))) << (16 * k);
            q |= static_cast<quint64>(static_cast<quint16>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)))) << (16 * k);
        }
        // Nothing past the line's end counts.
        const long inWord = qBound(0L, len - 64 * w, 64L);
        const quint64 keep = inWord == 64 ? ~quint64(0) : (quint64(1) << inWord) - 1;
        commas[w] = c & keep;
        quotes[w] = q & keep;
    }
    const auto bitAt = [](const quint64 *m, long i) { return (m[i >> 6] >> (i & 63)) & 1; };
    // Takes the lowest bit of a two-word mask off it and returns its position (-1: none).
    const auto takeFirst = [](quint64 *m) -> long {
        for (int w = 0; w < 2; ++w)
            if (m[w]) {
                const long i = 64 * w + __builtin_ctzll(m[w]);
                m[w] &= m[w] - 1;
                return i;
            }
        return -1;
    };
    const long open = takeFirst(quotes);
    if (open >= 0) {
        const long close = takeFirst(quotes);
        if (close < 0 || (quotes[0] | quotes[1]))
            return -1;  // one quote alone, or more than a pair
        // The pair must be a whole field: at the line's start or after a comma, and
        // ending at the line's end or before a comma.
        if ((open > 0 && !bitAt(commas, open - 1)) || (close + 1 < len && !bitAt(commas, close + 1)))
            return -1;
        // Commas between them belong to the field.
        for (int w = 0; w < 2; ++w) {
            const long lo = qBound(0L, open + 1 - 64 * w, 64L);
            const long hi = qBound(0L, close - 64 * w, 64L);
            const quint64 below = hi == 64 ? ~quint64(0) : (quint64(1) << hi) - 1;
            commas[w] &= ~(below & ~((lo == 64 ? 0 : quint64(1) << lo) - 1));
        }
    }
    // The fields end at the commas left, the last at the line's end. Like split(), it
    // stops at kColumns + 1 fields with every one of them set: the scan reads the last
    // field it was given as the row's exchange, also on a row of too many fields.
    int n = 0;
    const char *from = b;
    for (int w = 0; w < 2 && n <= kColumns; ++w) {
        for (quint64 m = commas[w]; m && n <= kColumns; m &= m - 1) {
            const char *c = b + 64 * w + __builtin_ctzll(m);
            f[static_cast<size_t>(n++)] = std::string_view(from, static_cast<size_t>(c - from));
            from = c + 1;
        }
    }
    if (n <= kColumns)
        f[static_cast<size_t>(n++)] = std::string_view(from, static_cast<size_t>(e - from));
    if (open >= 0) {
        // The quoted field, without its quotes.
        for (int i = 0; i < n; ++i) {
            std::string_view &v = f[static_cast<size_t>(i)];
            if (v.data() == b + open) {
                v = std::string_view(v.data() + 1, v.size() - 2);
                break;
            }
        }
    }
    return n;
}
#endif

// The expiry field of a line (its sixth), found from the commas and quotes of the line's
// first 64 bytes, 16 at a time. False when that is not enough (fewer than 64 readable
// bytes, the field not ending within them, a quote other than one pair around a whole
// field before it): leadingFields() then reads it.
inline bool expiryQuick(const char *b, const char *e, const char *limit, std::string_view &out) {
#ifdef __SSE2__
    const long len = e - b;
    if (limit - b < 64)
        return false;
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const auto mask = [&](int k, __m128i c) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * k));
        return static_cast<quint64>(static_cast<quint16>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))) << (16 * k);
    };
    quint64 commas = mask(0, comma) | mask(1, comma) | mask(2, comma) | mask(3, comma);
    quint64 quotes = mask(0, quote) | mask(1, quote) | mask(2, quote) | mask(3, quote);
    if (len < 64) {
        const quint64 inLine = (quint64(1) << len) - 1;
        commas &= inLine;
        quotes &= inLine;
    }
    int open = -1;
    int close = -1;
    if (quotes) {
        // One pair around a whole field, its commas part of the field.
        open = __builtin_ctzll(quotes);
        quotes &= quotes - 1;
        if (!quotes)
            return false;
        close = __builtin_ctzll(quotes);
        quotes &= quotes - 1;  // any quote after the pair
        if (close >= 63 || (open > 0 && !((commas >> (open - 1)) & 1)) ||
            (close + 1 < len && !((commas >> (close + 1)) & 1)))
            return false;
        commas &= ~(((quint64(1) << close) - 1) & ~((quint64(1) << (open + 1)) - 1));
    }
    // The fifth comma opens the field, the sixth (or the line's end) closes it.
    commas &= commas - 1;
    commas &= commas - 1;
    commas &= commas - 1;
    commas &= commas - 1;
    if (!commas)
        return false;
    const int from = __builtin_ctzll(commas);
    commas &= commas - 1;
    long to;
    if (commas)
        to = __builtin_ctzll(commas);
    else if (len <= 64)
        to = len;
    else
        return false;
    if (quotes && __builtin_ctzll(quotes) < to)
        return false;
    if (open > from && open < to) {
        // The expiry is the quoted field (the pair is a whole field, so it spans from
        // one comma to the next): the window reads it without its quotes, as the row's
        // conversion does, or a quoted date outside the window would pass it.
        out = std::string_view(b + open + 1, static_cast<size_t>(close - open - 1));
        return true;
    }
    out = std::string_view(b + from + 1, static_cast<size_t>(to - from - 1));
    return true;
#else
    Q_UNUSED(b);
    Q_UNUSED(e);
    Q_UNUSED(limit);
    Q_UNUSED(out);
    return false;
#endif
}

// Splits a line [b, e) whose text ends at `limit`: the quick way when it can, else the
// general one. Returns the number of fields (kColumns + 1 for too many) or -1.
int splitLine(const char *b, const char *e, const char *limit, std::array<std::string_view, kColumns + 1> &f,
              std::string &scratch) {
#ifdef __SSE2__
    const int n = splitQuick(b, e, limit, f);
    if (n >= 0)
        return n;
#else
    Q_UNUSED(limit);
#endif
    scratch.clear();
    scratch.reserve(static_cast<size_t>(e - b));
    return split(b, e, f, scratch);
}

// The first `count` fields of a line (at most six: up to the expiry), read off its start
// without splitting the rest: what a keep rule and an expiry window decide on. False
// when they are not plain (a doubled quote, a quote inside an unquoted field, fewer
// fields): split() then decides.
inline bool leadingFields(const char *b, const char *e, int count, std::string_view *out) {
    const char *p = b;
    for (int i = 0; i < count; ++i) {
        if (p < e && *p == '"') {
            const char *q = static_cast<const char *>(std::memchr(p + 1, '"', static_cast<size_t>(e - p - 1)));
            if (!q || (q + 1 < e && q[1] != ','))
                return false;
            out[i] = std::string_view(p + 1, static_cast<size_t>(q - p - 1));
            p = q + 1;
        } else {
            const char *c = p;
            while (c < e && *c != ',' && *c != '"')
                ++c;
            if (c < e && *c == '"')
                return false;
            out[i] = std::string_view(p, static_cast<size_t>(c - p));
            p = c;
        }
        if (i < count - 1) {
            if (p >= e)
                return false;
            ++p;  // the comma
        }
    }
    return true;
}

// The line's last field without splitting it: the text after its last comma, when that
// field is not quoted. Quoted last fields (and lines without a comma) take the full split.
bool lastField(const char *b, const char *e, std::string_view &out) {
    if (e[-1] == '"')
        return false;
    const char *c = e;
    while (c > b && c[-1] != ',')
        --c;
    if (c == b)
        return false;
    out = std::string_view(c, static_cast<size_t>(e - c));
    return true;
}

// The expiry dates of a list come in long runs of the same few values.
struct DateCache {
    char text[10] = {};
    QDate date;
    bool read(std::string_view s, QDate &out) {
        if (s.size() == 10 && date.isValid() && std::memcmp(text, s.data(), 10) == 0) {
            out = date;
            return true;
        }
        if (!readDate(s, out))
            return false;
        if (s.size() == 10) {
            std::memcpy(text, s.data(), 10);
            date = out;
        }
        return true;
    }
};

// Whether a row's expiry field lets it through the window: a date within it, or text
// that does not read as a date (the conversion then refuses the row and counts it). A
// list's expiries come in long runs, so the last verdict is kept with its text.
struct WindowCheck {
    const ExpiryWindow &window;
    char text[10] = {};
    bool known = false;
    bool verdict = false;

    bool passes(std::string_view field) {
        if (field.size() == 10 && known && std::memcmp(text, field.data(), 10) == 0)
            return verdict;
        const std::string_view t = trimmed(field);
        if (t.empty())
            return false;  // no expiry: never tradable
        const QDate d = Dates::fromIso(t);
        if (!d.isValid())
            return true;
        const bool in = d >= window.first && d <= window.last;
        if (field.size() == 10) {
            std::memcpy(text, field.data(), 10);
            known = true;
            verdict = in;
        }
        return in;
    }
};

// A whole number of 1 to 8 digits read at once (eight bytes at `p` may be read): the
// digits are moved to the word's end behind '0's, checked and combined in three
// multiplications.
bool eightDigits(const char *p, size_t n, quint64 &out) {
    quint64 w;
    std::memcpy(&w, p, 8);
    if (n < 8)
        w = (w << (8 * (8 - n))) | (0x3030303030303030ull >> (8 * n));
    if (((w + 0x4646464646464646ull) | (w - 0x3030303030303030ull)) & 0x8080808080808080ull)
        return false;
    w -= 0x3030303030303030ull;
    w = (w * 10) + (w >> 8);
    w = (((w & 0x000000FF000000FFull) * 0x000F424000000064ull) +
         (((w >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >> 32;
    out = w;
    return true;
}

// An instrument token: nearly always eight digits or fewer in readable memory.
bool readToken(std::string_view s, const char *readable, qint64 &out) {
    quint64 v;
    if (kWordsFromMemory && !s.empty() && s.size() <= 8 && readable && readable - s.data() >= 8 &&
        eightDigits(s.data(), s.size(), v)) {
        out = static_cast<qint64>(v);
        return true;
    }
    return !trimmed(s).empty() && readWhole(s, out);
}

// A column's last text and the number it read as: a list repeats lot sizes, tick sizes,
// prices and strikes from one row to the next, so most of them need no reading.
template <typename T>
struct NumberCache {
    quint64 key = 0;
    long size = -1;
    T value{};

    template <typename Read>
    bool read(std::string_view s, const char *readable, Read readFn, T &out) {
        if (!kWordsFromMemory || s.size() > 8 || !readable || readable - s.data() < 8)
            return readFn(s, out);
        quint64 k;
        std::memcpy(&k, s.data(), 8);
        k &= s.size() == 8 ? ~quint64(0) : ~(~quint64(0) << (8 * s.size()));
        if (static_cast<long>(s.size()) == size && k == key) {
            out = value;
            return true;
        }
        if (!readFn(s, out))
            return false;
        key = k;
        size = static_cast<long>(s.size());
        value = out;
        return true;
    }
};

// The reading of a list's rows, with what it remembers from one row to the next.
struct RowReader {
    DateCache expiry;
    NumberCache<double> lastPrice, strike, tickSize;
    NumberCache<qint64> lotSize;

    // Every field of `r` is written (the row is reused from one line to the next). The
    // fields lie in memory that may be read up to `readable` (nullptr: not past them).
    bool convert(const std::array<std::string_view, kColumns + 1> &f, const char *readable, Instrument &r) {
        if (!readToken(f[Token], readable, r.instrument_token))
            return false;
        const auto decimal = [](std::string_view t, double &v) { return readDecimal(t, v); };
        const auto whole = [](std::string_view t, qint64 &v) { return readWhole(t, v); };
        if (!lastPrice.read(f[LastPrice], readable, decimal, r.last_price) ||
            !strike.read(f[Strike], readable, decimal, r.strike) ||
            !tickSize.read(f[TickSize], readable, decimal, r.tick_size) ||
            !lotSize.read(f[LotSize], readable, whole, r.lot_size))
            return false;
        r.expiry.reset();
        const std::string_view date = trimmed(f[Expiry]);
        if (!date.empty()) {
            QDate d;
            if (!expiry.read(date, d))
                return false;
            r.expiry = d;
        }
        const auto set = [readable](auto &text, std::string_view s) {
            text.assign(s.data(), static_cast<int>(s.size()), readable);
        };
        set(r.exchange_token, f[ExchangeToken]);
        set(r.tradingsymbol, f[Symbol]);
        set(r.name, f[Name]);
        set(r.instrument_type, f[Type]);
        set(r.segment, f[Segment]);
        set(r.exchange, f[Exchange]);
        return true;
    }
};

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

bool readDecimal(std::string_view text, double &out) {
    std::string_view s = trimmed(text);
    if (s.empty()) {
        out = 0.0;
        return true;
    }
    // Plain "digits.digits" of at most 15 digits is exact as a whole number, and so is
    // its power of ten: one division of the two is the correctly rounded value, as
    // strtod gives it. Without a fraction (or with zeros after the point, as a list's
    // strikes have) the whole part is the value itself.
    size_t i = 0;
    const bool negative = s[0] == '-';
    if (s[0] == '-' || s[0] == '+')
        i = 1;
    quint64 whole = 0;
    int digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++digits)
        whole = whole * 10 + static_cast<quint64>(s[i] - '0');
    quint64 part = 0;
    int places = 0;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && isDigit(s[i]); ++i, ++places)
            part = part * 10 + static_cast<quint64>(s[i] - '0');
    }
    if (i == s.size() && digits + places > 0 && digits + places <= 15) {
        double v;
        if (part == 0)
            v = static_cast<double>(whole);
        else
            v = static_cast<double>(whole * static_cast<quint64>(kPow10[places]) + part) / kPow10[places];
        out = negative ? -v : v;
        return true;
    }
    // Anything else (exponents, long digit strings) through the library's reader.
    if (s[0] == '+')
        s.remove_prefix(1);
    double v = 0.0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool readWhole(std::string_view text, qint64 &out) {
    std::string_view s = trimmed(text);
    if (s.empty()) {
        out = 0;
        return true;
    }
    if (s.size() <= 18) {  // no overflow possible
        quint64 v = 0;  // unsigned: text that is not digits may wrap before it is refused
        bool digits = true;
        for (char c : s) {
            const unsigned d = static_cast<unsigned char>(c) - unsigned('0');
            digits = digits && d <= 9;
            v = v * 10 + d;
        }
        if (digits) {
            out = static_cast<qint64>(v);
            return true;
        }
    }
    if (s[0] == '+')
        s.remove_prefix(1);
    qint64 v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return false;
    out = v;
    return true;
}

bool readDate(std::string_view text, QDate &out) {
    const QDate d = Dates::fromIso(trimmed(text));
    if (!d.isValid())
        return false;
    out = d;
    return true;
}

static_assert(std::tuple_size<Fields>::value == kColumns + 1, "the line readers' fields");

int splitPlain(const char *b, const char *e, Fields &f, std::string &scratch) {
    scratch.clear();
    scratch.reserve(static_cast<size_t>(e - b));
    return split(b, e, f, scratch);
}

int splitQuickly(const char *b, const char *e, const char *limit, Fields &f) {
#ifdef __SSE2__
    return splitQuick(b, e, limit, f);
#else
    Q_UNUSED(b);
    Q_UNUSED(e);
    Q_UNUSED(limit);
    Q_UNUSED(f);
    return -1;
#endif
}

bool leadingFieldsOf(const char *b, const char *e, int count, std::string_view *out) {
    return count >= 1 && count <= Expiry + 1 && leadingFields(b, e, count, out);
}

bool expiryQuickly(const char *b, const char *e, const char *limit, std::string_view &out) {
    return expiryQuick(b, e, limit, out);
}

bool endsInsideARow(const QByteArray &csv) {
    const char *const base = csv.constData();
    const int headerEnd = csv.indexOf('\n');
    const int lastStart = csv.lastIndexOf('\n') + 1;
    int lastEnd = csv.size();
    if (lastEnd > lastStart && base[lastEnd - 1] == '\r')
        --lastEnd;
    if (headerEnd < 0 || lastEnd == lastStart)
        return false;  // a header alone, or a final line feed
    const auto fields = [base](int from, int to) {
        if (to > from && base[to - 1] == '\r')
            --to;
        std::array<std::string_view, kColumns + 1> f;
        std::string scratch;
        scratch.reserve(static_cast<size_t>(to - from));
        return split(base + from, base + to, f, scratch);
    };
    const int last = fields(lastStart, lastEnd);
    return last < 0 || last < fields(0, headerEnd);
}

Rows findRows(const QByteArray &csv, std::string_view exchange, KeepRule keep, const ExpiryWindow *window) {
    Rows rows;
    rows.drop = window ? window->drop : nullptr;
    const ExpiryWindow none;
    WindowCheck inWindow{window ? *window : none};
    const char *const base = csv.constData();
    const char *p = base;
    const char *end = p + csv.size();
    const char *header = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!header)
        return rows;
    p = header + 1;
    rows.lines.reserve(static_cast<size_t>(end - p) / 48);  // pages are taken only as used

    // "," and the exchange as the last bytes of a line, read as one word.
    struct Tail {
        bool usable = false;
        long size = 0;
        int shift = 0;
        quint64 pattern = 0;
    } tail;
    // A name holding a quote or a comma could match the end of a line whose last field
    // is quoted or is not the exchange at all; such a name takes the field-wise way.
    if (kWordsFromMemory && !exchange.empty() && exchange.size() <= 7 &&
        exchange.find_first_of("\",") == std::string_view::npos) {
        tail.usable = true;
        tail.size = static_cast<long>(exchange.size()) + 1;
        tail.shift = static_cast<int>(8 * (8 - tail.size));
        char bytes[8] = {};
        bytes[0] = ',';
        std::memcpy(bytes + 1, exchange.data(), exchange.size());
        for (long i = tail.size - 1; i >= 0; --i)
            tail.pattern = (tail.pattern << 8) | static_cast<unsigned char>(bytes[i]);
    }

    std::array<std::string_view, kColumns + 1> f;
    std::string_view lead[Expiry + 1];
    std::string scratch;
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *e = nl ? nl : end;
        const char *b = p;
        p = nl ? nl + 1 : end;
        if (e > b && e[-1] == '\r')
            --e;
        if (e == b)
            continue;
        bool quick;
        if (tail.usable && e - base >= 8 && e - b > tail.size) {
            // The common case in one comparison: the line ends in "," and the exchange.
            quint64 w;
            std::memcpy(&w, e - 8, 8);
            quick = (w >> tail.shift) == tail.pattern;
            if (!quick && e[-1] != '"')
                continue;  // an unquoted last field that is not the exchange
        } else {
            std::string_view last;
            quick = lastField(b, e, last);
            if (quick && !exchange.empty() && !same(last, exchange))
                continue;
        }
        if (quick) {
            bool plain = !keep || leadingFields(b, e, Name + 1, lead);
            if (plain && window && !expiryQuick(b, e, end, lead[Expiry]))
                plain = leadingFields(b, e, Expiry + 1, lead);
            if (plain) {
                if ((keep && !keep(lead[Symbol], lead[Name])) || (window && !inWindow.passes(lead[Expiry])))
                    continue;  // a row the table does not keep
                rows.lines.push_back({static_cast<qint32>(b - base), static_cast<qint32>(e - base)});
                continue;
            }
        }
        // The long way: the whole line split, for its last field or for the keep rule.
        const int n = splitLine(b, e, end, f, scratch);
        if (!quick && !exchange.empty() && (n < 1 || !same(f[static_cast<size_t>(n - 1)], exchange)))
            continue;
        if (n != kColumns) {
            ++rows.unreadable;
            continue;
        }
        if ((keep && !keep(f[Symbol], f[Name])) || (window && !inWindow.passes(f[Expiry])))
            continue;
        rows.lines.push_back({static_cast<qint32>(b - base), static_cast<qint32>(e - base)});
    }
    return rows;
}

Count readRows(const QByteArray &csv, const Rows &rows, InstrumentTable &out) {
    Count count;
    count.skipped = rows.unreadable;
    const char *const base = csv.constData();
    const char *const end = base + csv.size();
    std::array<std::string_view, kColumns + 1> f;
    std::string scratch;
    Instrument r;
    RowReader reader;
    for (const Rows::Line &line : rows.lines) {
        const char *b = base + line.from;
        const char *e = base + line.to;
        scratch.clear();
        if (splitLine(b, e, end, f, scratch) != kColumns) {
            ++count.skipped;
            continue;
        }
        if (rows.drop && rows.drop(f[Symbol], f[Type]))
            continue;  // outside the window, as the scan could not tell without the type
        // Fields unescaped into the scratch copy may not be read past its end.
        const char *readable = scratch.empty() ? end : nullptr;
        if (!reader.convert(f, readable, r)) {
            ++count.skipped;
            continue;
        }
        out.append(r);
        ++count.kept;
    }
    return count;
}

Count read(const QByteArray &csv, std::string_view exchange, KeepRule keep, InstrumentTable &out,
           const ExpiryWindow *window) {
    const Rows rows = findRows(csv, exchange, keep, window);
    out.reserve(out.size() + static_cast<int>(rows.lines.size()));
    return readRows(csv, rows, out);
}

} // namespace InstrumentCsv
