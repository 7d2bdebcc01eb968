/*
 * Reads the payload out of tagged words, compares values and keys, and finds table entries by
 * binary search. The lookups depend on entries being sorted as operator< on keys sorts them, Int
 * before Str, so each search predicate has to agree with that order. The lookup of a global reuses
 * the text search of SvTable.
 */
#include "sv/value.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "sv/storage.hpp"

namespace qbt::sv {
namespace {

}  // namespace

bool SvValue::as_bool() const {
    assert(kind() == SvKind::Bool);
    return (bits_ & 1) != 0;
}

double SvValue::as_number() const {
    assert(kind() == SvKind::Number);
    return std::bit_cast<double>(bits_);
}

std::string_view SvValue::as_string() const {
    assert(kind() == SvKind::String);
    return stored_string(pointer());
}

bool operator==(SvValue a, SvValue b) {
    // Equal words settle Nil, booleans, tables and a string compared with itself; stored numbers
    // are finite, so no NaN can slip through as equal.
    if (a.bits_ == b.bits_) return true;
    if (a.kind() == SvKind::String && b.kind() == SvKind::String) return a.as_string() == b.as_string();
    // Numbers: 0.0 and -0.0 are equal numbers with different bits.
    return a.kind() == SvKind::Number && b.kind() == SvKind::Number && a.as_number() == b.as_number();
}

std::string_view SvKey::as_str() const {
    assert(!is_int());
    return stored_string(reinterpret_cast<const void*>(bits_));
}

bool operator==(SvKey a, SvKey b) {
    if (a.bits_ == b.bits_) return true;
    // Two Int keys that get here have different words and so different integers.
    if (a.is_int() || b.is_int()) return false;
    return a.as_str() == b.as_str();
}

bool operator<(SvKey a, SvKey b) {
    if (a.is_int() != b.is_int()) return a.is_int();
    if (a.is_int()) return a.as_int() < b.as_int();
    if (a.bits_ == b.bits_) return false;
    // string_view compares bytes as unsigned char, a prefix first.
    return a.as_str() < b.as_str();
}

const SvEntry* SvTable::find(SvKey key) const {
    // lower_bound stops at the first key not below the wanted one, which may be a larger key or
    // the end, hence the test afterwards.
    const SvEntry* it = std::lower_bound(begin(), end(), key,
                                         [](const SvEntry& e, SvKey k) { return e.key < k; });
    return it != end() && it->key == key ? it : nullptr;
}

const SvEntry* SvTable::find(std::string_view str_key) const {
    const SvEntry* it = std::lower_bound(begin(), end(), str_key, [](const SvEntry& e, std::string_view k) {
        // Int keys all count as below the text, which moves the search past them.
        return e.key.is_int() || e.key.as_str() < k;
    });
    return it != end() && !it->key.is_int() && it->key.as_str() == str_key ? it : nullptr;
}

const SvEntry* SvTable::find_int(std::int64_t int_key) const {
    const SvEntry* it = std::lower_bound(begin(), end(), int_key, [](const SvEntry& e, std::int64_t k) {
        // Str keys are never below an integer. With keys 1, 3 and "a", a search for 5 stops at
        // "a", so is_int() must be tested before as_int().
        return e.key.is_int() && e.key.as_int() < k;
    });
    return it != end() && it->key.is_int() && it->key.as_int() == int_key ? it : nullptr;
}

// These are defaulted here because destroying the unique_ptr needs the complete SvStorage, which
// the header only declares.
SvGlobals::SvGlobals() = default;
SvGlobals::SvGlobals(SvGlobals&&) noexcept = default;
SvGlobals& SvGlobals::operator=(SvGlobals&&) noexcept = default;
SvGlobals::~SvGlobals() = default;

const SvValue* SvGlobals::find(std::string_view name) const {
    // The table is only a view of the vector, so the returned pointer stays good after it is gone.
    const SvTable all(entries_.data(), entries_.size());
    const SvEntry* e = all.find(name);
    return e != nullptr ? &e->value : nullptr;
}

}  // namespace qbt::sv
