#include "shell/inline_text.h"

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace InlineTextStore {
namespace {

struct Store {
    std::mutex lock;
    // A deque never moves its strings: the views used as keys and the pointers handed
    // out stay valid for the life of the process.
    std::deque<std::string> texts;
    std::unordered_map<std::string_view, quint32> numbers;
};

Store &store() {
    static Store s;
    return s;
}

} // namespace

quint32 keep(const char *utf8, int size) {
    Store &s = store();
    const std::string_view text(utf8, static_cast<size_t>(size));
    std::lock_guard<std::mutex> g(s.lock);
    const auto it = s.numbers.find(text);
    if (it != s.numbers.end())
        return it->second;
    const auto number = static_cast<quint32>(s.texts.size());
    s.texts.emplace_back(text);
    s.numbers.emplace(s.texts.back(), number);
    return number;
}

const char *text(quint32 number) {
    Store &s = store();
    std::lock_guard<std::mutex> g(s.lock);
    return number < s.texts.size() ? s.texts[number].data() : "";
}

} // namespace InlineTextStore
