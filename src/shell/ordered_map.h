#pragma once
// A map that keeps its keys in the order they were first inserted, with the look-ups
// of a hash: the subscription map goes out to the broker in the order it was built
// (futures, then indices, then options as the ladders add them). Entries are never
// removed one by one, only all at once; a reference to a value stays valid until then.
#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <utility>

template <typename K, typename V> class OrderedMap {
public:
    using value_type = std::pair<const K, V>;
    using iterator = typename std::deque<value_type>::iterator;
    using const_iterator = typename std::deque<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(const OrderedMap &other) { *this = other; }
    OrderedMap &operator=(const OrderedMap &other) {
        if (this != &other) {
            clear();
            for (const value_type &e : other)
                emplace(e.first, e.second);
        }
        return *this;
    }
    OrderedMap(OrderedMap &&) = default;
    OrderedMap &operator=(OrderedMap &&) = default;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t count(const K &key) const { return index_.count(key); }

    iterator find(const K &key) {
        const auto it = index_.find(key);
        return it == index_.end() ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(it->second);
    }
    const_iterator find(const K &key) const {
        const auto it = index_.find(key);
        return it == index_.end() ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(it->second);
    }

    const V &at(const K &key) const {
        const auto it = find(key);
        if (it == end())
            throw std::out_of_range("OrderedMap::at: no such key");
        return it->second;
    }

    // A new key goes to the end; an existing one keeps its place and its value.
    std::pair<iterator, bool> emplace(const K &key, V value) {
        const auto it = index_.find(key);
        if (it != index_.end())
            return {entries_.begin() + static_cast<std::ptrdiff_t>(it->second), false};
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, std::move(value));
        return {std::prev(entries_.end()), true};
    }
    // A new key goes to the end with a default value.
    V &operator[](const K &key) { return emplace(key, V()).first->second; }

    void clear() {
        entries_.clear();
        index_.clear();
    }

private:
    std::deque<value_type> entries_;
    std::unordered_map<K, std::size_t> index_;
};
