#pragma once
// Small helpers of the reader checks: the first disagreement is kept as text.
#include <QString>
#include <sstream>
#include <string>

namespace ReaderCheck {

// Collects the first disagreement of a check; later ones add nothing.
class Verdict {
public:
    template <typename... Parts>
    void fail(const Parts &...parts) {
        if (!why_.empty())
            return;
        std::ostringstream os;
        (os << ... << printable(parts));
        why_ = os.str();
        if (why_.empty())
            why_ = "(no text)";
    }
    bool failed() const { return !why_.empty(); }
    const std::string &why() const { return why_; }

private:
    template <typename T>
    static const T &printable(const T &v) { return v; }
    static std::string printable(const QString &s) { return s.toStdString(); }

    std::string why_;
};

} // namespace ReaderCheck
