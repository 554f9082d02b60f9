#include "shell/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Num {

namespace {

double viaPrintf(double x, int places) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", places, x);
    return std::strtod(buf, nullptr);
}

// |x| x 10^places rounded to a whole number, ties to even, on the exact value: the
// product is held exactly as p + e (e its rounding error, found with fma), and only the
// comparison of its fraction with one half decides. The quotient of that whole number
// by 10^places is the double nearest to the decimal "%.*f" writes, which strtod reads
// back. Valid for |x| x 10^places below 2^51; the caller checks.
double roundPlaces(double x, double scale) {
    const double a = std::fabs(x);
    const double p = a * scale;
    const double e = std::fma(a, scale, -p);
    const double f = std::floor(p);
    const double frac = p - f;  // exact
    bool up = false;
    if (frac >= 0.25) {
        const double d = frac - 0.5;  // exact
        if (d > -e)
            up = true;
        else if (d == -e)
            up = std::fmod(f, 2.0) != 0.0;
    }
    const double r = (f + (up ? 1.0 : 0.0)) / scale;
    return std::signbit(x) ? -r : r;
}

} // namespace

double round2(double x) {
    if (!(std::fabs(x) < 1e13))  // also NaN
        return viaPrintf(x, 2);
    return roundPlaces(x, 100.0);
}

double round0(double x) {
    if (!(std::fabs(x) < 1e15))
        return viaPrintf(x, 0);
    return roundPlaces(x, 1.0);
}

double floorTick(double x) {
    long long paise = static_cast<long long>(std::floor(x * 100.0 + 1e-6));
    paise -= ((paise % 5) + 5) % 5;
    return static_cast<double>(paise) / 100.0;
}

QString shortest(double x) {
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x > 0 ? "inf" : "-inf";
    if (x == 0.0)
        return std::signbit(x) ? "-0.0" : "0.0";
    // Shortest round-trip digits in scientific form, then laid out as fixed text
    // for moderate exponents and as d.ddde±XX otherwise.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool neg = sci[0] == '-';
    if (neg)
        sci.erase(0, 1);
    const auto epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    const int exp = std::stoi(sci.substr(epos + 1));
    std::string digits;
    for (char c : mant)
        if (c != '.')
            digits += c;
    std::string out;
    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exp + 1) {
            out = digits + std::string(static_cast<size_t>(exp + 1 - digits.size()), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<size_t>(exp + 1)) + "." + digits.substr(static_cast<size_t>(exp + 1));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char e[16];
        std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += e;
    }
    return QString::fromStdString((neg ? "-" : "") + out);
}

QString fixed2(double x) {
    // The C library's "%.2f" (ties to even on the exact value); Qt's own formatter
    // rounds 95000.125 up.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return QString::fromLatin1(buf);
}

QString echo(double x) { return x == 0.0 ? QString("0.0") : fixed2(x); }

bool parse(const QString &text, double *out) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(v)) {
        if (out)
            *out = v;
        return true;
    }
    return false;
}

} // namespace Num
