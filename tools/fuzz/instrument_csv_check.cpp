// The instrument list: every line split the quick and the plain way, and the whole list
// read as the download reads it, held to the same list read with its rows elsewhere in
// the buffer, with the keep rule and the expiry window applied after reading instead of
// during the scan.
#include "reader_checks.h"
#include "check_support.h"

#include "broker/derivative_window.h"
#include "broker/instrument_csv.h"

#include <memory>

namespace ReaderCheck {
namespace {

using InstrumentCsv::Fields;

// A view no reader gives: a field left as it was before the split shows as this.
const char kUnset[] = "<unset>";

void fillUnset(Fields &f) {
    for (std::string_view &v : f)
        v = std::string_view(kUnset);
}

// The quick readers load blocks past a line's end. The line is copied to the start of a
// buffer of its own, exactly as long as the quick splitter needs (so the sanitizer
// catches a read beyond it), and followed by commas and quotes that must not count.
struct PaddedLine {
    std::unique_ptr<char[]> bytes;
    const char *b = nullptr;
    const char *e = nullptr;
    const char *limit = nullptr;

    PaddedLine(const char *from, const char *to) {
        const long len = to - from;
        const long size = std::max(len, 128L);
        bytes.reset(new char[static_cast<size_t>(size)]);
        std::copy(from, to, bytes.get());
        for (long i = len; i < size; ++i)
            bytes[static_cast<size_t>(i)] = ",\"\n,"[i % 4];
        b = bytes.get();
        e = b + len;
        limit = b + size;
    }
};

void checkLine(const char *from, const char *to, Verdict &v) {
    const std::string line(from, static_cast<size_t>(to - from));
    Fields plain;
    fillUnset(plain);
    std::string scratch;
    const int n = InstrumentCsv::splitPlain(from, to, plain, scratch);
    if (n > static_cast<int>(plain.size()))
        return v.fail("the plain split gave ", n, " fields: ", line);
    for (int i = 0; i < n; ++i)
        if (plain[static_cast<size_t>(i)].data() == kUnset)
            return v.fail("the plain split left field ", i, " unset: ", line);

    const PaddedLine padded(from, to);
    Fields quick;
    fillUnset(quick);
    const int q = InstrumentCsv::splitQuickly(padded.b, padded.e, padded.limit, quick);
    if (q != -1) {
        if (q != n)
            return v.fail("the quick split found ", q, " fields, the plain one ", n, ": ", line);
        for (int i = 0; i < n; ++i)
            if (quick[static_cast<size_t>(i)] != plain[static_cast<size_t>(i)])
                return v.fail("field ", i, " split quickly is '", quick[static_cast<size_t>(i)], "', plainly '",
                              plain[static_cast<size_t>(i)], "': ", line);
    }

    // The leading fields a keep rule and the window decide on.
    std::string_view lead[InstrumentCsv::Expiry + 1];
    const bool leading = InstrumentCsv::leadingFieldsOf(from, to, InstrumentCsv::Expiry + 1, lead);
    if (leading && n != -1) {
        if (n <= InstrumentCsv::Expiry)
            return v.fail("six leading fields read off a line the plain split finds ", n, " fields in: ", line);
        for (int i = 0; i <= InstrumentCsv::Expiry; ++i)
            if (lead[i] != plain[static_cast<size_t>(i)])
                return v.fail("leading field ", i, " is '", lead[i], "', split '", plain[static_cast<size_t>(i)],
                              "': ", line);
    }
    std::string_view expiry;
    if (InstrumentCsv::expiryQuickly(padded.b, padded.e, padded.limit, expiry)) {
        if (!leading)
            return v.fail("the quick expiry read a line whose leading fields do not read: ", line);
        if (expiry != lead[InstrumentCsv::Expiry])
            return v.fail("the quick expiry is '", expiry, "', the leading fields' '", lead[InstrumentCsv::Expiry],
                          "': ", line);
    }
}

bool sameRow(const Instrument &a, const Instrument &b) {
    return a.instrument_token == b.instrument_token && a.exchange_token == b.exchange_token &&
           a.tradingsymbol == b.tradingsymbol && a.name == b.name && a.last_price == b.last_price &&
           a.expiry == b.expiry && a.strike == b.strike && a.tick_size == b.tick_size && a.lot_size == b.lot_size &&
           a.instrument_type == b.instrument_type && a.segment == b.segment && a.exchange == b.exchange;
}

void sameTable(const InstrumentTable &a, const InstrumentTable &b, const char *what, Verdict &v) {
    if (a.size() != b.size())
        return v.fail(what, ": ", a.size(), " rows against ", b.size());
    for (int i = 0; i < a.size(); ++i)
        if (!sameRow(a[i], b[i]))
            return v.fail(what, ": row ", i, " differs (", a[i].tradingsymbol.toString(), " against ",
                          b[i].tradingsymbol.toString(), ")");
}

// A keep rule that takes about half of any list, on both fields it is given.
bool keepSome(std::string_view symbol, std::string_view name) {
    const unsigned s = symbol.empty() ? 0 : static_cast<unsigned char>(symbol[0]);
    return ((s + name.size()) & 1) == 0;
}

const QDate kToday(2026, 12, 14);

void checkList(const QByteArray &csv, std::string_view exchange, Verdict &v) {
    InstrumentTable whole;
    const InstrumentCsv::Count count = InstrumentCsv::read(csv, exchange, nullptr, whole);
    if (count.kept != whole.size())
        return v.fail("kept ", count.kept, " rows, the table has ", whole.size());

    // The same rows elsewhere in the buffer: more text after them (the quick readers
    // then take lines they left to the plain ones near the end), or blank lines after the
    // header (the last-field comparison then reads a whole word before short lines).
    const int header = csv.indexOf('\n');
    const QByteArray moved[] = {csv + QByteArray(160, '\n'),
                                header < 0 ? csv : csv.left(header + 1) + QByteArray(9, '\n') + csv.mid(header + 1)};
    for (const QByteArray &other : moved) {
        InstrumentTable t;
        const InstrumentCsv::Count c = InstrumentCsv::read(other, exchange, nullptr, t);
        if (c.kept != count.kept || c.skipped != count.skipped)
            return v.fail("the rows elsewhere in the buffer: ", c.kept, " kept and ", c.skipped, " skipped against ",
                          count.kept, " and ", count.skipped);
        sameTable(t, whole, "the rows elsewhere in the buffer", v);
    }

    // A keep rule decides during the scan what it would decide on the rows read.
    InstrumentTable kept, keptAfter;
    InstrumentCsv::read(csv, exchange, keepSome, kept);
    for (const Instrument &r : whole)
        if (keepSome(r.tradingsymbol.view(), r.name.view()))
            keptAfter.append(r);
    sameTable(kept, keptAfter, "the keep rule during the scan", v);

    // The window during the scan keeps what narrowing the table afterwards keeps.
    const InstrumentCsv::ExpiryWindow window = DerivativeWindow::forScan(kToday);
    InstrumentTable scanned, narrowed;
    InstrumentCsv::read(csv, exchange, nullptr, scanned, &window);
    for (const Instrument &r : whole)
        if (DerivativeWindow::keeps(r, kToday))
            narrowed.append(r);
    sameTable(scanned, narrowed, "the window during the scan", v);
}

} // namespace

std::string instrumentList(const QByteArray &input) {
    Verdict v;
    const char *p = input.constData();
    const char *const end = p + input.size();
    // The exchanges read: one of the broker's, every row, and the last field of the
    // first row (so that inputs choose names of any length).
    QByteArray firstRowExchange;
    bool header = true;
    while (p < end && !v.failed()) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *e = nl ? nl : end;
        const char *b = p;
        p = nl ? nl + 1 : end;
        if (e > b && e[-1] == '\r')
            --e;
        checkLine(b, e, v);
        if (!header && firstRowExchange.isNull() && e > b) {
            const char *c = e;
            while (c > b && c[-1] != ',')
                --c;
            firstRowExchange = QByteArray(c, static_cast<int>(e - c));
        }
        header = false;
    }
    InstrumentCsv::endsInsideARow(input);
    for (const QByteArray &exchange : {QByteArray("NFO"), QByteArray(""), firstRowExchange}) {
        if (v.failed())
            break;
        checkList(input, std::string_view(exchange.constData(), static_cast<size_t>(exchange.size())), v);
    }
    return v.why();
}

} // namespace ReaderCheck
